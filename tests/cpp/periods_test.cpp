// The process-wide table of planning periods: insertion order, lookups by exact id, the start
// of the period added last, clearing, replacing in one write, and the answers of a poisoned
// table.

#include "models/periods.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"

namespace supply::periods {
namespace {

// The result is dereferenced without a check, so callers must pass a real calendar date; a day
// such as 30 February has no value to return.
Date day(int y, unsigned m, unsigned d) {
  return *Date::from_ymd(y, m, d);
}

// The table is shared by the whole process: every test starts from an empty one.
class PeriodsTest : public testing::Test {
 protected:
  void SetUp() override { clear_period_info(); }
  // Clearing again afterwards keeps the last periods of a test out of whatever runs next in the
  // same process.
  void TearDown() override { clear_period_info(); }
};

// Keeps the order and any repeated ids, so a comparison with a literal list checks both.
std::vector<std::string> ids_of(const std::vector<PeriodInfo>& periods) {
  std::vector<std::string> ids;
  for (const PeriodInfo& period : periods) ids.push_back(period.period_id);
  return ids;
}

// A function that returns a value cannot use ASSERT, so a failed listing is recorded here and an
// empty list stands in for it. A test that expects an empty table therefore still fails when the
// listing itself failed.
std::vector<PeriodInfo> listed() {
  auto all = get_all_periods();
  EXPECT_TRUE(all.ok());
  return all.ok() ? all.value() : std::vector<PeriodInfo>{};
}

TEST_F(PeriodsTest, EmptyTableAnswersNothing) {
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(get_period_info("P1").has_value());
  // With no period to answer from, the last start is the largest date rather than an error or an
  // empty optional.
  EXPECT_EQ(get_last_period_start_date(), Date::max());
  // Pins the printed form too, including the plus sign before the six-digit year.
  EXPECT_EQ(get_last_period_start_date().to_string(), "+262142-12-31");
}

TEST_F(PeriodsTest, KeepsInsertionOrderAndLastAddedStart) {
  // P2 goes in before P1 on purpose: sorting by id or by start date would give P1, P2 and be
  // caught below.
  ASSERT_TRUE(set_period_info("P2", day(2024, 2, 1), day(2024, 2, 29)).ok());
  ASSERT_TRUE(set_period_info("P1", day(2024, 1, 1), day(2024, 1, 31)).ok());
  const auto all = listed();
  EXPECT_EQ(ids_of(all), (std::vector<std::string>{"P2", "P1"}));
  // The period added last, not the one with the latest start.
  EXPECT_EQ(get_last_period_start_date(), day(2024, 1, 1));
  // Stops the test before the indexing below if an entry is missing.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].start_date, day(2024, 2, 1));
  EXPECT_EQ(all[0].end_date, day(2024, 2, 29));
}

TEST_F(PeriodsTest, StoresEverythingAsGiven) {
  struct Case {
    std::string id;
    Date start;
    Date end;
  };
  const std::vector<Case> cases = {
      {"", day(2024, 1, 1), day(2024, 1, 31)},    // empty id
      {"Q", day(2024, 3, 1), day(2024, 2, 1)},    // end before start
      {"Q", day(2024, 1, 15), day(2024, 4, 1)},   // repeated id, overlapping
      {"Z", day(2023, 12, 1), day(2023, 12, 1)},  // out of order, one day
  };
  for (const Case& c : cases) ASSERT_TRUE(set_period_info(c.id, c.start, c.end).ok());
  const auto all = listed();
  // The loop indexes both lists with the same i, so the sizes must agree first.
  ASSERT_EQ(all.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(all[i].period_id, cases[i].id) << i;
    EXPECT_EQ(all[i].start_date, cases[i].start) << i;
    EXPECT_EQ(all[i].end_date, cases[i].end) << i;
  }
}

TEST_F(PeriodsTest, LookupTakesFirstExactMatch) {
  ASSERT_TRUE(set_period_info("Jan", day(2024, 1, 1), day(2024, 1, 31)).ok());
  ASSERT_TRUE(set_period_info("Jan", day(2025, 1, 1), day(2025, 1, 31)).ok());
  ASSERT_TRUE(set_period_info("Feb", day(2024, 2, 1), day(2024, 2, 29)).ok());
  struct Case {
    std::string id;
    // No value means that the lookup must find nothing.
    std::optional<Date> start;
  };
  const std::vector<Case> cases = {
      {"Jan", day(2024, 1, 1)},                         // the first of two
      {"Feb", day(2024, 2, 1)}, {"jan", std::nullopt},  // letter case differs
      {"JAN", std::nullopt},    {"Jan ", std::nullopt}, {"Ja", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = get_period_info(c.id);
    // Once both sides agree on having a value, c.start can be dereferenced wherever found is set.
    ASSERT_EQ(found.has_value(), c.start.has_value()) << "'" << c.id << "'";
    if (found) {
      EXPECT_EQ(found->period_id, c.id);
      EXPECT_EQ(found->start_date, *c.start);
    }
  }
  // Lookups, found or not, leave the three entries in place, both "Jan" periods included.
  EXPECT_EQ(listed().size(), 3u);
}

TEST_F(PeriodsTest, ClearingEmptiesAndIsHarmlessWhenEmpty) {
  clear_period_info();
  EXPECT_TRUE(listed().empty());
  ASSERT_TRUE(set_period_info("P1", day(2024, 1, 1), day(2024, 1, 31)).ok());
  clear_period_info();
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(get_last_period_start_date(), Date::max());
  clear_period_info();
  EXPECT_TRUE(listed().empty());
}

TEST_F(PeriodsTest, ReplaceAllSwapsTheWholeTable) {
  ASSERT_TRUE(set_period_info("old", day(2020, 1, 1), day(2020, 1, 31)).ok());
  ASSERT_TRUE(replace_all_periods({{"A", day(2024, 1, 1), day(2024, 1, 31)},
                                   {"B", day(2024, 2, 1), day(2024, 2, 29)}})
                  .ok());
  EXPECT_EQ(ids_of(listed()), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(get_period_info("old").has_value());
  // The last element of the new list counts as the one added last, so B's start is the answer.
  EXPECT_EQ(get_last_period_start_date(), day(2024, 2, 1));
  // An empty list is accepted and leaves the table as empty as a clear would.
  ASSERT_TRUE(replace_all_periods({}).ok());
  EXPECT_TRUE(listed().empty());
}

TEST_F(PeriodsTest, CopiesAreIndependentOfTheTable) {
  ASSERT_TRUE(set_period_info("A", day(2024, 1, 1), day(2024, 1, 31)).ok());
  // Both the listing and the single lookup are altered below; the table must still answer with "A"
  // and its 2024 start.
  auto all = listed();
  all[0].period_id = "changed";
  auto one = get_period_info("A");
  ASSERT_TRUE(one.has_value());
  one->start_date = day(1999, 1, 1);
  EXPECT_EQ(ids_of(listed()), (std::vector<std::string>{"A"}));
  EXPECT_EQ(get_period_info("A")->start_date, day(2024, 1, 1));
}

// Runs in a child process: a poisoned table stays poisoned for good. Prints each finding that
// differs from the expected one and exits with 0 only when there is none.
[[noreturn]] void check_poisoned_table() {
  clear_period_info();
  (void)set_period_info("kept", day(2024, 1, 1), day(2024, 1, 31));
  try {
    // The exception leaves this block while the writer still holds the lock, and unwinding through
    // the held lock is what poisons the table. The catch then lets the checks go on.
    auto writer = period_registry().write();
    fatal("failure inside the write lock");
  } catch (const FatalError&) {
  }
  int mismatches = 0;
  // Counts and prints instead of stopping, so one run of the child reports every difference.
  auto expect = [&](const char* what, bool holds) {
    if (holds) return;
    ++mismatches;
    std::fprintf(stderr, "poisoned periods: %s\n", what);
  };
  const std::string poisoned = "poisoned lock: another task failed inside";
  expect("the table is poisoned", period_registry().poisoned());
  // Operations that return a result must carry this exact error text; the lookup and the last
  // start have no place for an error and fall back to their empty-table answers.
  const auto added = set_period_info("new", day(2024, 2, 1), day(2024, 2, 29));
  expect("adding fails", !added.ok() && added.error() == poisoned);
  const auto all = get_all_periods();
  expect("listing fails", !all.ok() && all.error() == poisoned);
  expect("lookup finds nothing", !get_period_info("kept").has_value());
  expect("last start is the largest date", get_last_period_start_date() == Date::max());
  clear_period_info();  // nothing, silently
  const auto replaced = replace_all_periods({{"r", day(2024, 3, 1), day(2024, 3, 31)}});
  expect("replacing fails", !replaced.ok() && replaced.error() == poisoned);
  // _Exit does not flush stdio buffers, so the findings are flushed by hand before it.
  std::fflush(stderr);
  std::_Exit(mismatches == 0 ? 0 : 1);
}

TEST(PeriodsPoisonedDeathTest, EveryOperationAnswersAsDocumented) {
  // The threadsafe style starts the test binary afresh for the child, so the child does not
  // inherit locks or threads from the parent, and the poisoning stays out of the parent's table.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_poisoned_table(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace supply::periods
