// Planning from several threads at once through a cyclic network: X@L is made from Y@L and
// Y@L from X@L. An ask entering the cycle at X meets the producers in the reverse order of an
// ask entering at Y, so every ask must finish whatever the interleaving (and ThreadSanitizer
// must find no lock taken in both orders). Each ask holds the network, as planning a demand
// does.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/network_hold.h"

#include "planning/basic_sku_planning_service.h"
#include "planning/motivator.h"
#include "planning/specification.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using namespace planning_test;

struct Cycle {
  std::string scenario;
  Shared<SKU> x;
  Shared<SKU> y;
};

// `producers` operations make each SKU of the other; with more than one, the SKU's top
// producer is their alternate group.
Cycle make_cycle(const std::string& scenario, int producers) {
  Cycle cycle{scenario, SKU::new_with_scenario("X@L", scenario),
              SKU::new_with_scenario("Y@L", scenario)};
  const auto link = [&](const Shared<SKU>& made, const Shared<SKU>& used, const std::string& name) {
    for (int index = 1; index <= producers; ++index) {
      SKU::add_producing_operation(
          made, Operation::new_with_scenario(name + std::to_string(index), 0, 0, 0,
                                             MaterialFlowVariant::make_single(produce(1, made)),
                                             MaterialFlowVariant::make_single(consume(1, used)), {},
                                             scenario));
    }
    SKU::generate_top_producing_operation(made);
  };
  link(cycle.x, cycle.y, "MakeX");
  link(cycle.y, cycle.x, "MakeY");
  add_stock(cycle.x, jan(1), 3);
  add_stock(cycle.y, jan(1), 4);
  return cycle;
}

// Asks the SKU for 10 on 2024-01-10 again and again, each time giving back what was taken.
void ask_repeatedly(const Shared<SKU>& sku, int times) {
  for (int round = 0; round < times; ++round) {
    const NetworkHold hold(HoldMode::Exclusive, sku->home());
    Specification spec(2, 0);
    ProposalStack stack;
    (void)BasicSKUPlanningService(sku).ask(jan(10), stack, spec, Motivator::sku(sku), 10);
    stack.reset_all();
  }
}

TEST(ConcurrentCyclicPlanning, AsksEnteringAtEitherEndAllFinish) {
  struct Case {
    const char* name;
    int producers;
  };
  for (const Case& c : {Case{"operations", 1}, Case{"alternate groups", 2}}) {
    SCOPED_TRACE(c.name);
    const Cycle cycle =
        make_cycle(test_scenario("concurrent_cyclic_planning_test") + "." + c.name, c.producers);
    {
      // Alone, an ask at X gets X's 3 and then Y's 4 through the producers; and the reverse.
      Specification spec(2, 0);
      ProposalStack stack;
      EXPECT_EQ(
          BasicSKUPlanningService(cycle.x).ask(jan(10), stack, spec, Motivator::sku(cycle.x), 10),
          7);
      stack.reset_all();
    }
    constexpr int kThreadsPerEnd = 2;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreadsPerEnd; ++index) {
      threads.emplace_back(ask_repeatedly, cycle.x, kRounds);
      threads.emplace_back(ask_repeatedly, cycle.y, kRounds);
    }
    for (std::thread& thread : threads) thread.join();
    // Every ask gave back what it took; the day asked for keeps an entry of 0.
    EXPECT_EQ(profile_of(cycle.x), (std::map<Date, double>{{jan(1), 3}, {jan(10), 0}}));
    EXPECT_EQ(profile_of(cycle.y), (std::map<Date, double>{{jan(1), 4}, {jan(10), 0}}));
  }
}

}  // namespace
}  // namespace supply
