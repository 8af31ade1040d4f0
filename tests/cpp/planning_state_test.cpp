// A planner's state: the context reaches its buffers and scratch (or the thread's without one);
// proposal stacks and scratch lists come back to it, not to the planning thread, and plans are
// made in the network held for the demand; a demand planned
// inside another demand's context plans in its own planner's state and leaves the outer one as
// it was.

#include "planning/planning_state.h"

#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/network_hold.h"
#include "core/scratch_arena.h"
#include "models/alternate_operation.h"
#include "models/demand.h"
#include "models/multi_step_process.h"
#include "planning/basic_operation_planning_service.h"
#include "planning/chosen_service.h"
#include "planning/demand_planner.h"
#include "planning/plan_proposal.h"
#include "planning/specification.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using namespace planning_test;

std::string scenario() {
  return test_scenario("planning_state_test");
}

// A proposal that names nothing: stacks only list it.
Proposal listed_only() {
  return Proposal{.value = Proposal::SKU{.date = jan(1), .quantity = 1, .sku = nullptr}};
}

// "FG" made on a line with a weekly bucket of 100, 5 in stock.
struct MadeNetwork {
  explicit MadeNetwork(const std::string& id)
      : scenario(id),
        fg(SKU::new_with_scenario("FG@DC", id)),
        make(add_make_producer(fg, id, 2, 0, {{jan(1), 100}, {jan(8), 100}})) {
    add_stock(fg, jan(1), 5);
  }

  Shared<Demand> demand(const std::string& id, double quantity) const {
    return Demand::new_with_scenario(id, quantity, jan(10), 0, fg, scenario);
  }

  std::string scenario;
  Shared<SKU> fg;
  Shared<Operation> make;
};

TEST(PlanningStateTest, TheContextReachesTheStateOrElseTheThreads) {
  PlanningState state;
  for (const bool with_state : {true, false}) {
    SCOPED_TRACE(with_state ? "with a state" : "without");
    Specification spec(2, 0);
    if (with_state) spec.state = &state;
    EXPECT_EQ(spec.proposal_spares(), with_state ? state.proposal_spares() : nullptr);
    EXPECT_EQ(&spec.scratch(), with_state ? &state.scratch() : &ScratchArena::of_this_thread());
  }
}

TEST(PlanningStateTest, StacksGiveTheirBuffersBackToTheStateRatherThanToTheThread) {
  // On a thread of its own, so that its spares start empty.
  std::thread([] {
    PlanningState state;
    const Proposal* buffer = nullptr;
    {
      ProposalStack stack(state.proposal_spares());
      stack.push(listed_only());
      buffer = &stack[0];
    }
    EXPECT_EQ(state.proposal_spares()->count, 1u);
    EXPECT_EQ(SpareBuffers<Proposal>::of_this_thread()->count, 0u);
    ProposalStack again(state.proposal_spares());
    again.push(listed_only());
    EXPECT_EQ(&again[0], buffer);
    EXPECT_EQ(state.proposal_spares()->count, 0u);
  }).join();
}

TEST(PlanningStateTest, PlanningDemandsGivesTheScratchAndBuffersBackToThePlannersState) {
  const MadeNetwork net(scenario() + ".back");
  std::thread([&] {
    DemandPlanner planner;
    Specification spec(2, 0);
    PlanningState& state = planner.state();
    const void* first = next_scratch(state.scratch());
    for (const char* id : {"D0", "D1", "D2"}) {
      ASSERT_TRUE(planner.plan(net.demand(id, 10), spec).ok());
      EXPECT_EQ(next_scratch(state.scratch()), first);
    }
    EXPECT_EQ(state.scratch().block_count(), 1u);
    // The plans were made in the network held for the demands.
    const NetworkHold hold(HoldMode::Exclusive, net.make->home());
    EXPECT_EQ(state.home(), net.make->home()->root());
    ASSERT_FALSE(net.make->lock()->operation_plans.all().empty());
    for (const Shared<OperationPlan>& plan : net.make->lock()->operation_plans.all()) {
      EXPECT_EQ(plan->home(), state.home());
    }
    EXPECT_GT(state.proposal_spares()->count, 0u);
    EXPECT_TRUE(state.journal().empty());
    // The thread's own spares were never taken.
    EXPECT_EQ(SpareBuffers<Proposal>::of_this_thread()->count, 0u);
    // The context is as it was before the demands.
    EXPECT_EQ(spec.state, nullptr);
    EXPECT_EQ(spec.journal, nullptr);
  }).join();
}

// The services that list records in scratch: an alternate group of two operations, and a
// process of two steps; each ask plans all of 10.
TEST(PlanningStateTest, AnAskGivesItsScratchBackToTheState) {
  const std::string id = scenario() + ".asks";
  const Shared<SKU> p = SKU::new_with_scenario("P@L", id);
  const auto made = [&](const char* name, int32_t lead_time) {
    return Operation::new_with_scenario(
        name, lead_time, 0, 0, MaterialFlowVariant::make_single(produce(1, p)), {}, {}, id);
  };
  const Shared<AlternateOperation> group =
      make_shared_locked<AlternateOperation>(AlternateOperation{.name = "P@L"});
  for (const char* name : {"Alt1", "Alt2"}) {
    group->lock()->alternates.push_back(made(name, 0));
  }
  const Shared<MultiStepProcess> process = MultiStepProcess::new_with_scenario("Proc", 0, 0, id);
  MultiStepProcess::add_step(process, made("Step1", 1));
  MultiStepProcess::add_step(process, made("Step2", 2));

  struct Case {
    const char* name;
    ChosenService service;
  };
  const Case cases[] = {
      {"alternate operation", ChosenService(AltOperationPlanningService(group))},
      {"multi-step process", ChosenService(MultiStepProcessPlanningService(process))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanningState state;
    Specification spec(2, 0);
    spec.state = &state;
    const void* first = next_scratch(state.scratch());
    ChosenService service = c.service;
    ProposalStack stack(spec.proposal_spares());
    EXPECT_EQ(service.ask(jan(20), stack, spec, Motivator::sku(p), 10), 10);
    EXPECT_EQ(next_scratch(state.scratch()), first);
    stack.reset_all(nullptr);
  }
}

TEST(PlanningStateTest, ADemandPlannedInsideAnotherPlansInItsOwnState) {
  const MadeNetwork net(scenario() + ".nested");
  PlanningState outer;
  Specification spec(2, 0);
  spec.state = &outer;
  spec.journal = &outer.journal();
  const void* outer_scratch = nullptr;
  {
    // Scratch the outer ask holds while the inner demand is planned.
    const ScratchArena::Scope held(outer.scratch());
    outer_scratch = outer.scratch().take<double>(4).data();

    DemandPlanner inner;
    ASSERT_TRUE(inner.plan(net.demand("inner", 10), spec).ok());
    EXPECT_EQ(spec.state, &outer);
    EXPECT_EQ(spec.journal, &outer.journal());
    EXPECT_EQ(next_scratch(outer.scratch()), static_cast<const double*>(outer_scratch) + 4);
    EXPECT_GT(inner.state().proposal_spares()->count, 0u);
  }
  // Nothing of the inner demand went to the outer state.
  EXPECT_TRUE(outer.journal().empty());
  EXPECT_EQ(outer.proposal_spares()->count, 0u);
  EXPECT_EQ(outer.scratch().block_count(), 1u);
  EXPECT_EQ(available_stock(net.fg, jan(10)), 0.0);
}

}  // namespace
}  // namespace supply
