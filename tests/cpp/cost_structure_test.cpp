// Dated cost tables: appending, the lazy stable sort, the period in force, the resource line
// cost in 32-bit arithmetic, the SKU sourcing cost and replacing a table whole.

#include "models/cost_structure.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/alternate_operation.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/location.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/product.h"
#include "models/resource.h"
#include "models/sku.h"

namespace supply {
namespace {

// Checks how periods appended in any order become a date-ordered table on the first lookup, and
// which period then answers for a date. A lookup sorts if the flag says so, then takes the last
// period starting on or before the date, so a period runs until the next start and the last one
// has no end. Appending clears the flag again, so lookups and appends can alternate. The later
// tests apply the same rules to location and SKU tables and to the owners that hold a table as an
// optional value. Dates are built by dereferencing the parsed result unchecked, so they must be
// real calendar days.
Date day(int y, unsigned m, unsigned d) {
  return *Date::from_ymd(y, m, d);
}

// The arguments after the date are the fixed part, then the cost per unit: January costs 5 + 2 per
// unit, February 1 + 3 per unit. The table is returned unsorted, so a caller's first lookup has to
// sort it.
ResourceCostStructure two_resource_periods() {
  ResourceCostStructure table;
  table.add_period(day(2024, 2, 1), 1.0f, 3.0f);  // appended out of date order
  table.add_period(day(2024, 1, 1), 5.0f, 2.0f);
  return table;
}

// The line cost is quantity x unit cost + fixed part, so 10 in January gives 10 x 2 + 5 = 25 and
// on February 1 gives 10 x 3 + 1 = 31. Before the first start even the fixed part is not charged.
TEST(ResourceCostTest, LineCostOfThePeriodInForce) {
  struct Case {
    Date date;
    double quantity;
    double expected;
  };
  const std::vector<Case> cases = {
      {day(2023, 12, 31), 10.0, 0.0},                                 // before every period
      {day(2023, 12, 31), 0.0, 0.0},  {day(2024, 1, 1), 10.0, 25.0},  // on the first start
      {day(2024, 1, 15), 10.0, 25.0}, {day(2024, 1, 15), 0.0, 5.0},   // the fixed part alone
      {day(2024, 1, 31), 1.0, 7.0},   {day(2024, 2, 1), 10.0, 31.0},  // on the second start
      {day(2099, 1, 1), 2.0, 7.0},                                    // the last period is open
      {day(2024, 1, 15), -1.0, 3.0},                                  // nothing is validated
  };
  for (const Case& c : cases) {
    // Built anew for each case because the lookup sorts the table in place; a shared one would be
    // unsorted for the first case only.
    ResourceCostStructure table = two_resource_periods();
    EXPECT_EQ(static_cast<double>(table.get_cost(c.date, c.quantity)), c.expected)
        << c.date.to_string() << " x " << c.quantity;
  }
}

// Changing the width or order of the operations changes results: in doubles 16777217 x 1 + 1 is
// 16777218, while the float steps give 16777216.
TEST(ResourceCostTest, ArithmeticIsThirtyTwoBitProductThenSum) {
  // Its square is 1 + 2^-11 + 2^-24. The last term is half a float step above 1 and is lost when
  // the product is rounded, so adding -(1 + 2^-11) leaves exactly 0.
  const float one_and_a_bit = 1.0f + std::ldexp(1.0f, -12);
  struct Case {
    double quantity;
    float unit_cost;
    float fixed;
    double expected;
  };
  const std::vector<Case> cases = {
      {0.1, 3.0f, 0.0f, 0.30000001192092896},  // the quantity is narrowed first
      {3.0, 0.1f, 0.1f, 0.4000000059604645},
      {10.0, 0.1f, 0.2f, 1.2000000476837158},
      {2.5, 0.3f, 0.7f, 1.4500000476837158},
      // 2^24 + 1 narrows to 2^24, and 2^24 + 1 rounds back to 2^24 in floats.
      {16777217.0, 1.0f, 1.0f, 16777216.0},
      // The product is rounded before the sum: a fused multiply-add would give 2^-24.
      {one_and_a_bit, one_and_a_bit, -(1.0f + std::ldexp(1.0f, -11)), 0.0},
      // Past the float range the quantity becomes infinite instead of undefined.
      {1e300, 1.0f, 0.0f, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    ResourceCostStructure table;
    table.add_period(day(2024, 1, 1), c.fixed, c.unit_cost);
    // Widening a float to double is exact, so the comparison hides no rounding difference.
    EXPECT_EQ(static_cast<double>(table.get_cost(day(2024, 6, 1), c.quantity)), c.expected)
        << c.quantity << " x " << c.unit_cost << " + " << c.fixed;
  }
}

// A lookup marks the table sorted even when there is nothing to sort or find.
TEST(ResourceCostTest, EmptyTableCostsNothing) {
  ResourceCostStructure table;
  EXPECT_EQ(table.get_cost(day(2024, 1, 1), 100.0), 0.0f);
  EXPECT_TRUE(table.is_sorted);
}

TEST(CostTableTest, LookupSortsStablyAndAppendingClearsTheFlag) {
  ResourceCostStructure table;
  table.add_period(day(2024, 3, 1), 0.0f, 3.0f);
  table.add_period(day(2024, 1, 1), 0.0f, 1.0f);
  table.add_period(day(2024, 2, 1), 0.0f, 2.0f);
  table.add_period(day(2024, 1, 1), 0.0f, 9.0f);  // same start as the second, appended later
  EXPECT_FALSE(table.is_sorted);
  // Stored order until a lookup.
  EXPECT_EQ(table.periods[0].unit_cost, 3.0f);

  EXPECT_EQ(table.get_cost(day(2024, 1, 20), 1.0), 9.0f);  // the later of the equal starts
  EXPECT_TRUE(table.is_sorted);
  // The unit costs are all different, so they serve as labels that tell the two January 1 periods
  // apart.
  std::vector<float> order;
  for (const auto& period : table.periods) order.push_back(period.unit_cost);
  EXPECT_EQ(order, (std::vector<float>{1.0f, 9.0f, 2.0f, 3.0f}));

  // A period appended after the lookup counts at the next one.
  table.add_period(day(2024, 1, 10), 0.0f, 5.0f);
  EXPECT_FALSE(table.is_sorted);
  // The order is now 1, 9, 5, 2, 3: January 10 falls behind both January 1 periods and is the last
  // start not after January 20.
  EXPECT_EQ(table.get_cost(day(2024, 1, 20), 1.0), 5.0f);
  EXPECT_EQ(table.periods[2].start_date, day(2024, 1, 10));
}

TEST(CostTableTest, SortMarksShortListsSortedWithoutMovingThem) {
  OperationCostStructure empty;
  cost_table::sort_if_needed(empty);
  EXPECT_TRUE(empty.is_sorted);
  EXPECT_EQ(cost_table::period_in_force(empty, day(2024, 1, 1)), nullptr);

  OperationCostStructure one;
  one.add_period(day(2024, 5, 1), 4.0f, 2.0f);
  // A lookup that finds nothing still sets the flag. The start day itself belongs to the period,
  // the day before does not.
  EXPECT_EQ(cost_table::period_in_force(one, day(2024, 4, 30)), nullptr);
  EXPECT_TRUE(one.is_sorted);
  const CostPeriod* found = cost_table::period_in_force(one, day(2024, 5, 1));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->unit_setup_cost, 4.0f);
  EXPECT_EQ(found->unit_cost, 2.0f);
}

// These periods are pushed straight into the list, without add_period. The first case's lookup
// sorts the table and the later cases reuse it, with the 2 and 7 of March 1 kept in that order, so
// 7 is in force from then on.
TEST(CostTableTest, LocationTablesFollowTheSameRules) {
  LocationCostStructure table;
  table.periods.push_back({day(2024, 3, 1), 2.0f});
  table.periods.push_back({day(2024, 1, 1), 1.0f});
  table.periods.push_back({day(2024, 3, 1), 7.0f});
  struct Case {
    Date date;
    float expected;  // 0: no period in force
  };
  const std::vector<Case> cases = {
      {day(2023, 12, 31), 0.0f}, {day(2024, 1, 1), 1.0f}, {day(2024, 2, 15), 1.0f},
      {day(2024, 2, 29), 1.0f},  {day(2024, 3, 1), 7.0f}, {day(2030, 1, 1), 7.0f},
  };
  for (const Case& c : cases) {
    const LocationCostPeriod* found = cost_table::period_in_force(table, c.date);
    EXPECT_EQ(found == nullptr ? 0.0f : found->unit_cost, c.expected) << c.date.to_string();
  }
  EXPECT_EQ(table.periods.front().start_date, day(2024, 1, 1));
}

TEST(SkuCostTest, AppendedPeriodStartsWithoutSourcingOrPegging) {
  SKUCostStructure table;
  // Both flags are raised first so that the checks below show add_period lowering them.
  table.is_sorted = true;
  table.is_processed = true;
  table.add_period(day(2024, 1, 1), 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_FALSE(table.is_sorted);
  EXPECT_FALSE(table.is_processed);
  ASSERT_EQ(table.periods.size(), 1u);
  const SKUCostPeriod& period = table.periods[0];
  EXPECT_EQ(period.start_date, day(2024, 1, 1));
  EXPECT_EQ(period.storage_cost, 1.0f);
  EXPECT_EQ(period.unit_inbound_cost, 2.0f);
  EXPECT_EQ(period.unit_outbound_cost, 3.0f);
  EXPECT_EQ(period.unit_throughput_cost, 4.0f);
  EXPECT_EQ(period.unit_sourcing_cost, 0.0f);
  EXPECT_EQ(period.pegged_inventory, 0.0f);
}

// Setting a sourcing cost reports an error and does not create the missing table.
TEST(SkuCostTest, SourcingCostNeedsATable) {
  SKU sku;
  const auto result = sku.set_sourcing_cost(day(2024, 1, 1), 1.5f);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No cost structure found for SKU");
  EXPECT_FALSE(sku.cost.has_value());
}

// Unlike a lookup, which would give 2024-01-02 the January 1 period, setting a sourcing cost
// accepts only a date equal to a start.
TEST(SkuCostTest, SourcingCostMatchesExactStartDatesOnly) {
  struct Case {
    Date date;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {day(2024, 3, 1), ""},
      {day(2024, 1, 1), ""},
      {day(2024, 1, 2), "No cost period found for start date: 2024-01-02"},  // inside a period
      {day(2023, 12, 31), "No cost period found for start date: 2023-12-31"},
      {day(2024, 3, 5), "No cost period found for start date: 2024-03-05"},
  };
  for (const Case& c : cases) {
    SKU sku;
    sku.cost = SKUCostStructure{};
    sku.cost->add_period(day(2024, 3, 1), 0.0f, 0.0f, 0.0f, 0.0f);
    sku.cost->add_period(day(2024, 1, 1), 0.0f, 0.0f, 0.0f, 0.0f);
    const auto result = sku.set_sourcing_cost(c.date, 2.5f);
    EXPECT_EQ(result.ok(), c.error.empty()) << c.date.to_string();
    if (!result.ok()) {
      EXPECT_EQ(result.error(), c.error);
    }
    // Sorted either way.
    EXPECT_TRUE(sku.cost->is_sorted);
    EXPECT_EQ(sku.cost->periods[0].start_date, day(2024, 1, 1));
    // A total of 2.5 together with the check on the matching period shows that no other period was
    // changed; after an error the total stays 0.
    float total = 0.0f;
    for (const auto& period : sku.cost->periods) total += period.unit_sourcing_cost;
    EXPECT_EQ(total, c.error.empty() ? 2.5f : 0.0f) << c.date.to_string();
    for (const auto& period : sku.cost->periods) {
      if (period.start_date == c.date) {
        EXPECT_EQ(period.unit_sourcing_cost, 2.5f);
      }
    }
  }
}

// With two periods on one start date, the sourcing cost goes to the first and the lookup returns
// the second, so the cost just set is not in the period in force.
TEST(SkuCostTest, EqualStartsLookupTakesLaterWhileSourcingChangesEarlier) {
  SKU sku;
  sku.cost = SKUCostStructure{};
  sku.cost->add_period(day(2024, 1, 1), 10.0f, 0.0f, 0.0f, 0.0f);
  sku.cost->add_period(day(2024, 1, 1), 20.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(sku.set_sourcing_cost(day(2024, 1, 1), 0.5f).ok());
  EXPECT_EQ(sku.cost->periods[0].storage_cost, 10.0f);
  EXPECT_EQ(sku.cost->periods[0].unit_sourcing_cost, 0.5f);
  EXPECT_EQ(sku.cost->periods[1].unit_sourcing_cost, 0.0f);
  const SKUCostPeriod* in_force = cost_table::period_in_force(*sku.cost, day(2024, 1, 9));
  ASSERT_NE(in_force, nullptr);
  EXPECT_EQ(in_force->storage_cost, 20.0f);
}

// Setting a table replaces the old one and never merges the periods.
TEST(SetCostStructureTest, NewTableDropsEveryEarlierPeriod) {
  Operation operation;
  EXPECT_FALSE(operation.cost.has_value());
  OperationCostStructure first;
  first.add_period(day(2024, 1, 1), 1.0f, 2.0f);
  first.add_period(day(2024, 2, 1), 3.0f, 4.0f);
  operation.set_cost_structure(first);
  ASSERT_EQ(operation.cost->periods.size(), 2u);
  OperationCostStructure second;
  second.add_period(day(2025, 1, 1), 5.0f, 6.0f);
  operation.set_cost_structure(second);
  ASSERT_EQ(operation.cost->periods.size(), 1u);
  EXPECT_EQ(operation.cost->periods[0].unit_setup_cost, 5.0f);

  Resource resource;
  EXPECT_FALSE(resource.cost.has_value());
  resource.set_cost_structure(two_resource_periods());
  // An empty table is still a table: the optional stays filled and its cost is 0.
  resource.set_cost_structure(ResourceCostStructure{});
  EXPECT_TRUE(resource.cost->periods.empty());
  EXPECT_EQ(resource.cost->get_cost(day(2024, 1, 15), 10.0), 0.0f);

  Location location;
  EXPECT_FALSE(location.cost.has_value());
  // The braces fill the sorted flag first and then the periods, so they depend on the order of
  // those fields.
  location.set_cost_structure(LocationCostStructure{false, {{day(2024, 1, 1), 1.0f}}});
  location.set_cost_structure(LocationCostStructure{});
  EXPECT_TRUE(location.cost->periods.empty());
}

}  // namespace
}  // namespace supply
