// The inventory profile answers its queries from a lazily rebuilt index; every answer must equal
// the plain walk over the map bit for bit. The log tests use the shared test logger.

#include "models/inventory_profile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "model_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using model_test::capture_stdout;

using Profile = std::map<Date, double>;
using Shortage = std::optional<std::pair<Date, double>>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNonFinite[] = {kInf, -kInf, kNaN};

// The given day of January 2024; day 0 and below reach back into December 2023.
Date jan(int64_t day_of_january) {
  return Date::from_ymd(2024, 1, 1).value().add_days(day_of_january - 1);
}

InventoryProfile make_profile(const std::vector<std::pair<Date, double>>& changes) {
  InventoryProfile profile;
  for (const auto& [date, quantity] : changes) profile.add_inventory(date, quantity);
  return profile;
}

std::string describe(const Shortage& shortage) {
  if (!shortage) return "none";
  return shortage->first.to_string() + " " + std::to_string(shortage->second);
}

// Reference walks over the map, step by step as the operations are defined.

double walk_running_total(const Profile& profile, Date date) {
  double total = 0.0;
  for (auto entry = profile.begin(); entry != profile.end() && entry->first <= date; ++entry) {
    total += entry->second;
  }
  return total;
}

double walk_available(const Profile& profile, Date date) {
  double running = 0.0;
  auto entry = profile.begin();
  for (; entry != profile.end() && entry->first <= date; ++entry) running += entry->second;
  double smallest = running;
  for (; entry != profile.end(); ++entry) {
    running += entry->second;
    smallest = std::min(smallest, running);
  }
  return std::max(smallest, 0.0);
}

Shortage walk_next_shortage(const Profile& profile, Date date) {
  double running = 0.0;
  auto entry = profile.begin();
  for (; entry != profile.end() && entry->first <= date; ++entry) running += entry->second;
  for (; entry != profile.end(); ++entry) {
    running += entry->second;
    if (running < -1e-6) return std::pair{entry->first, running};
  }
  return std::nullopt;
}

double walk_days_of_inventory(const Profile& profile, Date from, Date to) {
  if (from >= to) return 0.0;
  double level = walk_running_total(profile, from);
  double total = 0.0;
  Date day = from;
  for (;;) {
    auto next_entry = profile.lower_bound(day.add_days(1));
    const Date next =
        next_entry != profile.end() && next_entry->first <= to ? next_entry->first : to;
    total += static_cast<double>(day.days_until(next)) * level;
    if (next >= to) return total;
    level += next_entry->second;
    day = next;
  }
}

bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

void expect_same_shortage(const Shortage& cached, const Shortage& walked) {
  ASSERT_EQ(cached.has_value(), walked.has_value())
      << "cached " << describe(cached) << ", walked " << describe(walked);
  if (!cached) return;
  EXPECT_EQ(cached->first.to_string(), walked->first.to_string());
  EXPECT_TRUE(same_bits(cached->second, walked->second))
      << cached->second << " vs " << walked->second;
}

