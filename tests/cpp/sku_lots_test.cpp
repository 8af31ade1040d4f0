// Material lots of one SKU: collecting entering and leaving plans, their order, first-in-
// first-out pegging, skipped and failing quantities, ids, rebuilding and the lot's SKU. Plans
// are attached by hand, without booking, and every test works in its own scenario.

#include "models/sku_lots.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "model_test_support.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/periods.h"
#include "models/sku.h"

namespace supply {
namespace {

using model_test::fatal_text_of;
using model_test::jan;
using model_test::make_flow;

std::string test_scenario() {
  return model_test::test_scenario("sku_lots_test");
}

// One SKU with a producing and a consuming operation to which plans are attached by hand.
struct Network {
  // `tag` separates the cases of one test, each in a scenario of its own.
  explicit Network(const std::string& tag = "")
      : scenario(test_scenario() + tag),
        sku(SKU::new_with_scenario("A@L", scenario)),
        other(SKU::new_with_scenario("B@L", scenario)),
        make(make_shared_locked<Operation>(Operation{.name = "Make@A@L"})),
        use(make_shared_locked<Operation>(Operation{.name = "Use@B@L"})) {
    // Plans are reached from the SKU through these two lists. An operation missing from them would
    // leave its plans out of the pegging.
    auto guard = sku->lock();
    guard->producing_operations.push_back(make);
    guard->consuming_operations.push_back(use);
  }

  // A plan with the one flow plan, held by its place.
  HeldFlowPlan plan_on(const Shared<Operation>& operation, bool consume, Date date, double quantity,
                       const Shared<SKU>& target) {
    // Date and quantity are set directly, so a test can use values, such as negative ones, without
    // going through booking.
    const FlowPlan flow_plan{
        .flow = make_flow(consume, 1.0, target), .quantity = quantity, .date = date};
    auto plan = make_shared_locked<OperationPlan>();
    {
      // The inner block ends the lock on the plan before the plan is passed to the operation and
      // to of_plan, so neither call meets a plan still locked here.
      auto guard = plan->lock();
      guard->operation = operation;
      // What an operation consumes is an in flow of its plan, and what it produces is an out flow.
      if (consume) {
        guard->add_in_flow(flow_plan);
      } else {
        guard->add_out_flow(flow_plan);
      }
    }
    operation->lock()->add_operation_plan_arc(plan);
    // Place 0 is right because every plan made here receives exactly one flow plan.
    return HeldFlowPlan::of_plan(plan, 0);
  }
  // The returned handle lets a test check which production a lot was pegged to, not just its date
  // and quantity.
  HeldFlowPlan produce(Date date, double quantity) {
    return plan_on(make, false, date, quantity, sku);
  }
  HeldFlowPlan consume(Date date, double quantity) {
    return plan_on(use, true, date, quantity, sku);
  }
  // Stores the plan on the SKU and returns an equal record for later comparison. The counter gives
  // successive demands different names: D1, D2 and so on.
  DemandPlan demand(Date date, double quantity, bool root_cause) {
    const std::string number = std::to_string(++demands);
    auto demand = Demand::new_with_scenario("D" + number, quantity, date, 0, sku, scenario);
    const DemandPlan plan{
        .quantity = quantity, .date = date, .root_cause = root_cause, .demand = demand};
    sku->lock()->demand_plans.push_back(plan);
    return plan;
  }
  // Every call pegs again, which replaces the SKU's mapping and draws new lot ids. Take the result
  // once when ids matter; the vector is a copy, so changing it does not touch the mapping.
  std::vector<MaterialLot> lots() { return SKU::create_peggings(sku)->lock()->lots; }

