// Resetting "Base": stock, operation plans, capacity use and demand plans go; every object and
// the records that the reset keeps (on-hand receipts, SKU demand-plan lists, plans a caller
// holds) stay; other scenarios are untouched. "Base" is emptied before each test.

#include "utilities/common.h"

#include <gtest/gtest.h>

#include "models/demand.h"
#include "models/scenario.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using namespace planning_test;

// FG made from COMP on a line, with 100 COMP on hand and one played run taking 30 of it, and a
// planned demand on FG.
struct PlayedNetwork {
  explicit PlayedNetwork(std::string_view scenario)
      : fg(SKU::new_with_scenario("FG@S", scenario)),
        comp(SKU::new_with_scenario("COMP@S", scenario)),
        line(Resource::from_name_with_scenario("Line", scenario)),
        make(Operation::new_with_scenario(
            "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, fg)),
            MaterialFlowVariant::make_single(consume(1, comp)),
            ResourceFlowVariant::make_single(make_load(1, line)), scenario)),
        demand(Demand::new_with_scenario("D", 30, jan(5), 0, fg, scenario)) {
    line->lock()->set_capacity_with_line_utilization(jan(1), 8, 0.5);
    SKU::add_on_hand(comp, jan(1), 100);
    plan = make->lock()->create_operation_plan_and_play(jan(5), jan(5), 30, true);
    line->lock()->capacities.begin()->second.available_capacity = 3;
    const DemandPlan demand_plan = Demand::add_demand_plan(demand, 30, jan(5), false);
    fg->lock()->demand_plans.push_back(demand_plan);
  }

  Shared<SKU> fg, comp;
  Shared<Resource> line;
  Shared<Operation> make;
  Shared<Demand> demand;
  Shared<OperationPlan> plan;
};

TEST(NetworkResetTest, EmptiesStockPlansAndCapacityUseOfBaseAndKeepsTheRest) {
  const PlayedNetwork base(kBaseScenario);
  const PlayedNetwork other("Other");
  ASSERT_EQ(available_stock(base.comp, jan(1)), 70);

  common::reset_network_elements();

  for (const Date date : {jan(1), jan(5), jan(31)}) {
    EXPECT_EQ(available_stock(base.comp, date), 0) << date.to_string();
    EXPECT_EQ(available_stock(base.fg, date), 0) << date.to_string();
  }
  EXPECT_TRUE(profile_of(base.comp).empty());
  EXPECT_TRUE(profile_of(base.fg).empty());
  {
    // The on-hand receipt is still recorded, though its stock is gone.
    const auto comp = base.comp->lock();
    ASSERT_TRUE(comp->on_hand_flows.has_value());
    ASSERT_EQ(comp->on_hand_flows->in_flows.size(), 1u);
    EXPECT_EQ(comp->on_hand_flows->in_flows[0].quantity, 100);
  }
  EXPECT_TRUE(base.make->lock()->operation_plans.empty());
  // The held plan is released from the list, not unplanned or taken apart.
  const PlanView held = view_of(base.plan);
  EXPECT_EQ(held, (PlanView{jan(5), jan(5), 30, {{jan(5), 30}}, {{jan(5), 30}}, {{jan(5), 30}}}));
  EXPECT_EQ(base.plan->lock()->operation.lock(), base.make);
  {
    const auto line = base.line->lock();
    ASSERT_EQ(line->capacities.size(), 1u);
    const auto& [start, bucket] = *line->capacities.begin();
    EXPECT_EQ(start, jan(1));
    EXPECT_EQ(bucket.available_capacity, 8);
    EXPECT_EQ(bucket.original_capacity, 8);
    EXPECT_EQ(line->capacities.line_utilization(line->capacities.begin()), 0.5);
  }
  EXPECT_TRUE(base.demand->lock()->demand_plans.empty());
  EXPECT_EQ(base.fg->lock()->demand_plans.size(), 1u);  // the SKU's own list stays
  // Every object is still registered.
  EXPECT_EQ(SKU::fetch_with_scenario("FG@S", kBaseScenario), base.fg);
  EXPECT_EQ(Operation::fetch_with_scenario("Make", kBaseScenario), base.make);
  EXPECT_EQ(Resource::fetch_with_scenario("Line", kBaseScenario), base.line);
  EXPECT_EQ(Demand::get_all_demands_with_scenario(kBaseScenario).size(), 1u);

  // Another scenario keeps everything.
  EXPECT_EQ(profile_of(other.comp), (std::map<Date, double>{{jan(1), 100}, {jan(5), -30}}));
  EXPECT_EQ(profile_of(other.fg), (std::map<Date, double>{{jan(5), 30}}));
  EXPECT_EQ(other.make->lock()->operation_plans.size(), 1u);
  EXPECT_EQ(buckets_of(other.line), (std::map<Date, double>{{jan(1), 3}}));
  EXPECT_EQ(other.demand->lock()->demand_plans.size(), 1u);
}

TEST(NetworkResetTest, PlansDroppedByTheResetAreFreed) {
  std::weak_ptr<Locked<OperationPlan>> dropped;
  {
    PlayedNetwork base(kBaseScenario);
    dropped = base.plan;
    ASSERT_FALSE(base.plan->lock()->in_flows().empty());
    base.plan.reset();
  }
  ASSERT_FALSE(dropped.expired());  // the operation still lists it
  common::reset_network_elements();
  // The plan holds its flow plans and nothing of them holds the plan: it goes with its list.
  EXPECT_TRUE(dropped.expired());
}

TEST(NetworkResetTest, AnEmptyBaseIsLeftAsItIs) {
  common::reset_network_elements();
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(kBaseScenario).empty());
  EXPECT_TRUE(Operation::get_all_operations_with_scenario(kBaseScenario).empty());
  EXPECT_TRUE(Resource::get_all_resources_with_scenario(kBaseScenario).empty());
  EXPECT_TRUE(Demand::get_all_demands_with_scenario(kBaseScenario).empty());
}

}  // namespace
}  // namespace supply
