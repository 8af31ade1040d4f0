// Handles that keep their network: what a deleted scenario's objects reach stays as long as any
// handle of the network does, also while another thread plans in it and lets go of handles.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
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

constexpr double kStock = 10;
constexpr double kAsked = 3;

// A@L is made into B@L one for one; two demands ask for B@L. The scenario is deleted with
// nothing but the handles below kept of it, and the operation is then linked to A@L again (a
// deletion strips operations): A@L is reached only through that flow, which does not own it.
struct DeletedChain {
  NetworkHandle<SKU> upstream;
  std::vector<NetworkHandle<Demand>> demands;
  std::weak_ptr<Locked<SKU>> upstream_watch;
};

DeletedChain deleted_chain() {
  const std::string id = test_scenario("network_handle_test");
  const Shared<Scenario> scenario = Scenario::new_scenario(id, std::nullopt, "");
  DeletedChain chain;
  Shared<Operation> make;
  {
    const Shared<SKU> a = SKU::new_with_scenario("A@L", id);
    const Shared<SKU> b = SKU::new_with_scenario("B@L", id);
    make = Operation::new_with_scenario("Make", 1, 0, 0,
                                        MaterialFlowVariant::make_single(produce(1, b)),
                                        MaterialFlowVariant::make_single(consume(1, a)), {}, id);
    SKU::add_producing_operation(b, make);
    SKU::generate_top_producing_operation(b);
    for (const char* demand : {"D1", "D2"}) {
      chain.demands.emplace_back(Demand::new_with_scenario(demand, kAsked, jan(5), 10, b, id));
    }
    chain.upstream = a;
    chain.upstream_watch = a;
  }
  {
    auto locked = scenario->lock();
    Scenario::delete_scenario(*locked);
  }
  EXPECT_EQ(Scenario::fetch(id), nullptr);
  {
    auto operation = make->lock();
    EXPECT_TRUE(operation->consume_flow.is_none());
    operation->consume_flow = MaterialFlowVariant::make_single(consume(1, chain.upstream));
    operation->produce_flow =
        MaterialFlowVariant::make_single(produce(1, chain.demands.front()->lock()->sku));
  }
  add_stock(chain.upstream, jan(1), kStock);
  return chain;
}

double planned_quantity(const Shared<Demand>& demand) {
  return demand->lock()->planned_quantity();
}

TEST(NetworkHandleTest, AHandleNamesTheNetworkItsObjectWasMadeIn) {
  const std::string id = test_scenario("network_handle_test");
  const NetworkHandle<SKU> sku = SKU::new_with_scenario("A@L", id);
  ASSERT_NE(sku.network(), nullptr);
  EXPECT_EQ(sku.network(), find_network(id));
  EXPECT_EQ(sku.network()->lock.get(), sku->home());
  // Also for objects that a copy makes on the task pool's threads.
  const std::string copy = id + ".copy";
  const Shared<Scenario> target = Scenario::new_scenario(copy, std::nullopt, "");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Scenario::clone_scenario_from(*target->lock(), id).ok());
  testing::internal::GetCapturedStdout();
  const NetworkHandle<SKU> copied = SKU::fetch_with_scenario("A@L", copy);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied.network(), find_network(copy));
  // Objects made outside every network have none.
  EXPECT_EQ(NetworkHandle<SKU>(make_shared_locked<SKU>()).network(), nullptr);
  EXPECT_EQ(NetworkHandle<SKU>().network(), nullptr);
}

// A deletion leaves the scenario's products under its id, in a network of their own: what is
// made under the id from then on belongs to that network, not to the deleted one.
TEST(NetworkHandleTest, ObjectsMadeUnderADeletedIdBelongToTheNetworkNowRegistered) {
  const std::string id = test_scenario("network_handle_test");
  const Shared<Scenario> scenario = Scenario::new_scenario(id, std::nullopt, "");
  const NetworkHandle<SKU> before = SKU::create_with_scenario("A", "L", id);  // and product A
  {
    auto locked = scenario->lock();
    Scenario::delete_scenario(*locked);
  }
  const std::shared_ptr<Network> now = find_network(id);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(before.network(), now);
  const NetworkHandle<SKU> after = SKU::create_with_scenario("B", "L", id);
  EXPECT_EQ(after.network(), now);
  // Still one lock guards both, as the products left behind were made under the old one.
  EXPECT_EQ(before->home()->root(), after->home()->root());
}

TEST(NetworkHandleTest, ADeletedScenariosObjectsLiveUntilTheLastHandleOfTheirNetworkGoes) {
  DeletedChain chain = deleted_chain();
  const std::weak_ptr<Network> network = chain.upstream.network();
  ASSERT_FALSE(network.expired());
  EXPECT_NE(network.lock(), find_network(chain.upstream->lock()->scenario_id));

  chain.upstream = {};
  // The demands' handles keep the network, and with it A@L, which nothing else owns.
  EXPECT_FALSE(chain.upstream_watch.expired());
  chain.demands.pop_back();
  EXPECT_FALSE(chain.upstream_watch.expired());
  chain.demands.clear();
  EXPECT_TRUE(network.expired());
  EXPECT_TRUE(chain.upstream_watch.expired());
}

// One thread plans the deleted scenario's demands under one hold of their network; between the
// two demands the other thread lets go of the last handle of A@L, and only then is the second
// demand planned. The threads wait for each other, so this runs in this order every time.
TEST(NetworkHandleTest, LettingGoOfAHandleWhileTheNetworkIsPlannedKeepsWhatPlanningReaches) {
  DeletedChain chain = deleted_chain();
  std::atomic<int> step{0};
  const auto wait_for = [&](int wanted) {
    while (step.load() != wanted) std::this_thread::yield();
  };
  std::thread planning([&] {
    // As the binding's planning call does: the demands' handles are kept while it plans.
    const std::vector<NetworkHandle<Demand>> demands = chain.demands;
    DemandPlanner planner;
    Specification spec(2, 0);
    const NetworkHold hold(HoldMode::Exclusive, demands.front()->home());
    EXPECT_TRUE(planner.plan(demands[0], spec));
    step = 1;
    wait_for(2);
    EXPECT_TRUE(planner.plan(demands[1], spec));
  });
  std::thread letting_go([&] {
    wait_for(1);
    chain.upstream = {};
    step = 2;
  });
  letting_go.join();
  planning.join();

  for (const NetworkHandle<Demand>& demand : chain.demands) {
    EXPECT_EQ(planned_quantity(demand), kAsked);
  }
  const Shared<SKU> upstream = chain.upstream_watch.lock();
  ASSERT_NE(upstream, nullptr);
  EXPECT_EQ(available_stock(upstream, jan(30)), kStock - 2 * kAsked);
}

}  // namespace
}  // namespace supply
