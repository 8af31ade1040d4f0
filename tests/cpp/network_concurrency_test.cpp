// Planning, copies and readers of scenario networks on several threads at once: what one
// thread sees of a network another changes, and holds of two networks that cannot wait for
// each other crosswise.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "models/demand.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/scenario.h"
#include "models/sku.h"
#include "planning/demand_planner.h"
#include "planning/specification.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using namespace planning_test;
using namespace std::chrono_literals;

constexpr double kStock = 100000;
constexpr int kDemands = 1500;
constexpr int kDemandsPerLook = 25;

// Runs the bodies on threads of their own and waits for all of them. A run that has not ended
// after a generous while is taken to wait for itself: the process ends with a message, since
// its threads cannot be joined.
void run_together(const std::vector<std::function<void()>>& bodies) {
  std::vector<std::future<void>> running;
  for (const auto& body : bodies) running.push_back(std::async(std::launch::async, body));
  for (auto& one : running) {
    if (one.wait_for(300s) != std::future_status::ready) {
      ADD_FAILURE() << "threads still running after 300 s";
      std::fprintf(stderr, "threads still running after 300 s: they wait for each other\n");
      std::abort();
    }
    one.get();
  }
}

// Stock of A@L is made into B@L one for one, and each demand asks for some B@L: every unit a
// demand got was taken from A@L's stock.
void build_chain(const std::string& scenario) {
  const NetworkAccess network(scenario, NetworkUse::Add);
  const Shared<SKU> a = SKU::new_with_scenario("A@L", scenario);
  const Shared<SKU> b = SKU::new_with_scenario("B@L", scenario);
  add_stock(a, jan(1), kStock);
  const Shared<Operation> make =
      Operation::new_with_scenario("Make", 1, 0, 0, MaterialFlowVariant::make_single(produce(1, b)),
                                   MaterialFlowVariant::make_single(consume(1, a)), {}, scenario);
  SKU::add_producing_operation(b, make);
  SKU::generate_top_producing_operation(b);
  for (int i = 0; i < kDemands; ++i) {
    std::string id = "D";
    id += std::to_string(i);
    (void)Demand::new_with_scenario(id, 3 + i % 5, jan(5 + i % 20), 10, b, scenario);
  }
}

// Plans the demands in turn, calling `pause` before every `every`-th one: the tests wait
// there for the other thread, so the two interleave however fast planning is.
void plan_every_demand(const std::string& scenario, size_t every,
                       const std::function<void()>& pause) {
  DemandPlanner planner;
  Specification spec(2, 0);
  size_t planned = 0;
  for (const Shared<Demand>& demand : Demand::get_all_demands_with_scenario(scenario)) {
    if (planned++ % every == 0) pause();
    EXPECT_TRUE(planner.plan(demand, spec));
  }
}

// What A@L has left plus what the demands got: the stock as long as no demand is half planned.
double stock_accounted_for(const std::string& scenario) {
  const NetworkAccess network(scenario, NetworkUse::Read);
  double total = 0;
  for (const auto& [date, change] :
       SKU::fetch_with_scenario("A@L", scenario)->lock()->inventory_profile.profile()) {
    total += change;
  }
  for (const Shared<Demand>& demand : Demand::get_all_demands_with_scenario(scenario)) {
    total += demand->lock()->planned_quantity();
  }
  return total;
}

double planned_in(const std::string& scenario) {
  const NetworkAccess network(scenario, NetworkUse::Read);
  double total = 0;
  for (const Shared<Demand>& demand : Demand::get_all_demands_with_scenario(scenario)) {
    total += demand->lock()->planned_quantity();
  }
  return total;
}

TEST(NetworkConcurrencyTest, AReaderNeverSeesADemandHalfPlanned) {
  const std::string scenario = test_scenario("network_concurrency_test");
  build_chain(scenario);
  std::atomic<bool> planning{true};
  std::atomic<int> looks{0};
  int consistent = 0;
  run_together({[&] {
                  plan_every_demand(scenario, kDemandsPerLook, [&] {
                    const int seen = looks.load();
                    while (looks.load() == seen) std::this_thread::yield();
                  });
                  planning = false;
                },
                [&] {
                  while (planning) {
                    if (stock_accounted_for(scenario) == kStock) ++consistent;
                    ++looks;
                  }
                }});
  EXPECT_GE(looks.load(), kDemands / kDemandsPerLook);
  EXPECT_EQ(consistent, looks.load());
  EXPECT_GT(planned_in(scenario), 0);
  EXPECT_EQ(stock_accounted_for(scenario), kStock);
}

// Each copy is made between two demands: what the copy's demands got was taken from the
// copy's stock.
TEST(NetworkConcurrencyTest, CopiesMadeWhilePlanningRunsEachHoldAWholeState) {
  const std::string source = test_scenario("network_concurrency_test");
  (void)Scenario::new_scenario(source, std::nullopt, "");
  build_chain(source);
  constexpr size_t kMostCopies = 40;
  std::vector<std::string> copies;
  constexpr size_t kDemandsPerCopy = kDemands / kMostCopies + 1;
  std::atomic<bool> planning{true};
  std::atomic<size_t> made{0};
  const std::string printed = capture_stdout([&] {
    run_together({[&] {
                    plan_every_demand(source, kDemandsPerCopy, [&] {
                      const size_t seen = made.load();
                      while (made.load() == seen && seen < kMostCopies) std::this_thread::yield();
                    });
                    planning = false;
                  },
                  [&] {
                    while (planning && copies.size() < kMostCopies) {
                      copies.push_back(source + ".copy" + std::to_string(copies.size()));
                      (void)Scenario::new_scenario(copies.back(), source, "copied while planning");
                      ++made;
                    }
                  }});
  });
  EXPECT_FALSE(printed.empty());
  EXPECT_EQ(copies.size(), kMostCopies);
  for (const std::string& copy : copies) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(stock_accounted_for(copy), kStock);
  }
  EXPECT_EQ(stock_accounted_for(source), kStock);
}

// Each copy holds its source for reading and its target for writing, taken together: copies
// in opposite directions at once would otherwise each hold one network and wait for the other.
TEST(NetworkConcurrencyTest, CopiesInOppositeDirectionsAtOnceAllFinish) {
  const std::string first = test_scenario("network_concurrency_test") + ".first";
  const std::string second = test_scenario("network_concurrency_test") + ".second";
  const Shared<Scenario> first_scenario = Scenario::new_scenario(first, std::nullopt, "");
  const Shared<Scenario> second_scenario = Scenario::new_scenario(second, std::nullopt, "");
  build_chain(first);
  build_chain(second);
  constexpr int kRounds = 8;
  const auto copy_into = [](const Shared<Scenario>& target, const std::string& source) {
    for (int round = 0; round < kRounds; ++round) {
      auto locked = target->lock();
      ASSERT_TRUE(Scenario::clone_scenario_from(*locked, source));
    }
  };
  (void)capture_stdout([&] {
    run_together(
        {[&] { copy_into(second_scenario, first); }, [&] { copy_into(first_scenario, second); }});
  });
  // Copies into a scenario that holds the same objects keep them: nothing was planned.
  EXPECT_EQ(stock_accounted_for(first), kStock);
  EXPECT_EQ(stock_accounted_for(second), kStock);
}

}  // namespace
}  // namespace supply