TEST(InventoryProfileTest, ChangesWithinTheToleranceAreIgnored) {
  struct Case {
    double quantity;
    bool books_entry;
  };
  const std::vector<Case> cases = {
      {1e-6, false}, {-1e-6, false}, {0.0, false}, {-0.0, false}, {5e-7, false},
      {2e-6, true},  {-2e-6, true},  {1.0, true},  {kInf, true},  {kNaN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    InventoryProfile profile;
    profile.add_inventory(jan(1), c.quantity);
    ASSERT_EQ(profile.profile().size(), c.books_entry ? 1u : 0u);
    if (c.books_entry) {
      EXPECT_TRUE(same_bits(profile.profile().at(jan(1)), c.quantity));
    }
  }
}

TEST(InventoryProfileTest, ChangesOnOneDateAddUpAndCancellingOnesLeaveAZeroEntry) {
  InventoryProfile profile = make_profile({{jan(3), 5.0}, {jan(1), 2.0}, {jan(3), -5.0}});
  const Profile expected = {{jan(1), 2.0}, {jan(3), 0.0}};
  EXPECT_EQ(profile.profile(), expected);
  EXPECT_EQ(profile.get_available_inventory(jan(1)), 2.0);
  profile.add_inventory(jan(1), 0.5);
  EXPECT_EQ(profile.profile().at(jan(1)), 2.5);
  EXPECT_EQ(profile.get_available_inventory(jan(3)), 2.5);
}

TEST(InventoryProfileTest, AvailableInventoryIsTheSmallestLaterTotalNeverBelowZero) {
  const InventoryProfile issue_later = make_profile({{jan(1), 10.0}, {jan(5), -8.0}});
  const InventoryProfile dip_then_receipt =
      make_profile({{jan(1), 10.0}, {jan(3), -15.0}, {jan(7), 20.0}});
  const InventoryProfile receipt_later = make_profile({{jan(4), 6.0}, {jan(8), -1.0}});
  struct Case {
    const InventoryProfile* profile;
    Date date;
    double available;
  };
  const std::vector<Case> cases = {
      {&issue_later, jan(0), 0.0},  // nothing on hand before the first receipt
      {&issue_later, jan(1), 2.0},
      {&issue_later, jan(4), 2.0},
      {&issue_later, jan(5), 2.0},
      {&issue_later, jan(40), 2.0},
      {&dip_then_receipt, jan(1), 0.0},  // the total goes to -5 on Jan 3
      {&dip_then_receipt, jan(3), 0.0},
      {&dip_then_receipt, jan(6), 0.0},
      {&dip_then_receipt, jan(7), 15.0},
      {&receipt_later, jan(1), 0.0},  // a later receipt does not help an earlier date
      {&receipt_later, jan(4), 5.0},
      {&receipt_later, jan(9), 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.to_string());
    EXPECT_EQ(c.profile->get_available_inventory(c.date), c.available);
  }
}

TEST(InventoryProfileTest, NextShortageIsTheFirstShortTotalAfterTheDate) {
  const InventoryProfile dip_then_receipt =
      make_profile({{jan(1), 10.0}, {jan(3), -15.0}, {jan(7), 20.0}});
  const InventoryProfile two_dips =
      make_profile({{jan(2), -3.0}, {jan(4), 3.0}, {jan(6), -2e-6}, {jan(8), 1.0}, {jan(9), -4.0}});
  // The total on Jan 2 is exactly -1e-6: not yet short.
  const InventoryProfile at_tolerance =
      make_profile({{jan(1), 1.5000000000000002e-06}, {jan(2), -2.5e-06}, {jan(4), -1.0}});
  struct Case {
    const InventoryProfile* profile;
    Date date;
    Shortage expected;
  };
  const std::vector<Case> cases = {
      {&dip_then_receipt, jan(1), std::pair{jan(3), -5.0}},
      {&dip_then_receipt, jan(0), std::pair{jan(3), -5.0}},
      {&dip_then_receipt, jan(3), std::nullopt},  // a shortage on the date is not reported
      {&dip_then_receipt, jan(7), std::nullopt},
      {&two_dips, jan(1), std::pair{jan(2), -3.0}},
      {&two_dips, jan(2), std::pair{jan(6), -2e-6}},  // just past the tolerance
      {&two_dips, jan(6), std::pair{jan(9), -3.000002}},
      {&two_dips, jan(9), std::nullopt},
      {&at_tolerance, jan(1), std::pair{jan(4), -1.000001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.to_string());
    const Shortage found = c.profile->next_shortage_date(c.date);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << describe(found);
    if (!found) continue;
    EXPECT_EQ(found->first.to_string(), c.expected->first.to_string());
    EXPECT_DOUBLE_EQ(found->second, c.expected->second);
  }
}

TEST(InventoryProfileTest, DaysOfInventoryWeighsEachStretchByItsStock) {
  const InventoryProfile profile = make_profile({{jan(1), 10.0}, {jan(5), -4.0}});
  const InventoryProfile short_stock = make_profile({{jan(1), -2.0}, {jan(3), 5.0}});
  struct Case {
    const InventoryProfile* profile;
    Date from;
    Date to;
    double days;
  };
  const std::vector<Case> cases = {
      {&profile, jan(1), jan(11), 4 * 10.0 + 6 * 6.0},
      {&profile, jan(5), jan(5), 0.0},
      {&profile, jan(11), jan(1), 0.0},
      {&profile, jan(1), jan(5), 40.0},  // the change dated on the end does not count
      {&profile, jan(-1), jan(2), 10.0},
      {&profile, jan(3), jan(11), 2 * 10.0 + 6 * 6.0},
      {&profile, jan(20), jan(22), 12.0},
      {&short_stock, jan(1), jan(5), 2 * -2.0 + 2 * 3.0},  // negative stock counts negatively
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.to_string() + " .. " + c.to.to_string());
    EXPECT_EQ(c.profile->days_of_inventory_from_to(c.from, c.to), c.days);
  }
}

TEST(InventoryProfileTest, EmptyProfileAnswersNothing) {
  InventoryProfile cleared =
      make_profile({{jan(1), 10.0}, {jan(3), -15.0}, {jan(7), 20.0}, {jan(9), 1.0}});
  ASSERT_TRUE(cleared.next_shortage_date(jan(1)).has_value());  // builds the index
  cleared.clear();
  const InventoryProfile fresh;
  const InventoryProfile* const profiles[] = {&fresh, &cleared};
  for (const InventoryProfile* profile : profiles) {
    EXPECT_TRUE(profile->profile().empty());
    EXPECT_EQ(profile->get_available_inventory(jan(2)), 0.0);
    EXPECT_EQ(profile->running_total(jan(9)), 0.0);
    EXPECT_FALSE(profile->next_shortage_date(jan(0)).has_value());
    EXPECT_EQ(profile->days_of_inventory_from_to(jan(1), jan(30)), 0.0);
  }
  cleared.add_inventory(jan(5), -1.0);
  EXPECT_EQ(describe(cleared.next_shortage_date(jan(1))), describe(std::pair{jan(5), -1.0}));
}

TEST(InventoryProfileTest, CopiesKeepTheirOwnIndex) {
  const InventoryProfile original = make_profile({{jan(1), 10.0}, {jan(5), -8.0}});
  EXPECT_EQ(original.get_available_inventory(jan(1)), 2.0);
  InventoryProfile copy = original;
  copy.add_inventory(jan(3), -2.0);
  EXPECT_EQ(copy.get_available_inventory(jan(1)), 0.0);
  EXPECT_EQ(original.get_available_inventory(jan(1)), 2.0);
  EXPECT_EQ(original.profile().size(), 2u);
}

// Interleaves random changes and queries and holds every cached answer against the walk. Tenths
// and huge magnitudes make the sums depend on their order, so any re-association shows up.
TEST(InventoryProfileTest, CachedQueriesMatchTheWalkExactly) {
  struct Run {
    uint64_t seed;
    int span_days;  // few days: mostly changes of existing entries; many: mostly new dates
    int steps;
    int clears_per_mille;
    bool non_finite;  // an infinite or NaN change now and then spoils the totals until a clear
    int restores_per_mille = 0;  // entries set back exactly, or removed, as an undo does
  };
  const std::vector<Run> runs = {
      {1, 40, 4000, 1, false},  {2, 3000, 6000, 1, false},    {3, 400, 4000, 1, false},
      {4, 300, 4000, 20, true}, {5, 40, 4000, 1, false, 150}, {6, 3000, 6000, 1, false, 150},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.seed);
    std::mt19937_64 random(run.seed);
    auto pick = [&](int below) { return static_cast<int>(random() % below); };
    auto any_date = [&] { return jan(pick(run.span_days + 20) - 10); };
    InventoryProfile profile;
    auto any_change = [&](Date date) {
      if (run.non_finite && pick(100) == 0) return kNonFinite[pick(3)];
      const int kind = pick(8);
      if (kind == 0) return (pick(2) ? 1.0 : -1.0) * (pick(3) + 1) * 1e-6;  // near the tolerance
      if (kind == 1) return (pick(2) ? 1e15 : -1e15) + 0.1 * pick(10);
      if (kind == 2) {  // cancels the entry
        const auto entry = profile.profile().find(date);
        return entry == profile.profile().end() ? 0.3 : -entry->second;
      }
      return 0.1 * (pick(2001) - 1000);
    };
    for (int step = 0; step < run.steps; ++step) {
      const int action = pick(1000);
      if (action < run.clears_per_mille) {
        profile.clear();
      } else if (action < run.clears_per_mille + run.restores_per_mille) {
        const Date date = any_date();
        profile.restore_entry(date, pick(2) ? std::nullopt : std::optional(any_change(date)));
      } else if (action < 450) {
        const Date date = any_date();
        profile.add_inventory(date, any_change(date));
      } else {
        const Date date = any_date();
        const Profile& map = profile.profile();
        const double available = profile.get_available_inventory(date);
        const double walked = walk_available(map, date);
        ASSERT_TRUE(same_bits(available, walked)) << step << ": " << available << " vs " << walked;
        ASSERT_TRUE(same_bits(profile.running_total(date), walk_running_total(map, date)));
        expect_same_shortage(profile.next_shortage_date(date), walk_next_shortage(map, date));
        const Date to = date.add_days(pick(60) - 5);
        ASSERT_TRUE(same_bits(profile.days_of_inventory_from_to(date, to),
                              walk_days_of_inventory(map, date, to)))
            << step;
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST(InventoryProfileLogTest, DebugRecordsShowTheChangeAndTheAvailableQuantityAfterIt) {
  ASSERT_TRUE(test_logger::use(log::Level::Debug));
  InventoryProfile profile;
  const std::string out = capture_stdout([&] {
    profile.add_inventory(jan(5), -8.0);
    profile.add_inventory(jan(1), 10.0);
    profile.add_inventory(jan(3), 1e-6);  // ignored: no record
    profile.add_inventory(jan(1), 0.25);
    profile.add_inventory(jan(9), -0.1);
  });
  EXPECT_EQ(out,
            "Removed inventory for 2024-01-05 -> 8. Available inventory is 0\n"
            "Added inventory for 2024-01-01 -> 10. Available inventory is 2\n"
            "Added inventory for 2024-01-01 -> 0.25. Available inventory is 2.25\n"
            "Removed inventory for 2024-01-09 -> 0.1. Available inventory is 2.15\n");
}

TEST(InventoryProfileLogTest, NoDebugRecordsAtInfoLevel) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  InventoryProfile profile;
  EXPECT_EQ(capture_stdout([&] { profile.add_inventory(jan(1), 10.0); }), "");
}

TEST(InventoryProfileLogTest, PrintWritesTheTableAtInfoLevel) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const InventoryProfile empty;
  EXPECT_EQ(capture_stdout([&] { empty.print_inventory_profile(); }),
            "           Date     Production         OnHand\n");

  const InventoryProfile profile = make_profile(
      {{jan(1), 10.0}, {jan(3), 5.0}, {jan(3), -5.0}, {jan(5), -7.5}, {jan(9), 1234567.891}});
  EXPECT_EQ(capture_stdout([&] { profile.print_inventory_profile(); }),
            "           Date     Production         OnHand\n"
            "     2024-01-01          10.00          10.00\n"
            "     2024-01-03           0.00          10.00\n"
            "     2024-01-05          -7.50           2.50\n"
            "     2024-01-09     1234567.89     1234570.39\n");
}

TEST(InventoryProfileLogTest, PrintWritesNothingBelowInfoLevel) {
  ASSERT_TRUE(test_logger::use(log::Level::Warn));
  const InventoryProfile profile = make_profile({{jan(1), 10.0}});
  EXPECT_EQ(capture_stdout([&] { profile.print_inventory_profile(); }), "");
}

}  // namespace
}  // namespace supply