  // Must stay declared before sku and other: members are initialised in declaration order, and
  // both are built from this string.
  std::string scenario;
  Shared<SKU> sku;
  Shared<SKU> other;
  Shared<Operation> make;
  Shared<Operation> use;
  int demands = 0;
};

// Date::min() stands for a lot without production and Date::max() for one without consumption.
struct ExpectedLot {
  Date produced;
  Date consumed;
  double quantity;
};

// Checks freshly pegged lots. No walk has used them yet, so the remaining and original quantities
// equal the quantity, and no lot has a parent.
void expect_lots(const std::vector<MaterialLot>& lots, const std::vector<ExpectedLot>& expected) {
  // Stops before the loop, which indexes both lists by the same i.
  ASSERT_EQ(lots.size(), expected.size());
  for (size_t i = 0; i < lots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lots[i].production_date, expected[i].produced);
    EXPECT_EQ(lots[i].consumption_date, expected[i].consumed);
    EXPECT_DOUBLE_EQ(lots[i].quantity, expected[i].quantity);
    EXPECT_DOUBLE_EQ(lots[i].remaining_quantity, expected[i].quantity);
    EXPECT_DOUBLE_EQ(lots[i].original_quantity, expected[i].quantity);
    EXPECT_EQ(lots[i].parent_lot, nullptr);
    if (i > 0) {
      EXPECT_GT(lots[i].id, lots[i - 1].id);
    }
  }
}

// Consumptions are served by date, not in the order they were attached. The 80 of the 5th leaves
// 20 of the 100 on hand; the 60 of the 20th takes those 20 and then 40 of the 50 made, so 10
// remain without a consumer.
TEST(SkuLots, OnHandAndProductionPegFirstInFirstOut) {
  Network net;
  SKU::add_on_hand(net.sku, jan(1), 100);
  const auto made = net.produce(jan(10), 50);
  const auto first = net.consume(jan(20), 60);
  const auto second = net.consume(jan(5), 80);
  const auto lots = net.lots();
  expect_lots(lots, {{jan(1), jan(5), 80},
                     {jan(1), jan(20), 20},
                     {jan(10), jan(20), 40},
                     {jan(10), Date::max(), 10}});
  // On-hand stock has no operation plan, so its lots refer to the receipt itself, found among the
  // in flows of the on-hand record.
  const auto receipt = HeldFlowPlan::of_receipt(net.sku->lock()->on_hand_flows->in_flows.at(0));
  EXPECT_EQ(lots[0].produce_flow, receipt);
  EXPECT_EQ(lots[0].consume_flow.flow_plan(), second);
  EXPECT_EQ(lots[1].consume_flow.flow_plan(), first);
  EXPECT_EQ(lots[2].produce_flow, made);
  EXPECT_EQ(lots[3].consume_flow.kind(), MaterialLotConsumer::Kind::None);
  // Ids are consecutive within one pegging, in the order of the lots.
  EXPECT_EQ(lots[1].id, lots[0].id + 1);
  EXPECT_EQ(lots[3].id, lots[0].id + 3);
}

// Production of the 10th cannot serve a need of the 5th. The 20 become a lot without a producer,
// and the 30 stay whole instead of shrinking to 10.
TEST(SkuLots, ConsumptionBeforeProductionIsUnproduced) {
  Network net;
  net.produce(jan(10), 30);
  const auto used = net.consume(jan(5), 20);
  const auto lots = net.lots();
  expect_lots(lots, {{Date::min(), jan(5), 20}, {jan(10), Date::max(), 30}});
  EXPECT_EQ(lots[0].produce_flow, std::nullopt);
  EXPECT_EQ(lots[0].consume_flow.flow_plan(), used);
  // Fixes the text of the marker date, which shows up wherever a lot without production is printed
  // with its date.
  EXPECT_EQ(Date::min().to_string(), "-262143-01-01");
}

// With equal production dates the smaller quantity goes first, whichever plan was attached first.
TEST(SkuLots, EqualDatesPegSmallerProductionFirst) {
  for (bool larger_first : {true, false}) {
    SCOPED_TRACE(larger_first);
    Network net(larger_first ? ".larger" : ".smaller");
    // The names fit the quantities just when larger_first is true. Otherwise thirty holds 20 and
    // twenty holds 30, which is why the last check swaps the two handles.
    const auto thirty = net.produce(jan(3), larger_first ? 30 : 20);
    const auto twenty = net.produce(jan(3), larger_first ? 20 : 30);
    net.consume(jan(4), 50);
    const auto lots = net.lots();
    expect_lots(lots, {{jan(3), jan(4), 20}, {jan(3), jan(4), 30}});
    EXPECT_EQ(lots[0].produce_flow, larger_first ? twenty : thirty);
  }
}

// Demand plans marked as root cause and those of 1e-6 give no lot. A consumption by an operation
// is treated differently: even a quantity of 0 gives a lot.
TEST(SkuLots, SkippedAndZeroConsumptions) {
  struct Case {
    const char* name;
    double quantity;
    bool root_cause;
    size_t lots;
  };
  const std::vector<Case> cases = {
      {"root cause", 5, true, 0},
      {"tiny", 1e-6, false, 0},
      {"plain", 5, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(c.name);
    const auto plan = net.demand(jan(2), c.quantity, c.root_cause);
    const auto lots = net.lots();
    ASSERT_EQ(lots.size(), c.lots);
    if (c.lots == 1) {
      EXPECT_EQ(lots[0].consume_flow.kind(), MaterialLotConsumer::Kind::DemandPlan);
      EXPECT_TRUE(same_record(lots[0].consume_flow.demand_plan(), plan));
      // Nothing was produced, so the SKU has to be found through the demand plan that consumes the
      // lot.
      EXPECT_EQ(MaterialLot::get_lot_sku(lots[0]), net.sku);
    }
  }
  Network net(".zero");
  net.consume(jan(2), 0);
  expect_lots(net.lots(), {{Date::min(), jan(2), 0}});
}

// Both plans belong to operations listed on A@L, but their flows name B@L. The SKU of the flow
// decides, not the operation.
TEST(SkuLots, FlowsOfOtherSkusAreIgnored) {
  Network net;
  net.plan_on(net.make, false, jan(1), 40, net.other);
  net.plan_on(net.use, true, jan(2), 40, net.other);
  EXPECT_TRUE(net.lots().empty());
}

TEST(SkuLots, NegativeQuantities) {
  struct Case {
    const char* name;
    bool consume;
    double quantity;
    std::string fatal;
  };
  // A tiny negative quantity is tolerated for production but not for consumption: -5e-7 passes as
  // the first and is fatal as the second. The message writes it out in decimals, without an
  // exponent.
  const std::vector<Case> cases = {
      {"production", false, -0.5, R"(InvalidQuantity("Negative production quantity: -0.5"))"},
      {"tiny production", false, -5e-7, ""},
      {"consumption", true, -5e-7,
       R"(InvalidQuantity("Negative consumption quantity: -0.0000005"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(c.name);
    // Built before the bad plan is attached, so that the check below can tell whether a failed
    // pegging left the earlier mapping in place.
    const auto before = SKU::create_peggings(net.sku);
    if (c.consume) {
      net.consume(jan(1), c.quantity);
    } else {
      net.produce(jan(1), c.quantity);
    }
    EXPECT_EQ(fatal_text_of([&] { (void)SKU::create_peggings(net.sku); }), c.fatal);
    if (!c.fatal.empty()) {
      EXPECT_EQ(net.sku->lock()->lot_mapping, before);
    }
  }
}

TEST(SkuLots, NegativeOnHandFails) {
  Network net;
  // Writes the receipt straight into the on-hand record instead of calling SKU::add_on_hand, so
  // that the pegging is what meets the -2.
  net.sku->lock()->on_hand_flows.emplace().add_on_hand(jan(1), -2);
  EXPECT_EQ(fatal_text_of([&] { (void)SKU::create_peggings(net.sku); }),
            R"(InvalidQuantity("Negative on-hand quantity: -2"))");
}

// Pegging again builds a separate mapping instead of refilling the old one, and ids go on rising
// instead of restarting. The old mapping stays readable for whoever still holds it.
TEST(SkuLots, RebuildGivesNewIdsAndReplacesMapping) {
  Network net;
  net.produce(jan(1), 5);
  const auto first = SKU::create_peggings(net.sku);
  const auto second = SKU::create_peggings(net.sku);
  EXPECT_NE(first, second);
  EXPECT_EQ(net.sku->lock()->lot_mapping, second);
  EXPECT_GT(second->lock()->lots.at(0).id, first->lock()->lots.at(0).id);
  EXPECT_EQ(MaterialLot::get_lot_sku(second->lock()->lots.at(0)), net.sku);
}

TEST(SkuLots, ResetTouchesOnlyBase) {
  Network net;
  net.produce(jan(1), 5);
  const auto mapping = SKU::create_peggings(net.sku);
  // The mapping belongs to the test's own scenario, not to "Base", so the reset must leave this 1
  // alone instead of restoring 5.
  mapping->lock()->lots.at(0).remaining_quantity = 1;
  SKU::reset_lot_remaining_quantity_for_all_skus();
  EXPECT_DOUBLE_EQ(mapping->lock()->lots.at(0).remaining_quantity, 1);
}

// With neither a production nor a consumer to follow, the lookup answers null and does not fail.
TEST(SkuLots, LotWithoutLinksHasNoSku) {
  MaterialLot lot;
  EXPECT_EQ(MaterialLot::get_lot_sku(lot), nullptr);
}

TEST(SkuLots, ErrorDebugText) {
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((LotMappingError{LotMappingError::Kind::LockError, "x"}.debug_text()),
            R"(LockError("x"))");
}

// A lot counts with its full quantity in every period it touches and is not divided among them: 5
// units held from 01-20 to 02-10 give 5 in January and 5 in February.
TEST(SkuLots, LotPeriodsSpreadOverPlanningPeriods) {
  struct Case {
    const char* name;
    Date produced;
    Date consumed;
    bool second_cost_period;
    float first;
    float second;
  };
  const Date feb1 = model_test::day(2024, 2, 1);
  const std::vector<Case> cases = {
      {"spanning", jan(20), model_test::day(2024, 2, 10), true, 5, 5},
      {"never consumed", model_test::day(2024, 2, 5), Date::max(), true, 0, 5},
      {"second cost period missing", jan(20), model_test::day(2024, 2, 10), false, 5, 0},
  };
  // P2 is listed before P1, so the result must not depend on the periods being given in date
  // order.
  ASSERT_TRUE(
      periods::replace_all_periods(
          {periods::PeriodInfo{
               .period_id = "P2", .start_date = feb1, .end_date = model_test::day(2024, 2, 29)},
           periods::PeriodInfo{.period_id = "P1", .start_date = jan(1), .end_date = jan(31)}})
          .ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(c.name);
    auto mapping = make_shared_locked<SKULotMapping>();
    mapping->lock()->lots.push_back(
        MaterialLot{.production_date = c.produced, .consumption_date = c.consumed, .quantity = 5});
    auto guard = net.sku->lock();
    // The two errors come in a fixed order: the missing mapping is reported first, and the missing
    // cost structure once a mapping is there.
    EXPECT_EQ(guard->process_lot_periods().error(), "No lot mapping found for SKU");
    guard->lot_mapping = mapping;
    EXPECT_EQ(guard->process_lot_periods().error(), "No cost structure found for SKU");
    guard->cost.emplace();
    guard->cost->add_period(jan(1), 0, 0, 0, 0);
    if (c.second_cost_period) guard->cost->add_period(feb1, 0, 0, 0, 0);
    // A leftover value that the run must overwrite, not add to. The case produced on 02-05 expects
    // 0 here.
    guard->cost->periods[0].pegged_inventory = 99;
    ASSERT_TRUE(guard->process_lot_periods().ok());
    EXPECT_FLOAT_EQ(guard->cost->periods[0].pegged_inventory, c.first);
    if (c.second_cost_period) {
      EXPECT_FLOAT_EQ(guard->cost->periods[1].pegged_inventory, c.second);
    }
  }
  // The planning periods are not part of Network and would outlive this test, so they are cleared
  // for the tests that follow.
  ASSERT_TRUE(periods::replace_all_periods({}).ok());
}

// The fifth value is the sum of the first four: 10 + 20 + 40 + 20 = 90, 10 + 0 + 20 + 20 = 50 and
// 10 + 20 + 40 + 0 = 70. The sixth is 30 for 10 units at a unit sourcing cost of 3, and 0 with the
// manufacturing consumer.
TEST(SkuLots, CostsOfOneLot) {
  struct Case {
    const char* name;
    OperationCategory consumer;
    Date cost_start;
    std::array<float, 8> expected;
  };
  const std::vector<Case> cases = {
      {"distribution to demand",
       OperationCategory::Distribution,
       jan(10),
       {10, 20, 40, 20, 90, 30, 10, 10}},
      {"manufacturing consumer",
       OperationCategory::Manufacturing,
       jan(10),
       {10, 0, 20, 20, 50, 0, 10, 0}},
      {"period before production",
       OperationCategory::Distribution,
       jan(9),
       {10, 20, 40, 0, 70, 30, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(c.name);
    net.make->lock()->category = OperationCategory::Distribution;
    net.use->lock()->category = c.consumer;
    MaterialLot lot{.production_date = jan(10), .consumption_date = jan(12), .quantity = 10};
    lot.produce_flow = net.produce(jan(10), 10);
    // The manufacturing case is consumed by a plan of the use operation, whose category then
    // matters. The other cases end in a demand plan, so there the lot does not lead to that
    // operation.
    lot.consume_flow = c.consumer == OperationCategory::Manufacturing
                           ? MaterialLotConsumer::of_flow_plan(net.consume(jan(12), 10))
                           : MaterialLotConsumer::of_demand_plan(net.demand(jan(12), 10, false));
    // Without a cost structure the first six values are 0. The last two do not depend on it and
    // already equal those expected once costs exist.
    EXPECT_EQ(SKU::calculate_all_sku_costs(net.sku, lot, jan(12), jan(10)),
              (std::array<float, 8>{0, 0, 0, 0, 0, 0, 10, c.expected[7]}));
    {
      // The block releases the SKU before the second calculation, which is given the shared handle
      // and not the locked object.
      auto guard = net.sku->lock();
      guard->cost.emplace();
      guard->cost->add_period(c.cost_start, 100, 1, 2, 4);
      guard->cost->periods[0].unit_sourcing_cost = 3;
      guard->cost->periods[0].pegged_inventory = 50;
    }
    EXPECT_EQ(SKU::calculate_all_sku_costs(net.sku, lot, jan(12), jan(10)), c.expected);
  }
}

}  // namespace
}  // namespace supply
