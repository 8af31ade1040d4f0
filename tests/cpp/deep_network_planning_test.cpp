// Planning up chains thousands of levels deep: the levels past the first few run on a large
// stack, every kind of level plans up to the depth limit, and a deeper chain is refused with
// NetworkTooDeep and leaves the network as it was before the demand. What the large stack
// changes is undone with the rest when planning fails.

#include <string>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/network_depth.h"
#include "deep_chain.h"
#include "models/demand.h"
#include "models/simultaneous_flow.h"
#include "planning/demand_planner.h"
#include "planning/specification.h"
#include "planning/upstream_ask.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;
using deep_chain::LevelKind;

std::string scenario() {
  return test_scenario("deep_network_planning_test");
}

Shared<Demand> bottom_demand(const deep_chain::Chain& chain, const std::string& id) {
  return Demand::new_with_scenario(id, 10, jan(10), 0, chain.bottom(), scenario());
}

size_t plans_on(const deep_chain::Chain& chain) {
  size_t plans = 0;
  for (const Shared<Operation>& producer : chain.producers) {
    plans += producer->lock()->operation_plans.size();
  }
  return plans;
}

class EveryLevelKind : public testing::TestWithParam<LevelKind> {};

TEST_P(EveryLevelKind, PlansAChainAsDeepAsTheLimit) {
  // A process appends the proposals of everything above it at each level, so its planning time
  // grows with the square of the depth: its chain stays shorter, still far past the caller's
  // stack.
  const size_t levels = GetParam() == LevelKind::MultiStep ? 2000 : kMaxNetworkDepth;
  const deep_chain::Chain chain = deep_chain::build(scenario(), levels, GetParam());
  add_stock(chain.top(), jan(1), 100);
  const Shared<Demand> demand = bottom_demand(chain, "D");
  Specification spec(2, 0);
  DemandPlanner planner;
  ASSERT_TRUE(planner.plan(demand, spec));
  EXPECT_EQ(demand->lock()->planned_quantity(), 10);
  EXPECT_EQ(available_stock(chain.top(), jan(10)), 90);
  EXPECT_EQ(plans_on(chain), levels - 1);
  EXPECT_EQ(spec.upstream_levels, 0u);
  EXPECT_FALSE(spec.too_deep);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryLevelKind,
                         testing::Values(LevelKind::Basic, LevelKind::Alternate,
                                         LevelKind::MultiStep),
                         [](const testing::TestParamInfo<LevelKind>& kind) {
                           switch (kind.param) {
                             case LevelKind::Basic:
                               return "basic";
                             case LevelKind::Alternate:
                               return "alternate";
                             case LevelKind::MultiStep:
                               return "multi_step";
                           }
                           return "unknown";
                         });

TEST(DeepNetworkPlanning, RefusesAChainOneLevelDeeperAndLeavesTheNetworkAsItWas) {
  const deep_chain::Chain chain = deep_chain::build(scenario(), kMaxNetworkDepth + 1);
  add_stock(chain.top(), jan(1), 100);
  // Taken while the attempt climbs, and given back when it is refused.
  const Shared<SKU>& middle = chain.skus[kMaxNetworkDepth / 2];
  add_stock(middle, jan(1), 4);
  const Shared<Demand> demand = bottom_demand(chain, "D");
  Specification spec(2, 0);
  DemandPlanner planner;
  try {
    (void)planner.plan(demand, spec);
    FAIL() << "no NetworkTooDeep";
  } catch (const NetworkTooDeep& error) {
    EXPECT_STREQ(error.what(),
                 "Demand 'D' cannot be planned: the supply chain upstream of SKU 'S0@L' is more "
                 "than 10000 levels deep");
  }
  EXPECT_TRUE(demand->lock()->demand_plans.empty());
  EXPECT_EQ(plans_on(chain), 0u);
  EXPECT_EQ(profile_of(middle), (std::map<Date, double>{{jan(1), 4}}));
  EXPECT_EQ(profile_of(chain.top()), (std::map<Date, double>{{jan(1), 100}}));
  EXPECT_EQ(spec.upstream_levels, 0u);
  EXPECT_FALSE(spec.too_deep);
}

