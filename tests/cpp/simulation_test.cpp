// The stochastic simulation on "Base" with zero-variance inputs, so every figure is exact: the
// day loop (window, undo of later plans, due-today stock check), the measurement window,
// re-checking running plans (stretching, infeasible plans given back once, failed draws), the
// reset, and the policy search with its averages. Objects carry per-test names, since "Base"
// is shared by the whole process.

#include "utilities/simulation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lot_test_network.h"
#include "model_test_support.h"
#include "models/demand.h"
#include "models/inventory_profile.h"
#include "models/operation_plan.h"
#include "models/scenario.h"
#include "models/sku.h"
#include "planning/specification.h"

namespace supply {
namespace {

using lot_test::LotNetwork;
using model_test::as_map;
using model_test::jan;

std::string prefix() {
  return model_test::test_scenario("simulation_test") + ".";
}

// W, bought from nowhere, with 5 on hand; demands of 4 on 01-02, 01-03 and 01-04 that may not
// be late.
struct StoreNetwork {
  StoreNetwork() : net(std::string(kBaseScenario)), w(net.sku(prefix() + "W", "Store")) {
    SKU::add_on_hand(w, jan(1), 5);
    for (unsigned d = 2; d <= 4; ++d) {
      demands.push_back(Demand::new_with_scenario(prefix() + "D" + std::to_string(d), 4, jan(d), 0,
                                                  w, kBaseScenario));
    }
  }
  double planned(size_t i) const { return demands[i]->lock()->planned_quantity(); }

  LotNetwork net;
  Shared<SKU> w;
  std::vector<Shared<Demand>> demands;
};

void expect_metrics(const std::vector<SimulationMetrics>& results,
                    const std::vector<std::pair<float, float>>& expected) {
  ASSERT_EQ(results.size(), expected.size());
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].fill_rate, expected[i].first);
    EXPECT_EQ(results[i].requested_quantity, expected[i].second);
    EXPECT_EQ(results[i].lost_sales_cost, 0.0f);
    EXPECT_EQ(results[i].inventory_holding_cost, 0.0f);
  }
}

TEST(Simulation, DayByDayReplayAndItsMeasurement) {
  // 01-01 plans D1 and part of D2 and gives them back; 01-02 keeps D1; 01-03 plans the last
  // unit for D2, which then leaves the stock at exactly 0 and so loses its plan; 01-04 does
  // the same to D3; 01-05 is the last day. Only D1 and D2 are due within the horizon from the
  // start.
  StoreNetwork store;
  Simulation simulation = Simulation::create(jan(1), jan(1), jan(6), 2);
  Specification spec(2, 0);
  simulation.run(store.demands, spec, {store.w});
  expect_metrics(simulation.results(), {{4, 8}});
  EXPECT_EQ(store.planned(0), 4);
  EXPECT_EQ(store.planned(1), 0);
  EXPECT_EQ(store.planned(2), 0);
  EXPECT_EQ(simulation.current_date(), jan(5));
  EXPECT_EQ(spec.earliest_date, jan(5));
  EXPECT_TRUE(simulation.levels_initialised());
  for (const auto& demand : store.demands) EXPECT_TRUE(demand->lock()->distribution_enabled);
  // A second run replays no day, and adds the totals again.
  simulation.run(store.demands, spec, {store.w});
  expect_metrics(simulation.results(), {{8, 16}});
}

TEST(Simulation, NothingToSimulateStillMeasures) {
  StoreNetwork store;
  Simulation simulation = Simulation::create(jan(1), jan(6), jan(6), 2);
  Specification spec(2, 0);
  simulation.run(store.demands, spec, {store.w});
  expect_metrics(simulation.results(), {{0, 8}});
  EXPECT_EQ(simulation.current_date(), jan(6));
}

TEST(Simulation, ZeroHorizonPlansEachDayAlone) {
  StoreNetwork store;
  Simulation simulation = Simulation::create(jan(1), jan(1), jan(6), 0);
  Specification spec(2, 0);
  simulation.run(store.demands, spec, {store.w});
  // Nothing is due on the start day itself.
  expect_metrics(simulation.results(), {{0, 0}});
  EXPECT_EQ(store.planned(0), 4);
}

TEST(Simulation, EmptySkuListChecksNoDemandDueToday) {
  StoreNetwork store;
  Simulation simulation = Simulation::create(jan(1), jan(1), jan(6), 2);
  Specification spec(2, 0);
  simulation.run(store.demands, spec, {});
  // D2 keeps the unit that left the stock at exactly 0.
  expect_metrics(simulation.results(), {{5, 8}});
}

// Make (lead time 1) turns RM (10 on hand) into FG; a run of `quantity` starts on 01-02 and
// ends on `end`. The lead time is drawn from `lead_time`.
struct RunningPlan {
  RunningPlan(double quantity, DistributionType lead_time, Date end = jan(3))
      : net(std::string(kBaseScenario)),
        fg(net.sku(prefix() + "FG", "Plant")),
        rm(net.sku(prefix() + "RM", "Plant")),
        make(net.operation(prefix() + "Make", fg, {{rm, 1.0}}, 1)) {
    make->lock()->distribution =
        OperationDistribution{.lead_time = StochasticProperty{.distribution = lead_time}};
    SKU::add_on_hand(rm, jan(1), 10);
    plan = net.run(make, jan(2), end, quantity);
  }
  // Days 01-02 .. from `until` - 1, with no demands.
  void simulate(Date until) {
    Simulation simulation = Simulation::create(jan(2), jan(2), until, 0);
    Specification spec(2, 0);
    simulation.run({}, spec, {fg});
  }
  double total(const Shared<SKU>& sku, Date date) const {
    return sku->lock()->inventory_profile.running_total(date);
  }

