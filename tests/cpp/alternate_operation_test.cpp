// Alternate operations: the period map cuts the time line at every effectivity boundary of
// the alternates and lists the alternates effective in each interval, by priority then name.

#include "models/alternate_operation.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model_test_support.h"
#include "models/effective_period.h"
#include "models/operation.h"

namespace supply {
namespace {

using model_test::day;

std::string test_scenario() {
  return model_test::test_scenario("alternate_operation_test");
}

constexpr std::nullopt_t kOpen = std::nullopt;
// Expected for an alternate that has no periods. As the largest int32_t it ranks behind smaller
// priorities, so such alternates come last.
constexpr int32_t kNoPriority = std::numeric_limits<int32_t>::max();

// Input for make_group. The order of the periods matters, because the first one can decide the
// priority in an entry with an open start.
struct AlternateSpec {
  std::string name;
  std::vector<EffectivePeriod> periods;
};

// One map entry with the alternates named instead of held.
struct Entry {
  // An empty from or till means the interval is unbounded on that side.
  std::optional<Date> from;
  std::optional<Date> till;
  std::vector<std::pair<std::string, int32_t>> ranked;

  // Compares bounds, names, priorities and the order of the ranking, so a wrong order fails a test
  // just as a wrong priority does.
  friend bool operator==(const Entry&, const Entry&) = default;
  // Lets a failed expectation print entries readably, for example (open till 2024-01-01: B=1).
  friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
    out << "(" << (e.from ? e.from->to_string() : "open") << " till "
        << (e.till ? e.till->to_string() : "open") << ":";
    for (const auto& [name, priority] : e.ranked) out << " " << name << "=" << priority;
    return out << ")";
  }
};

// Keeps the order of the map and of each ranking. It locks the operations but not the group, so
// the tests can call it while they hold the group's lock.
std::vector<Entry> named(const std::vector<PeriodOperationPriority>& map) {
  std::vector<Entry> entries;
  for (const PeriodOperationPriority& p : map) {
    Entry entry{p.from, p.till, {}};
    for (const auto& [operation, priority] : p.operation_priority) {
      entry.ranked.emplace_back(operation->lock()->name, priority);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A group of new operations, in the given order, with their periods as given.
Shared<AlternateOperation> make_group(const std::vector<AlternateSpec>& specs,
                                      const std::string& scenario) {
  auto group = make_shared_locked<AlternateOperation>(AlternateOperation{.name = "P@L"});
  for (const AlternateSpec& spec : specs) {
    const Shared<Operation> operation =
        Operation::new_with_scenario(spec.name, 0, 0, 0, {}, {}, {}, scenario);
    // Assigned as a whole instead of through add_period, so the map generator gets the periods in
    // the order and with the overlaps that the case lists.
    operation->lock()->effective_periods = spec.periods;
    group->lock()->alternates.push_back(operation);
  }
  return group;
}

// Each case builds its own group and compares the complete map, so an extra, missing or misplaced
// entry fails as well.
TEST(AlternatePeriodMapTest, CutsAtEveryBoundaryAndRanksByPriorityThenName) {
  struct Case {
    std::string_view label;
    std::vector<AlternateSpec> alternates;
    std::vector<Entry> expected;
  };
  // The priority depends on the kind of interval. With A at 5 from 02-01 and at 1 until 03-01, the
  // cuts fall on those two dates. Before 02-01 only the second period applies, yet the entry
  // carries 5, the priority of the period listed first. Between the cuts both apply and the
  // smaller, 1, wins; after 03-01 only the 5 is left. For an open end the smallest counts: with 7
  // from 01-01 and 3 from 02-01, the last entry carries 3.
  const Case cases[] = {
      {"no periods anywhere: one open entry, unranked alternates last by name",
       {{"b", {}}, {"a", {}}},
       {{kOpen, kOpen, {{"a", kNoPriority}, {"b", kNoPriority}}}}},
      {"periods open at both ends only: first period's priority",
       {{"x", {{kOpen, kOpen, 4}, {kOpen, kOpen, 1}}}, {"y", {}}, {"z", {{kOpen, kOpen, 2}}}},
       {{kOpen, kOpen, {{"z", 2}, {"x", 4}, {"y", kNoPriority}}}}},
      {"bounded alternate next to an always-open one",
       {{"A", {{day(2024, 1, 1), day(2024, 3, 1), 2}}}, {"B", {{kOpen, kOpen, 1}}}},
       {{kOpen, day(2024, 1, 1), {{"B", 1}}},
        {day(2024, 1, 1), day(2024, 3, 1), {{"B", 1}, {"A", 2}}},
        {day(2024, 3, 1), kOpen, {{"B", 1}}}}},
      {"an interval where nothing is effective has no entry",
       {{"A", {{day(2024, 1, 1), day(2024, 2, 1), 1}}},
        {"B", {{day(2024, 3, 1), day(2024, 4, 1), 1}}}},
       {{day(2024, 1, 1), day(2024, 2, 1), {{"A", 1}}},
        {day(2024, 3, 1), day(2024, 4, 1), {{"B", 1}}}}},
      {"open start takes the first period's priority, other intervals the smallest",
       {{"A", {{day(2024, 2, 1), kOpen, 5}, {kOpen, day(2024, 3, 1), 1}}}},
       {{kOpen, day(2024, 2, 1), {{"A", 5}}},
        {day(2024, 2, 1), day(2024, 3, 1), {{"A", 1}}},
        {day(2024, 3, 1), kOpen, {{"A", 5}}}}},
      {"open end takes the smallest among the periods without till",
       {{"A", {{day(2024, 1, 1), kOpen, 7}, {day(2024, 2, 1), kOpen, 3}}}},
       {{day(2024, 1, 1), day(2024, 2, 1), {{"A", 7}}}, {day(2024, 2, 1), kOpen, {{"A", 3}}}}},
      {"an alternate without periods next to dated ones is never listed",
       {{"A", {{day(2024, 1, 1), day(2024, 2, 1), 1}}}, {"C", {}}},
       {{day(2024, 1, 1), day(2024, 2, 1), {{"A", 1}}}}},
      {"equal priorities in byte order of the names, a prefix first",
       {{"ab", {{kOpen, day(2024, 1, 1), 3}}},
        {"a", {{kOpen, day(2024, 1, 1), 3}}},
        {"B", {{kOpen, day(2024, 1, 1), 3}}},
        {"z", {{kOpen, day(2024, 1, 1), 2}}}},
       {{kOpen, day(2024, 1, 1), {{"z", 2}, {"B", 3}, {"a", 3}, {"ab", 3}}}}},
      {"periods are read as they stand, overlaps included",
       {{"A", {{day(2024, 1, 1), day(2024, 3, 1), 4}, {day(2024, 2, 1), day(2024, 4, 1), 2}}}},
       {{day(2024, 1, 1), day(2024, 2, 1), {{"A", 4}}},
        {day(2024, 2, 1), day(2024, 3, 1), {{"A", 2}}},
        {day(2024, 3, 1), day(2024, 4, 1), {{"A", 2}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The label becomes part of the scenario id, so operations that share a name across cases,
    // such as A, are created under different scenarios.
    const Shared<AlternateOperation> group =
        make_group(c.alternates, test_scenario() + "." + std::string(c.label));
    // Held from the generation to the last check, since both the flag and the map belong to the
    // locked group.
    auto locked = group->lock();
    locked->generate_period_to_effective_operation_map();
    EXPECT_TRUE(locked->generated_period_effective_operation_map);
    EXPECT_EQ(named(locked->period_effective_operation_map), c.expected);
  }
}

TEST(AlternatePeriodMapTest, EntriesHoldTheAlternatesThemselves) {
  const Shared<AlternateOperation> group = make_group(
      {{"A", {{day(2024, 1, 1), kOpen, 1}}}, {"B", {{kOpen, kOpen, 0}}}}, test_scenario());
  auto locked = group->lock();
  locked->generate_period_to_effective_operation_map();
  ASSERT_EQ(locked->period_effective_operation_map.size(), 2u);
  // The cut at 2024-01-01 gives two entries: B alone before it, and both alternates from it on.
  // This is the second one.
  const auto& open_end = locked->period_effective_operation_map[1].operation_priority;
  ASSERT_EQ(open_end.size(), 2u);
  // B's priority 0 ranks ahead of A's 1, so the ranking is the reverse of the order in alternates.
  EXPECT_EQ(open_end[0].first, locked->alternates[1]);
  EXPECT_EQ(open_end[1].first, locked->alternates[0]);
}

TEST(AlternatePeriodMapTest, NoAlternatesLeavesTheMapAsItWas) {
  auto group = make_shared_locked<AlternateOperation>(AlternateOperation{.name = "P@L"});
  auto locked = group->lock();
  // Even without alternates the group is marked as generated, while the map stays empty.
  locked->generate_period_to_effective_operation_map();
  EXPECT_TRUE(locked->period_effective_operation_map.empty());
  EXPECT_TRUE(locked->generated_period_effective_operation_map);

  // An entry put in by hand shows that a run without alternates leaves the existing map alone
  // instead of clearing it; an empty map could not tell the two apart.
  locked->period_effective_operation_map = {{day(2024, 1, 1), kOpen, {}}};
  locked->generate_period_to_effective_operation_map();
  ASSERT_EQ(locked->period_effective_operation_map.size(), 1u);
  EXPECT_EQ(locked->period_effective_operation_map[0].from, day(2024, 1, 1));
}

TEST(AlternatePeriodMapTest, RegenerationFollowsChangedPeriodsAndReplacesTheMap) {
  const Shared<AlternateOperation> group = make_group({{"A", {}}, {"B", {}}}, test_scenario());
  auto locked = group->lock();
  // Neither alternate has periods yet, so both share one entry that is open at both ends.
  locked->generate_period_to_effective_operation_map();
  ASSERT_EQ(locked->period_effective_operation_map.size(), 1u);

  // Giving A a dated period changes B's standing too: B still has no periods, and next to a dated
  // alternate it is no longer listed.
  locked->alternates[0]->lock()->add_period(day(2024, 1, 1), day(2024, 2, 1), 1);
  // The generated flag is already set here, and a direct call still rebuilds the map. The old open
  // entry must be gone, not joined by the new one.
  locked->generate_period_to_effective_operation_map();
  EXPECT_EQ(named(locked->period_effective_operation_map),
            (std::vector<Entry>{{day(2024, 1, 1), day(2024, 2, 1), {{"A", 1}}}}));
}

}  // namespace
}  // namespace supply