TEST(DeepNetworkPlanning, UndoesTheEarlierAttemptsOfTheDemandTooDeepToPlan) {
  const deep_chain::Chain chain = deep_chain::build(scenario(), 20000);
  add_stock(chain.bottom(), jan(1), 3);
  // The first attempt finds no capacity on jan 10 and keeps the 3 in stock; the second, a
  // day late, climbs the chain.
  const Shared<Resource> line = Resource::from_name_with_scenario("Line", scenario());
  line->lock()->set_capacity(jan(11), 100);
  chain.producers.front()->lock()->resource_flow =
      ResourceFlowVariant::make_single(model_test::make_load(1, line));
  const Shared<Demand> demand =
      Demand::new_with_scenario("D", 10, jan(10), 5, chain.bottom(), scenario());
  Specification spec(2, 0);
  DemandPlanner planner;
  EXPECT_THROW((void)planner.plan(demand, spec), NetworkTooDeep);
  EXPECT_TRUE(demand->lock()->demand_plans.empty());
  EXPECT_TRUE(chain.bottom()->lock()->demand_plans.empty());
  EXPECT_EQ(available_stock(chain.bottom(), jan(10)), 3);
  EXPECT_EQ(buckets_of(line), (std::map<Date, double>{{jan(11), 100}}));
  EXPECT_EQ(plans_on(chain), 0u);
}

// A fatal error far up the chain, after a branch on the large stack has taken stock: the
// demand is undone, that stock included.
TEST(DeepNetworkPlanning, AFatalErrorOnTheLargeStackUndoesWhatWasTakenThere) {
  const size_t level = planner::kLevelsOnCallerStack + 10;
  const deep_chain::Chain chain = deep_chain::build(scenario(), level + 10);
  add_stock(chain.top(), jan(1), 100);
  const Shared<SKU> side = SKU::new_with_scenario("Side@L", scenario());
  add_stock(side, jan(1), 50);
  // The operation of `level` takes Side first, then the SKU above it, which cannot be planned.
  chain.producers[level]->lock()->consume_flow = MaterialFlowVariant::make_simultaneous(
      SimultaneousFlow::create({consume(1, side), consume(1, chain.skus[level + 1])}));
  chain.skus[level + 1]->lock()->replenishment_driver.reset();
  const Shared<Demand> demand = bottom_demand(chain, "D");
  Specification spec(2, 0);
  DemandPlanner planner;
  EXPECT_EQ(model_test::fatal_text_of([&] { (void)planner.plan(demand, spec); }),
            "Replenishment driver should be set for SKU S" + std::to_string(level + 1) + "@L");
  EXPECT_EQ(available_stock(side, jan(10)), 50);
  EXPECT_EQ(profile_of(side), (std::map<Date, double>{{jan(1), 50}}));
  EXPECT_TRUE(demand->lock()->demand_plans.empty());
  EXPECT_EQ(plans_on(chain), 0u);
  EXPECT_EQ(spec.upstream_levels, 0u);
}

TEST(DeepNetworkPlanning, ADemandListEndsAtTheDemandTooDeepToPlan) {
  const deep_chain::Chain chain = deep_chain::build(scenario(), 20000);
  add_stock(chain.skus[3], jan(1), 100);
  const Shared<Demand> first = bottom_demand(chain, "D1");
  const Shared<Demand> deep =
      Demand::new_with_scenario("D2", 200, jan(10), 0, chain.bottom(), scenario());
  const Shared<Demand> last = bottom_demand(chain, "D3");
  Specification spec(2, 0);
  DemandPlanner planner;
  EXPECT_THROW(planner.plan_demand_list({first, deep, last}, spec), NetworkTooDeep);
  EXPECT_EQ(first->lock()->planned_quantity(), 10);
  EXPECT_TRUE(deep->lock()->demand_plans.empty());
  EXPECT_TRUE(last->lock()->demand_plans.empty());
  EXPECT_EQ(available_stock(chain.skus[3], jan(10)), 90);
}

// The trace of a chain that passes onto the large stack: every level's lines in order, each
// level indented one step more than the one below.
TEST(DeepNetworkPlanning, TracesEveryLevelAcrossTheLargeStack) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const size_t levels = planner::kLevelsOnCallerStack + 16;
  const deep_chain::Chain chain = deep_chain::build(scenario(), levels);
  add_stock(chain.top(), jan(1), 100);
  const Shared<Demand> demand = bottom_demand(chain, "D");
  Specification spec(2, 1);
  DemandPlanner planner;
  const std::string out = capture_stdout([&] { ASSERT_TRUE(planner.plan(demand, spec)); });
  size_t at = 0;
  for (size_t i = 0; i < levels; ++i) {
    const std::string line =
        std::string(2 + 4 * i, ' ') + "Material required from: S" + std::to_string(i) +
        "@L : 10 on 2024-01-10 available: " + (i + 1 == levels ? "100" : "0") + "\n";
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << "level " << i;
  }
  for (size_t i = levels; i-- > 0;) {
    const std::string line =
        std::string(2 + 4 * i, ' ') + "Material Promised by S" + std::to_string(i) + "@L is 10\n";
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << "level " << i;
  }
}

}  // namespace
}  // namespace supply