  LotNetwork net;
  Shared<SKU> fg, rm;
  Shared<Operation> make;
  Shared<OperationPlan> plan;
};

TEST(Simulation, LongerDrawnLeadTimeStretchesRunningPlans) {
  RunningPlan running(4, Normal{.mean = 3, .std_dev = 0});
  running.simulate(jan(4));
  EXPECT_EQ(running.plan->lock()->end_date, jan(5));
  EXPECT_EQ(running.total(running.fg, jan(4)), 0);
  EXPECT_EQ(running.total(running.fg, jan(5)), 4);
  EXPECT_EQ(running.total(running.rm, jan(2)), 6);
  EXPECT_EQ(running.make->lock()->operation_plans.size(), 1u);
}

TEST(Simulation, InfeasiblePlanIsGivenBackOnce) {
  // 20 needed from 10 on hand: unbooked on 01-02 and left in the list. On 01-03 it is running
  // and, unbooked, would pass the check and be stretched: it must not be unbooked again.
  RunningPlan running(20, Normal{.mean = 3, .std_dev = 0}, jan(4));
  running.simulate(jan(5));
  EXPECT_EQ(running.make->lock()->operation_plans.size(), 1u);
  for (Date d = jan(1); d <= jan(6); d = d.add_days(1)) {
    SCOPED_TRACE(d.to_string());
    EXPECT_EQ(running.total(running.fg, d), 0);
    EXPECT_EQ(running.total(running.rm, d), 10);
  }
}

TEST(Simulation, FailedDrawKeepsTheLeadTime) {
  RunningPlan running(4, Uniform{.min = 2, .max = 2});
  running.simulate(jan(4));
  EXPECT_EQ(running.plan->lock()->end_date, jan(3));
  EXPECT_EQ(running.total(running.fg, jan(3)), 4);
}

TEST(Simulation, ResetEmptiesBaseAndStocksTheMostUpstream) {
  RunningPlan running(4, Normal{.mean = 1, .std_dev = 0});
  running.fg->lock()->inventory_profile.add_inventory(jan(5), -9);
  Simulation simulation = Simulation::create(jan(2), jan(4), jan(9), 0);
  simulation.initialize();
  ASSERT_TRUE(running.rm->lock()->most_upstream);
  ASSERT_FALSE(running.fg->lock()->most_upstream);
  std::string out;
  if (model_test::trace_logger()) {
    out = model_test::capture_stdout([&] { simulation.reset({running.fg, running.rm}); });
    EXPECT_NE(out.find("Resetting simulation\nSimulation current: 2024-01-04\nShortage date found "
                       "for sku: " +
                       prefix() + "FG@Plant at 2024-01-05 for -5 units\nInventory Profile for " +
                       prefix() + "FG@Plant\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Inventory was negative while resetting simulation\n"), std::string::npos);
  } else {
    simulation.reset({running.fg, running.rm});
  }
  EXPECT_EQ(simulation.current_date(), jan(2));
  EXPECT_TRUE(running.fg->lock()->inventory_profile.profile().empty());
  EXPECT_EQ(as_map(running.rm->lock()->inventory_profile.profile()),
            (std::map<Date, double>{{jan(2), 100000000.0}}));
  EXPECT_TRUE(running.make->lock()->operation_plans.empty());
  EXPECT_TRUE(simulation.results().empty());
}

TEST(Simulation, PolicySearchAveragesEachPolicysOwnReplications) {
  StoreNetwork store;
  Simulation simulation = Simulation::create(jan(1), jan(1), jan(6), 2);
  const std::string name = prefix() + "W@Store";
  simulation.add_sku_replenishment_policy(name, 1, 2);
  simulation.add_sku_replenishment_policies(name, {{5, 50}, {0, 10}});
  // A run before the search leaves totals at index 0; the first policy does not count them.
  Specification spec(2, 0);
  simulation.run(store.demands, spec, {store.w});
  simulation.invoke_with_sku_policies(name, store.demands);
  // Policy 1: the first replication continues where the run left "Base" (4 of 8); the nine
  // after it start from a reset, where W holds 100000000: (4 + 9 x 8) / 10. Policy 2: all
  // ten from a reset.
  expect_metrics(simulation.results(), {{7.6f, 8}, {8, 8}});
  EXPECT_EQ(simulation.policy_index(), 2);
  const ReplenishmentDriver driver = *store.w->lock()->replenishment_driver;
  EXPECT_EQ(driver.replenishment_policy, ReplenishmentPolicy::MinMax);
  EXPECT_EQ(driver.fixed_order_quantity, 0);
  EXPECT_EQ(driver.min_threshold, 0);
  EXPECT_EQ(driver.max_order_quantity, 10);
  EXPECT_EQ(simulation.current_date(), jan(1));
}

TEST(Simulation, PolicySearchWithoutPoliciesChangesNothing) {
  StoreNetwork store;
  Simulation simulation = Simulation::create(jan(1), jan(1), jan(6), 2);
  simulation.add_sku_replenishment_policy(prefix() + "Other", 1, 2);
  simulation.invoke_with_sku_policies(prefix() + "W@Store", store.demands);
  EXPECT_TRUE(simulation.results().empty());
  EXPECT_EQ(simulation.policy_index(), 0);
  EXPECT_EQ(store.planned(0), -0.0);
  EXPECT_EQ(simulation.sku_replenishment_policies().at(prefix() + "Other").size(), 1u);
}

}  // namespace
}  // namespace supply
