// The inventory profile walks its entries when it is short and answers from a lazily rebuilt
// index when it is long; every answer must equal the plain walk over a map of the same changes
// bit for bit. The log tests use the shared test logger.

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
#include "core/network_hold.h"
#include "core/network_lock.h"
#include "core/slab.h"
#include "model_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using model_test::as_map;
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
      EXPECT_TRUE(same_bits(profile.change_on(jan(1)).value(), c.quantity));
    }
  }
}

TEST(InventoryProfileTest, ChangesOnOneDateAddUpAndCancellingOnesLeaveAZeroEntry) {
  InventoryProfile profile = make_profile({{jan(3), 5.0}, {jan(1), 2.0}, {jan(3), -5.0}});
  const Profile expected = {{jan(1), 2.0}, {jan(3), 0.0}};
  EXPECT_EQ(as_map(profile.profile()), expected);
  EXPECT_EQ(profile.get_available_inventory(jan(1)), 2.0);
  profile.add_inventory(jan(1), 0.5);
  EXPECT_EQ(profile.change_on(jan(1)), 2.5);
  EXPECT_EQ(profile.change_on(jan(2)), std::nullopt);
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

// Copies and moves of short and of long (indexed) profiles: each keeps its own entries and
// index, an assignment (into room of the heap or of a slab) replaces what the target held, and a
// moved-from profile is empty.
TEST(InventoryProfileTest, CopiesKeepTheirOwnEntriesAndIndex) {
  for (const size_t later_receipts : {size_t{0}, 2 * InventoryProfile::kLongestWalked}) {
    SCOPED_TRACE(later_receipts);
    std::vector<std::pair<Date, double>> changes = {{jan(1), 10.0}, {jan(5), -8.0}};
    std::vector<std::pair<Date, double>> others = {{jan(1), 1.0}};
    for (size_t i = 0; i < later_receipts; ++i) {
      changes.emplace_back(jan(10 + static_cast<int64_t>(i)), 0.5);
      others.emplace_back(jan(10 + static_cast<int64_t>(i)), 7.0);
    }
    const InventoryProfile original = make_profile(changes);
    EXPECT_EQ(original.get_available_inventory(jan(1)), 2.0);

    InventoryProfile copy = original;
    copy.add_inventory(jan(3), -2.0);
    EXPECT_EQ(copy.get_available_inventory(jan(1)), 0.0);
    EXPECT_EQ(original.get_available_inventory(jan(1)), 2.0);
    EXPECT_EQ(original.profile().size(), changes.size());

    // The target's index was built for other entries of nearly the same count.
    InventoryProfile assigned = make_profile(others);
    EXPECT_EQ(assigned.get_available_inventory(jan(1)), 1.0);
    assigned = original;
    EXPECT_EQ(as_map(assigned.profile()), as_map(original.profile()));
    EXPECT_EQ(assigned.get_available_inventory(jan(1)), 2.0);
    EXPECT_EQ(assigned.running_total(jan(60)), original.running_total(jan(60)));

    // The same into room carved out of a slab that is gone before the copy is read and grown.
    InventoryProfile carved = make_profile(others);
    EXPECT_EQ(carved.get_available_inventory(jan(1)), 1.0);
    {
      Slab slab;
      carved.assign(original, slab);
    }
    EXPECT_EQ(as_map(carved.profile()), as_map(original.profile()));
    EXPECT_EQ(carved.get_available_inventory(jan(1)), 2.0);
    EXPECT_EQ(carved.running_total(jan(60)), original.running_total(jan(60)));
    carved.add_inventory(jan(3), -2.0);
    EXPECT_EQ(carved.get_available_inventory(jan(1)), 0.0);
    EXPECT_EQ(original.get_available_inventory(jan(1)), 2.0);

    InventoryProfile moved = std::move(copy);
    EXPECT_EQ(moved.get_available_inventory(jan(1)), 0.0);
    EXPECT_EQ(moved.profile().size(), changes.size() + 1);
    EXPECT_TRUE(copy.profile().empty());  // NOLINT(bugprone-use-after-move): left empty
    EXPECT_EQ(copy.running_total(jan(60)), 0.0);
    copy = std::move(assigned);
    EXPECT_EQ(copy.get_available_inventory(jan(1)), 2.0);
    EXPECT_TRUE(assigned.profile().empty());  // NOLINT(bugprone-use-after-move): left empty
  }
}

// A map of the same changes, kept as the operations are defined; the reference walks read it.
struct ModelProfile {
  Profile map;

  std::optional<double> add_inventory(Date date, double quantity) {
    const auto entry = map.find(date);
    const std::optional<double> before =
        entry == map.end() ? std::nullopt : std::optional<double>(entry->second);
    if (std::abs(quantity) <= 1e-6) return before;  // a NaN change is booked
    map.try_emplace(date, 0.0).first->second += quantity;
    return before;
  }

  void restore_entry(Date date, std::optional<double> change) {
    if (change) {
      map.insert_or_assign(date, *change);
    } else {
      map.erase(date);
    }
  }
};

::testing::AssertionResult same_entries(InventoryProfile::Entries entries, const Profile& map) {
  if (entries.size() != map.size()) {
    return ::testing::AssertionFailure() << entries.size() << " entries, " << map.size();
  }
  auto expected = map.begin();
  for (const auto& [date, change] : entries) {
    if (date != expected->first || !same_bits(change, expected->second)) {
      return ::testing::AssertionFailure()
             << date.to_string() << " " << change << " vs " << expected->first.to_string() << " "
             << expected->second;
    }
    ++expected;
  }
  return ::testing::AssertionSuccess();
}

// Interleaves random changes and queries and holds the entries and every answer against the
// map and its walk. Tenths and huge magnitudes make the sums depend on their order, so any
// re-association shows up.
TEST(InventoryProfileTest, AnswersMatchTheWalkExactly) {
  struct Run {
    uint64_t seed;
    int span_days;  // few days: mostly changes of existing entries; many: mostly new dates
    int steps;
    int clears_per_mille;
    bool non_finite;  // an infinite or NaN change now and then spoils the totals until a clear
    int restores_per_mille = 0;  // entries set back exactly, or removed, as an undo does
    // The profile keeps crossing between walked and indexed: both kinds of answer are checked.
    bool around_the_switch = false;
    // Most changes land just before, on or just after the latest date, as planning books them:
    // the profile grows at its end, through each step of its room.
    bool at_the_end = false;
  };
  const std::vector<Run> runs = {
      {1, 40, 4000, 1, false},
      {2, 3000, 6000, 1, false},
      {3, 400, 4000, 1, false},
      {4, 300, 4000, 20, true},
      {5, 40, 4000, 1, false, 150},
      {6, 3000, 6000, 1, false, 150},
      {7, 35, 6000, 2, false, 300, true},
      {8, 35, 6000, 5, true, 300, true},
      {9, 40, 4000, 2, false, 100, false, true},
      {10, 40, 6000, 1, true, 0, false, true},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.seed);
    std::mt19937_64 random(run.seed);
    auto pick = [&](int below) { return static_cast<int>(random() % below); };
    auto any_date = [&] { return jan(pick(run.span_days + 20) - 10); };
    InventoryProfile profile;
    ModelProfile model;
    auto any_change = [&](Date date) {
      if (run.non_finite && pick(100) == 0) return kNonFinite[pick(3)];
      const int kind = pick(8);
      if (kind == 0) return (pick(2) ? 1.0 : -1.0) * (pick(3) + 1) * 1e-6;  // near the tolerance
      if (kind == 1) return (pick(2) ? 1e15 : -1e15) + 0.1 * pick(10);
      if (kind == 2) {  // cancels the entry
        const auto entry = model.map.find(date);
        return entry == model.map.end() ? 0.3 : -entry->second;
      }
      return 0.1 * (pick(2001) - 1000);
    };
    int walked_queries = 0;
    int indexed_queries = 0;
    for (int step = 0; step < run.steps; ++step) {
      const int action = pick(1000);
      if (action < run.clears_per_mille) {
        profile.clear();
        model.map.clear();
      } else if (action < run.clears_per_mille + run.restores_per_mille) {
        const Date date = any_date();
        const std::optional<double> change =
            pick(2) ? std::nullopt : std::optional(any_change(date));
        profile.restore_entry(date, change);
        model.restore_entry(date, change);
      } else if (action < 450) {
        const Date date = run.at_the_end && !model.map.empty() && pick(4) != 0
                              ? model.map.rbegin()->first.add_days(pick(3) - 1)
                              : any_date();
        const double quantity = any_change(date);
        // A booking past the tolerance goes through book() on every other step, as planning's
        // do (the step, not a draw, chooses: the runs keep their sequences).
        std::optional<double> before;
        if (!(std::abs(quantity) <= 1e-6) && step % 2 == 0) {
          const InventoryProfile::Before booked = profile.book(date, quantity);
          if (!booked.had) {
            ASSERT_EQ(booked.change, 0.0) << step;
          } else {
            before = booked.change;
          }
        } else {
          before = profile.add_inventory(date, quantity);
        }
        const std::optional<double> expected = model.add_inventory(date, quantity);
        ASSERT_EQ(before.has_value(), expected.has_value()) << step;
        if (before) {
          ASSERT_TRUE(same_bits(*before, *expected)) << step;
        }
      } else {
        const Date date = any_date();
        const Profile& map = model.map;
        ASSERT_TRUE(same_entries(profile.profile(), map)) << step;
        ++(map.size() <= InventoryProfile::kLongestWalked ? walked_queries : indexed_queries);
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
    if (run.around_the_switch) {
      EXPECT_GT(walked_queries, run.steps / 10);
      EXPECT_GT(indexed_queries, run.steps / 10) << walked_queries;
    }
  }
}

// Grows a profile one date at a time well past the switch to the index, then takes entries out
// again from anywhere, and compares every answer at every date with the walk at each size.
TEST(InventoryProfileTest, GrowingAndShrinkingAcrossTheSwitchKeepsTheWalksAnswers) {
  constexpr int64_t kDays = 3 * InventoryProfile::kLongestWalked;
  std::mt19937_64 random(9);
  std::vector<int64_t> days(kDays);
  for (int64_t i = 0; i < kDays; ++i) days[static_cast<size_t>(i)] = 2 * i;
  std::shuffle(days.begin(), days.end(), random);
  InventoryProfile profile;
  ModelProfile model;
  auto expect_walks_answers = [&] {
    ASSERT_TRUE(same_entries(profile.profile(), model.map));
    for (int64_t day = -1; day <= 2 * kDays; ++day) {
      const Date date = jan(day);
      ASSERT_TRUE(same_bits(profile.get_available_inventory(date), walk_available(model.map, date)))
          << model.map.size() << " entries, " << date.to_string();
      ASSERT_TRUE(same_bits(profile.running_total(date), walk_running_total(model.map, date)));
      expect_same_shortage(profile.next_shortage_date(date), walk_next_shortage(model.map, date));
    }
  };
  for (const int64_t day : days) {
    // Tenths that dip below zero now and then, and huge steps that make the sums order-bound.
    double change = 0.1 * static_cast<double>(random() % 200) - 9.0;
    if (random() % 4 == 0) change += random() % 2 ? 1e15 : -1e15;
    profile.add_inventory(jan(day), change);
    model.add_inventory(jan(day), change);
    expect_walks_answers();
    if (HasFatalFailure()) return;
  }
  std::shuffle(days.begin(), days.end(), random);
  for (const int64_t day : days) {
    profile.restore_entry(jan(day), std::nullopt);
    model.restore_entry(jan(day), std::nullopt);
    expect_walks_answers();
    if (HasFatalFailure()) return;
  }
}

// Grown while a network is held, profiles take their room from the network's slab, and the room
// one outgrows goes to the next that grows to that size: profiles growing side by side must
// never share room, and keep their entries, and grow on, once the network's lock is gone.
TEST(InventoryProfileTest, ProfilesGrownSideBySideInANetworksSlabKeepTheirOwnEntries) {
  constexpr size_t kProfiles = 3;
  constexpr int64_t kDays = 2 * InventoryProfile::kLongestWalked + 5;
  std::vector<InventoryProfile> profiles(kProfiles);
  std::vector<ModelProfile> models(kProfiles);
  auto book = [&](size_t p, Date date, double change) {
    profiles[p].add_inventory(date, change);
    models[p].add_inventory(date, change);
  };
  {
    const NetworkLockRef lock = NetworkLock::make();
    const NetworkHold hold(HoldMode::Exclusive, lock.get());
    for (int64_t day = 1; day <= kDays; ++day) {
      // Ascending dates, descending ones (every entry moves up), and every other day taken
      // out again by the last profile, which so lags behind in size.
      book(0, jan(day), 1.0 + 0.25 * static_cast<double>(day));
      book(1, jan(kDays + 1 - day), -2.0 + 0.5 * static_cast<double>(day));
      book(2, jan(2 * day), 3.0);
      if (day % 2 == 0) {
        profiles[2].restore_entry(jan(day), std::nullopt);
        models[2].restore_entry(jan(day), std::nullopt);
      }
    }
    for (size_t p = 0; p < kProfiles; ++p) {
      ASSERT_TRUE(same_entries(profiles[p].profile(), models[p].map)) << p;
    }
  }
  for (int64_t day = kDays + 1; day <= kDays + 40; ++day) book(0, jan(day), -1.0);
  const InventoryProfile copy = profiles[1];
  profiles[1].clear();
  for (size_t p = 0; p < kProfiles; ++p) {
    SCOPED_TRACE(p);
    const InventoryProfile& profile = p == 1 ? copy : profiles[p];
    ASSERT_TRUE(same_entries(profile.profile(), models[p].map));
    for (int64_t day = 0; day <= 2 * kDays + 2; day += 3) {
      ASSERT_TRUE(same_bits(profile.get_available_inventory(jan(day)),
                            walk_available(models[p].map, jan(day))));
    }
  }
  EXPECT_TRUE(profiles[1].profile().empty());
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
