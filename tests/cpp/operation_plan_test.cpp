// Operation plans made by hand: creation with flow plans and resource flow plans, booking onto
// inventory profiles and capacity buckets and giving back, unplanning from a date on,
// feasibility, scaling, printing, cutting a plan loose, and process-wide ids. Every test works
// in its own scenario, except unplan_all, which works on "Base" only.

#include "models/operation_plan.h"

#include <algorithm>
#include <functional>
#include <latch>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "core/log.h"
#include "core/slab.h"
#include "model_test_support.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/held_flow_plan.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/resource_flow_plan.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "test_logger.h"

namespace supply {
namespace {

using model_test::capture_stdout;
using model_test::fatal_text_of;
using model_test::jan;
using model_test::make_flow;
using model_test::make_load;
using model_test::profile_of;

// Binds the shared helper to this file's prefix. Tests that need several scenarios at once append
// their own suffix to the result, so that the bookings of one do not show up in another.
std::string test_scenario() {
  return model_test::test_scenario("operation_plan_test");
}

// Takes the start date of a bucket, not the date of a load. A load is booked on the bucket in
// force on its date, so a run on Jan 9 is seen by asking for Jan 1 when that is where the bucket
// starts.
double available(const Shared<Resource>& resource, Date start) {
  return resource->lock()->capacities.at(start).available_capacity;
}

// Make@B@L takes 2 A@L and half a unit of the line's capacity per unit, and makes 1 B@L.
struct Network {
  // One run of quantity 10 therefore needs 20 A@L and 5 of the line's capacity on its start date,
  // and yields 10 B@L on its end date. The expected numbers in the tests below follow from these
  // three ratios.
  explicit Network(const std::string& scenario_id, std::string operation_name = "Make@B@L")
      : scenario(scenario_id),
        a(SKU::new_with_scenario("A@L", scenario)),
        b(SKU::new_with_scenario("B@L", scenario)),
        line(Resource::from_name_with_scenario("Line", scenario)),
        consume(make_flow(true, 2, a)),
        produce(make_flow(false, 1, b)),
        load(make_load(0.5, line)),
        operation(Operation::new_with_scenario(operation_name, 2, 0, 0,
                                               MaterialFlowVariant::make_single(produce),
                                               MaterialFlowVariant::make_single(consume),
                                               ResourceFlowVariant::make_single(load), scenario)) {
    // This single bucket starts on Jan 1 and stays in force on the later dates the tests use, so
    // their loads come out of the same 100.
    line->lock()->set_capacity(jan(1), 100);
  }

  // Books by default. Passing false still creates the plan with its flow plans and lists it on the
  // operation, but leaves stock and capacity alone.
  Shared<OperationPlan> plan(Date start, Date end, double quantity, bool play = true) const {
    return operation->lock()->create_operation_plan_and_play(start, end, quantity, play);
  }
  // Returned by value, so callers compare a snapshot and do not keep the operation locked.
  std::vector<Shared<OperationPlan>> plans() const {
    return operation->lock()->operation_plans.all();
  }

  // Declaration order is initialization order: the scenario comes before the SKUs and the
  // resource, those before the flows that refer to them, and the flows before the operation.
  // Moving a member up would make the constructor read one that is not yet built.
  std::string scenario;
  Shared<SKU> a, b;
  Shared<Resource> line;
  Shared<Flow> consume, produce;
  Shared<ResourceFlow> load;
  Shared<Operation> operation;
};

TEST(OperationPlanCreateTest, MakesFlowPlansAndBooksThemWhenAsked) {
  for (const bool play : {true, false}) {
    SCOPED_TRACE(play ? "played" : "not played");
    // Each pass gets a scenario of its own; otherwise the unplayed pass would find the stock
    // changes booked by the played one.
    const Network net(test_scenario() + (play ? ".played" : ".kept"));
    const Shared<OperationPlan> handle = net.plan(jan(1), jan(3), 10, play);

    // The plan is listed in both passes, so being listed says nothing about whether it has been
    // booked.
    EXPECT_EQ(net.plans(), std::vector<Shared<OperationPlan>>{handle});
    const auto plan = handle->lock();
    EXPECT_EQ(plan->start_date, jan(1));
    EXPECT_EQ(plan->end_date, jan(3));
    EXPECT_EQ(plan->quantity, 10);
    EXPECT_EQ(plan->state, OperationState::PLANNED);
    EXPECT_EQ(plan->operation.lock(), net.operation);
    EXPECT_EQ(plan->links.get(PlanLinks::Prev), nullptr);
    EXPECT_EQ(plan->links.get(PlanLinks::Next), nullptr);

    ASSERT_EQ(plan->in_flows().size(), 1u);
    {
      // Consumption is dated on the start of the run and scaled by the flow's ratio: 10 x 2 = 20.
      // The quantity is kept positive; the minus sign appears when it is booked on the profile.
      const FlowPlan& in = plan->in_flows()[0];
      EXPECT_EQ(in.flow, net.consume);
      EXPECT_EQ(in.quantity, 20);
      EXPECT_EQ(in.date, jan(1));
    }
    ASSERT_EQ(plan->out_flows().size(), 1u);
    {
      // Production is dated on the end of the run: 10 x 1 = 10 on Jan 3.
      const FlowPlan& out = plan->out_flows()[0];
      EXPECT_EQ(out.flow, net.produce);
      EXPECT_EQ(out.quantity, 10);
      EXPECT_EQ(out.date, jan(3));
    }
    ASSERT_EQ(plan->in_resource_flows.size(), 1u);
    {
      // Capacity is taken on the start date, like material: 10 x 0.5 = 5, which brings the bucket
      // from 100 to 95 when played.
      const ResourceFlowPlan& load = plan->in_resource_flows[0];
      EXPECT_EQ(load.flow_ref, net.load);
      EXPECT_EQ(load.quantity, 5);
      EXPECT_EQ(load.date, jan(1));
    }

    if (play) {
      EXPECT_EQ(profile_of(net.a), (std::map<Date, double>{{jan(1), -20}}));
      EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{{jan(3), 10}}));
      EXPECT_EQ(available(net.line, jan(1)), 95);
    } else {
      EXPECT_TRUE(profile_of(net.a).empty());
      EXPECT_TRUE(profile_of(net.b).empty());
      EXPECT_EQ(available(net.line, jan(1)), 100);
    }
  }
}

TEST(OperationPlanCreateTest, NothingIsCheckedBeforeBooking) {
  const Network net(test_scenario());
  // End before start, negative quantity, more than the line holds.
  net.plan(jan(5), jan(2), -3);
  // The first run, of -3, books with the signs turned round: 6 A@L are added on Jan 5, 3 B@L are
  // taken on Jan 2 and 1.5 of capacity is given back. This run of 300 then takes 600 A@L, adds 300
  // B@L to reach 297, and takes 150 of capacity, leaving the bucket at -48.5. Callers that need
  // limits have to check them before creating a plan.
  net.plan(jan(1), jan(2), 300);
  EXPECT_EQ(profile_of(net.a), (std::map<Date, double>{{jan(1), -600}, {jan(5), 6}}));
  EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{{jan(2), 297}}));
  EXPECT_EQ(available(net.line, jan(1)), 100 + 1.5 - 150);
  EXPECT_EQ(net.plans().size(), 2u);
}

TEST(OperationPlanCreateTest, GroupsGiveOneFlowPlanPerMemberInGroupOrder) {
  const std::string scenario = test_scenario();
  const Shared<SKU> a = SKU::new_with_scenario("A@L", scenario);
  const Shared<SKU> c = SKU::new_with_scenario("C@L", scenario);
  const Shared<Resource> line = Resource::from_name_with_scenario("Line", scenario);
  const Shared<Resource> crew = Resource::from_name_with_scenario("Crew", scenario);
  // C@L is put before A@L in the group, against name order, so the checks below can tell group
  // order from sorted order.
  const Shared<Flow> take_c = make_flow(true, 3, c);
  const Shared<Flow> take_a = make_flow(true, 1, a);
  const Shared<ResourceFlow> on_crew = make_load(2, crew);
  const Shared<ResourceFlow> on_line = make_load(0.25, line);
  const auto loads = make_shared_locked<SimultaneousResourceFlow>(
      SimultaneousResourceFlow{.flows = {on_crew, on_line}});
  const Shared<Operation> operation = Operation::new_with_scenario(
      "Assemble", 0, 0, 0, {},
      MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create({take_c, take_a})),
      ResourceFlowVariant::make_simultaneous(loads), scenario);

  // With quantity 8 the group members give 8 x 3 = 24 and 8 x 1 = 8 of material, and 8 x 2 = 16
  // and 8 x 0.25 = 2 of capacity.
  const Shared<OperationPlan> handle =
      operation->lock()->create_operation_plan_and_play(jan(4), jan(6), 8, true);
  const auto plan = handle->lock();
  ASSERT_EQ(plan->in_flows().size(), 2u);
  EXPECT_EQ(plan->in_flows()[0].flow, take_c);
  EXPECT_EQ(plan->in_flows()[0].quantity, 24);
  EXPECT_EQ(plan->in_flows()[1].flow, take_a);
  EXPECT_EQ(plan->in_flows()[1].quantity, 8);
  EXPECT_TRUE(plan->out_flows().empty());
  ASSERT_EQ(plan->in_resource_flows.size(), 2u);
  EXPECT_EQ(plan->in_resource_flows[0].flow_ref, on_crew);
  EXPECT_EQ(plan->in_resource_flows[0].quantity, 16);
  EXPECT_EQ(plan->in_resource_flows[1].flow_ref, on_line);
  EXPECT_EQ(plan->in_resource_flows[1].quantity, 2);
  // Neither resource was given a capacity bucket, so the two loads are recorded in the plan but
  // booked nowhere. The material is booked all the same.
  EXPECT_EQ(profile_of(c), (std::map<Date, double>{{jan(4), -24}}));
  EXPECT_EQ(profile_of(a), (std::map<Date, double>{{jan(4), -8}}));
}

TEST(OperationPlanCreateTest, OperationWithoutFlowsGetsABarePlan) {
  const Shared<Operation> operation =
      Operation::new_with_scenario("Idle", 0, 0, 0, {}, {}, {}, test_scenario());
  const Shared<OperationPlan> handle =
      operation->lock()->create_operation_plan_and_play(jan(1), jan(2), 5, true);
  {
    const auto plan = handle->lock();
    EXPECT_TRUE(plan->in_flows().empty());
    EXPECT_TRUE(plan->out_flows().empty());
    EXPECT_TRUE(plan->in_resource_flows.empty());
    // Without flows or loads there is nothing that could be short, so the plan counts as feasible.
    EXPECT_TRUE(plan->is_feasible());
  }
  EXPECT_EQ(operation->lock()->operation_plans.size(), 1u);
}

// Plans made many at once (as a scenario copy makes them) are the plans that one-by-one creation
// without booking makes: same fields, same flow plans in the same order, listed in run order
// after the plans already there, ids counting up, nothing booked. One operation shape per case:
// single flows, a group of more members than a plan keeps inline, a group of loads, no flows.
TEST(OperationPlanCreateTest, PlansMadeAtOnceAreThoseMadeOneByOneWithoutBooking) {
  const std::string scenario = test_scenario();
  const Shared<Resource> line = Resource::from_name_with_scenario("Line", scenario);
  const Shared<Resource> crew = Resource::from_name_with_scenario("Crew", scenario);
  line->lock()->set_capacity(jan(1), 100);
  std::vector<Shared<SKU>> parts;
  std::vector<Shared<Flow>> takes;
  // Six members with ratios from 0.5 to 5.5. No two are equal, so a group written in the wrong
  // order shows up in the quantities as well as in the flow pointers.
  for (int index = 0; index < 6; ++index) {
    std::string name = "P";
    name += std::to_string(index);
    name += "@L";
    parts.push_back(SKU::new_with_scenario(name, scenario));
    takes.push_back(make_flow(true, 0.5 + index, parts.back()));
  }
  const Shared<SKU> made = SKU::new_with_scenario("M@L", scenario);
  struct Shape {
    std::string name;
    MaterialFlowVariant produce;
    MaterialFlowVariant consume;
    ResourceFlowVariant loads;
  };
  const std::vector<Shape> shapes = {
      {"Single", MaterialFlowVariant::make_single(make_flow(false, 2, made)),
       MaterialFlowVariant::make_single(takes[0]),
       ResourceFlowVariant::make_single(make_load(0.3, line))},
      {"WideGroup",
       MaterialFlowVariant::make_single(make_flow(false, 1, made)),
       MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(takes)),
       {}},
      {"LoadGroup",
       {},
       MaterialFlowVariant::make_single(takes[1]),
       ResourceFlowVariant::make_simultaneous(make_shared_locked<SimultaneousResourceFlow>(
           SimultaneousResourceFlow{.flows = {make_load(2, crew), make_load(0.25, line)}}))},
      {"Bare", {}, {}, {}},
  };
  // The runs include an end before its start, a negative quantity and a same-day run. Values such
  // as -3.7 and 0.1 have no exact binary form, so the equality checks below hold only if both ways
  // of creating plans calculate each quantity alike.
  const std::vector<Operation::PlanRun> runs = {
      {.start = jan(1), .end = jan(3), .quantity = 10},
      {.start = jan(5), .end = jan(2), .quantity = -3.7},
      {.start = jan(1), .end = jan(1), .quantity = 0.1},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // Both operations of a shape are built from the same flow objects, which is why the flow
    // pointers of their plans can be compared directly. The suffix keeps their names apart within
    // the scenario.
    const auto make_operation = [&](const std::string& suffix) {
      return Operation::new_with_scenario(shape.name + suffix, 1, 0, 0, shape.produce,
                                          shape.consume, shape.loads, scenario);
    };
    const Shared<Operation> one_by_one = make_operation("1");
    const Shared<Operation> at_once = make_operation("N");
    // Listed before the batch, so the test can show that a batch is appended after existing plans
    // and does not replace them.
    const Shared<OperationPlan> earlier =
        at_once->lock()->create_operation_plan_and_play(jan(9), jan(9), 1, false);
    for (const Operation::PlanRun& run : runs) {
      one_by_one->lock()->create_operation_plan_and_play(run.start, run.end, run.quantity, false);
    }
    // Asking for the next id also uses it up, so the batch starts one above the returned number.
    // The one-by-one plans are made before this call because they draw from the same counter.
    const uint64_t first_id = OperationPlan::next_op_plan_id() + 1;
    {
      Slab slab;
      at_once->lock()->create_operation_plans(runs, slab);
    }  // the plans outlive the slab they were carved from
    // The three runs took first_id to first_id + 2, so the next number handed out is first_id + 3.
    // A batch that drew too many or too few ids would fail here.
    EXPECT_EQ(OperationPlan::next_op_plan_id(), first_id + runs.size());

    const auto expected = one_by_one->lock()->operation_plans.all();
    const auto listed = at_once->lock()->operation_plans.all();
    ASSERT_EQ(listed.size(), runs.size() + 1);
    EXPECT_EQ(listed.front(), earlier);
    for (size_t index = 0; index < runs.size(); ++index) {
      SCOPED_TRACE(index);
      const auto want = expected[index]->lock();
      // The batch is read one place further on, past the earlier plan at the front.
      const auto got = listed[index + 1]->lock();
      EXPECT_EQ(got->id, first_id + index);
      EXPECT_EQ(got->start_date, want->start_date);
      EXPECT_EQ(got->end_date, want->end_date);
      EXPECT_EQ(got->quantity, want->quantity);
      EXPECT_EQ(got->state, OperationState::PLANNED);
      EXPECT_EQ(got->operation.lock(), at_once);
      EXPECT_EQ(got->links.get(PlanLinks::Prev), nullptr);
      EXPECT_EQ(got->links.get(PlanLinks::Next), nullptr);
      ASSERT_EQ(got->in_flow_count, want->in_flow_count);
      ASSERT_EQ(got->out_flow_count(), want->out_flow_count());
      ASSERT_EQ(got->flow_plans.size(), want->flow_plans.size());
      // Flow plans are compared place by place across both kinds, since consumption and production
      // share one list; the equal in-flow counts checked above ensure that the border between them
      // is the same.
      for (size_t place = 0; place < want->flow_plans.size(); ++place) {
        EXPECT_EQ(got->flow_plans[place].flow, want->flow_plans[place].flow) << place;
        EXPECT_EQ(got->flow_plans[place].quantity, want->flow_plans[place].quantity) << place;
        EXPECT_EQ(got->flow_plans[place].date, want->flow_plans[place].date) << place;
      }
      ASSERT_EQ(got->in_resource_flows.size(), want->in_resource_flows.size());
      for (size_t place = 0; place < want->in_resource_flows.size(); ++place) {
        EXPECT_EQ(got->in_resource_flows[place].flow_ref, want->in_resource_flows[place].flow_ref);
        EXPECT_EQ(got->in_resource_flows[place].quantity, want->in_resource_flows[place].quantity);
        EXPECT_EQ(got->in_resource_flows[place].date, want->in_resource_flows[place].date);
      }
    }
  }
  // Nothing was booked.
  for (const Shared<SKU>& part : parts) EXPECT_TRUE(profile_of(part).empty());
  EXPECT_TRUE(profile_of(made).empty());
  EXPECT_EQ(available(line, jan(1)), 100);
}

TEST(OperationPlanCreateTest, PlansMadeAtOnceOnAnUnregisteredOperationAreRefused) {
  // Built directly and not through new_with_scenario, so it belongs to no scenario's registry. An
  // operation in that state cannot be given plans.
  const Shared<Operation> stray = make_shared_locked<Operation>(Operation{.name = "Stray"});
  const std::vector<Operation::PlanRun> runs = {{.start = jan(1), .end = jan(2), .quantity = 1}};
  Slab slab;
  EXPECT_EQ(fatal_text_of([&] { stray->lock()->create_operation_plans(runs, slab); }),
            "Operation not registered: Stray");
  // The refusal comes before the operation's list is touched, so no partial batch is left behind.
  EXPECT_TRUE(stray->lock()->operation_plans.empty());
}

TEST(OperationPlanIdTest, IdsCountUpAcrossOperationsAndScenarios) {
  const Network first(test_scenario());
  const Network second(test_scenario() + ".2", "Other");
  const uint64_t id0 = first.plan(jan(1), jan(2), 1)->lock()->id;
  const uint64_t id1 = second.plan(jan(1), jan(2), 1)->lock()->id;
  // An unplayed plan draws an id from the same counter as a played one.
  const uint64_t id2 = first.plan(jan(1), jan(2), 1, false)->lock()->id;
  EXPECT_EQ(id1, id0 + 1);
  EXPECT_EQ(id2, id1 + 1);
  // This call uses up id2 + 1 itself, which is why the plan made on the next line gets id2 + 2.
  EXPECT_EQ(OperationPlan::next_op_plan_id(), id2 + 1);
  EXPECT_EQ(first.plan(jan(1), jan(2), 1)->lock()->id, id2 + 2);
}

TEST(OperationPlanIdTest, PlansMadeAtOnceOnSeveralThreadsGetDistinctIds) {
  constexpr int kThreads = 4;
  constexpr int kPlansEach = 50;
  std::vector<Network> networks;
  // The networks are complete before the first thread starts, so the vector does not grow while
  // threads refer to its elements.
  for (int i = 0; i < kThreads; ++i)
    networks.emplace_back(test_scenario() + "." + std::to_string(i));
  // Sized up front with one inner vector per thread. Each thread appends to its own, so no lock is
  // needed for collecting the ids.
  std::vector<std::vector<uint64_t>> ids(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread waits here until all four have arrived, so that their plans are made at the
      // same time and really compete for the id counter.
      start.arrive_and_wait();
      // Holds the home of this thread's own operation exclusively for its whole run of 50 plans.
      const NetworkHold hold(HoldMode::Exclusive, networks[i].operation->home());
      for (int n = 0; n < kPlansEach; ++n)
        ids[i].push_back(networks[i].plan(jan(1), jan(2), 1)->lock()->id);
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<uint64_t> all;
  for (const auto& of_thread : ids) {
    // Each thread sees its own ids rise.
    EXPECT_TRUE(std::is_sorted(of_thread.begin(), of_thread.end()));
    all.insert(of_thread.begin(), of_thread.end());
  }
  // Four threads with 50 plans each must give 200 different ids; a number handed out twice would
  // make the set smaller.
  ASSERT_EQ(all.size(), size_t{kThreads * kPlansEach});
  // The ids also form one unbroken range: 200 numbers whose highest and lowest are 199 apart. No
  // thread used up a number without making a plan from it.
  EXPECT_EQ(*all.rbegin() - *all.begin() + 1, all.size());
  // No booking was lost either: 50 runs of 1 take 2 A@L each, so every network ends at -100 on Jan
  // 1.
  for (const Network& net : networks) EXPECT_EQ(profile_of(net.a).at(jan(1)), -2.0 * kPlansEach);
}

TEST(OperationPlanIdTest, FirstIdOfTheProcessIsZero) {
  // The counter belongs to the process and earlier tests will have moved it, so the first id can
  // be seen only in a process that has not yet made a plan.
  model_test::run_in_fresh_process([] {
    model_test::ChildFindings findings;
    const Network net(test_scenario());
    findings.expect("first id", std::to_string(net.plan(jan(1), jan(2), 1)->lock()->id), "0");
    findings.exit();
  });
}

TEST(OperationPlanCreateTest, UnregisteredOperationIsRefusedButUsesAnId) {
  const uint64_t before = OperationPlan::next_op_plan_id();
  const Shared<Operation> stray = make_shared_locked<Operation>(Operation{.name = "Stray"});
  EXPECT_EQ(fatal_text_of(
                [&] { stray->lock()->create_operation_plan_and_play(jan(1), jan(2), 1, true); }),
            "Operation not registered: Stray");
  EXPECT_TRUE(stray->lock()->operation_plans.empty());
  // The first call used up `before`, the refused creation took before + 1, and this call returns
  // before + 2. Ids can therefore have gaps where creation failed.
  EXPECT_EQ(OperationPlan::next_op_plan_id(), before + 2);
}

TEST(OperationPlanCreateTest, OperationDroppedFromItsRegistryStillLinksItsPlans) {
  const Network net(test_scenario());
  // Clearing the registry removes the name lookup, but `net` still holds the operation alive.
  // Unlike the stray operation above, this one was registered once, and that is enough for its new
  // plans to link back to it.
  find_network(net.scenario)->operations.write()->clear();
  ASSERT_EQ(Operation::fetch_with_scenario("Make@B@L", net.scenario), nullptr);
  EXPECT_EQ(net.plan(jan(1), jan(2), 1)->lock()->operation.lock(), net.operation);
}

TEST(OperationPlanPlayTest, UnplanGivesEverythingBackExactly) {
  const Network net(test_scenario());
  // The quantities here are sums of powers of two, so adding and taking back leaves no rounding
  // remainder and exact equality is a fair test. The first plan takes 0.5 A@L on Jan 1 and the
  // second takes 1.5 on Jan 2.
  SKU::add_on_hand(net.a, jan(1), 0.5);
  const Shared<OperationPlan> first = net.plan(jan(1), jan(3), 0.25);
  const Shared<OperationPlan> second = net.plan(jan(2), jan(3), 0.75);
  second->lock()->unplan();
  first->lock()->unplan();
  // Entries stay behind with nothing in them.
  EXPECT_EQ(profile_of(net.a), (std::map<Date, double>{{jan(1), 0.5}, {jan(2), 0}}));
  EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{{jan(3), 0}}));
  EXPECT_EQ(available(net.line, jan(1)), 100);
  // The plans stay listed.
  EXPECT_EQ(net.plans(), (std::vector<Shared<OperationPlan>>{first, second}));
}

TEST(OperationPlanPlayTest, PlayingAgainAfterANewEndDateMovesTheProduction) {
  const Network net(test_scenario());
  const Shared<OperationPlan> handle = net.plan(jan(1), jan(3), 10);
  {
    auto plan = handle->lock();
    // Unplanning first matters because play books the full quantities again; without it, 40 A@L
    // would be taken on Jan 1 instead of 20.
    plan->unplan();
    plan->end_date = jan(6);
    // Play moves the production records to the plan's current end date before booking them, so the
    // 10 B@L land on Jan 6. The start date did not change and the consumption stays on Jan 1.
    plan->play();
    EXPECT_EQ(plan->out_flows()[0].date, jan(6));
    EXPECT_EQ(plan->in_flows()[0].date, jan(1));
  }
  // The old production date remains as an entry of zero, because giving back subtracts from an
  // entry without removing it.
  EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{{jan(3), 0}, {jan(6), 10}}));
  EXPECT_EQ(profile_of(net.a), (std::map<Date, double>{{jan(1), -20}}));
  EXPECT_EQ(available(net.line, jan(1)), 95);

  // Unplan takes it back where it now is; changing the end date alone moves nothing.
  {
    auto plan = handle->lock();
    // Unplan goes by the date in the flow plan, not by the plan's end date. The production was
    // last booked on Jan 6, so it is given back there and nothing is taken on Jan 9.
    plan->end_date = jan(9);
    plan->unplan();
  }
  EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{{jan(3), 0}, {jan(6), 0}}));
  EXPECT_EQ(handle->lock()->out_flows()[0].date, jan(6));
}

TEST(OperationPlanPlayTest, LoadsOnADateWithoutBucketAreSkippedSilently) {
  // With Info messages switched on, an empty capture shows that the skipped loads are not reported
  // at this level, which could not be told if the level hid them.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const std::string scenario = test_scenario();
  const Shared<SKU> a = SKU::new_with_scenario("A@L", scenario);
  const Shared<Resource> late = Resource::from_name_with_scenario("Late", scenario);
  // The first bucket starts five days after the load, so it is not in force on Jan 5. The other
  // resource has no bucket at all.
  late->lock()->set_capacity(jan(10), 50);
  const Shared<Resource> bare = Resource::from_name_with_scenario("Bare", scenario);
  const auto loads = make_shared_locked<SimultaneousResourceFlow>(
      SimultaneousResourceFlow{.flows = {make_load(1, late), make_load(1, bare)}});
  const Shared<Operation> operation = Operation::new_with_scenario(
      "Make", 0, 0, 0, {}, MaterialFlowVariant::make_single(make_flow(true, 1, a)),
      ResourceFlowVariant::make_simultaneous(loads), scenario);

  Shared<OperationPlan> handle;
  EXPECT_EQ(capture_stdout([&] {
              handle = operation->lock()->create_operation_plan_and_play(jan(5), jan(6), 4, true);
            }),
            "");
  // A load that finds no bucket does not stop the rest: the 4 A@L are still booked.
  EXPECT_EQ(profile_of(a), (std::map<Date, double>{{jan(5), -4}}));
  EXPECT_EQ(available(late, jan(10)), 50);
  // Booking does not create a bucket where there is none.
  EXPECT_TRUE(bare->lock()->capacities.empty());
  EXPECT_EQ(capture_stdout([&] { handle->lock()->unplan(); }), "");
  EXPECT_EQ(profile_of(a), (std::map<Date, double>{{jan(5), 0}}));
  // Unplan has to skip the same loads that play skipped. If it gave back the 4 units here, the
  // bucket would rise to 54, above what it started with.
  EXPECT_EQ(available(late, jan(10)), 50);
}

TEST(OperationPlanUnplanAllTest, UnplansAndDropsBasePlansFromTheDateOn) {
  const Network base("Base", "operation_plan_test.UnplanAll");
  // The operation has the same name in both scenarios, so its plan here can be spared only because
  // of its scenario.
  const Network other(test_scenario(), "operation_plan_test.UnplanAll");
  const Shared<OperationPlan> before = base.plan(jan(9), jan(12), 1);
  const Shared<OperationPlan> on = base.plan(jan(10), jan(12), 2);
  const Shared<OperationPlan> after = base.plan(jan(11), jan(12), 4);
  const Shared<OperationPlan> elsewhere = other.plan(jan(10), jan(12), 8);

  // The start date decides, with the given day included: the run from Jan 9 to Jan 12 stays
  // although it ends after Jan 10, while the runs starting on Jan 10 and Jan 11 go.
  OperationPlan::unplan_all(jan(10));

  EXPECT_EQ(base.plans(), std::vector<Shared<OperationPlan>>{before});
  // Removing plans must also keep the list's search by start date in step, so the lookup is
  // checked as well as the list itself.
  EXPECT_TRUE(base.operation->lock()->operation_plans.any_starting_on(jan(9)));
  EXPECT_FALSE(base.operation->lock()->operation_plans.any_starting_on(jan(10)));
  EXPECT_FALSE(base.operation->lock()->operation_plans.any_starting_on(jan(11)));
  // The dropped runs give back 4 A@L on Jan 10 and 8 on Jan 11. Production on Jan 12 falls from 7
  // to 1, and the line regains 1 + 2, going from 96.5 to 99.5.
  EXPECT_EQ(profile_of(base.a), (std::map<Date, double>{{jan(9), -2}, {jan(10), 0}, {jan(11), 0}}));
  EXPECT_EQ(profile_of(base.b), (std::map<Date, double>{{jan(12), 1}}));
  EXPECT_EQ(available(base.line, jan(1)), 99.5);
  // Dropped plans are kept whole.
  EXPECT_EQ(on->lock()->operation.lock(), base.operation);
  EXPECT_EQ(after->lock()->in_flows().size(), 1u);
  // Other scenarios are left alone.
  EXPECT_EQ(other.plans(), std::vector<Shared<OperationPlan>>{elsewhere});
  EXPECT_EQ(profile_of(other.a), (std::map<Date, double>{{jan(10), -16}}));
}

TEST(OperationPlanFeasibilityTest, ShortMaterialOrCapacityOnTheLoadDateIsInfeasible) {
  // Each case books stock changes and buckets by hand and then asks about a plan starting on Jan
  // 3, the date on which both its material and its load are tested.
  struct Case {
    std::string_view label;
    std::vector<std::pair<Date, double>> stock;    // changes of A@L
    std::vector<std::pair<Date, double>> buckets;  // the line's available capacity
    bool expected;
  };
  // Stock changes add up until the plan's date: -4 and then +4 leave 0 on Jan 3, which is enough.
  // For capacity the bucket in force on that date counts alone, so 0 in the Jan 1 bucket passes
  // whatever the Jan 4 bucket holds. A load date without a bucket is infeasible, even though play
  // would skip that load silently.
  const Case cases[] = {
      {"material short by 0.5", {{jan(3), -0.5}}, {{jan(1), 10}}, false},
      {"material short within the tolerance", {{jan(3), -0.0000005}}, {{jan(1), 10}}, true},
      {"a shortage after the date does not count",
       {{jan(3), 5}, {jan(4), -10}},
       {{jan(1), 10}},
       true},
      {"a shortage before the date made up by then",
       {{jan(1), -4}, {jan(2), 4}},
       {{jan(1), 10}},
       true},
      {"capacity short by 0.5", {}, {{jan(1), -0.5}}, false},
      {"capacity short within the tolerance", {}, {{jan(1), -0.0000005}}, true},
      {"capacity short in a later bucket only", {}, {{jan(1), 0}, {jan(4), -5}}, true},
      {"no bucket in force on the date", {}, {{jan(4), 10}}, false},
      {"no bucket at all", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The label becomes part of the scenario id, so each case starts with an empty SKU and a
    // resource without buckets.
    const std::string scenario = test_scenario() + "." + std::string(c.label);
    const Shared<SKU> a = SKU::new_with_scenario("A@L", scenario);
    const Shared<Resource> line = Resource::from_name_with_scenario("Line", scenario);
    for (const auto& [date, quantity] : c.stock)
      a->lock()->inventory_profile.add_inventory(date, quantity);
    for (const auto& [date, capacity] : c.buckets) line->lock()->set_capacity(date, capacity);
    const Shared<Operation> operation = Operation::new_with_scenario(
        "Make", 0, 0, 0, {}, MaterialFlowVariant::make_single(make_flow(true, 1, a)),
        ResourceFlowVariant::make_single(make_load(1, line)), scenario);
    // Not played: only what is already booked counts.
    const Shared<OperationPlan> plan =
        operation->lock()->create_operation_plan_and_play(jan(3), jan(5), 0, false);
    // The plan has quantity 0 and is not booked, so the answer reflects the balances set up above.
    // For a plan that has been played, its own use is already in those balances.
    EXPECT_EQ(plan->lock()->is_feasible(), c.expected);
  }
}

TEST(OperationPlanFeasibilityTest, ProductionIsNotTested) {
  const std::string scenario = test_scenario();
  const Shared<SKU> b = SKU::new_with_scenario("B@L", scenario);
  // A shortage of the SKU being made does not count against the plan, because the feasibility test
  // looks at consumed material and loads.
  b->lock()->inventory_profile.add_inventory(jan(1), -50);
  const Shared<Operation> operation = Operation::new_with_scenario(
      "Make", 0, 0, 0, MaterialFlowVariant::make_single(make_flow(false, 1, b)), {}, {}, scenario);
  EXPECT_TRUE(operation->lock()
                  ->create_operation_plan_and_play(jan(1), jan(2), 10, false)
                  ->lock()
                  ->is_feasible());
}

// Gathers the plan's quantity and those of its flows and load in one value, so a test can check at
// once that they were scaled together.
struct Quantities {
  double plan, in, out, load;
  friend bool operator==(const Quantities&, const Quantities&) = default;
};

// Lets GoogleTest print the four numbers by name when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Quantities& q) {
  return out << "{plan " << q.plan << ", in " << q.in << ", out " << q.out << ", load " << q.load
             << "}";
}

// Reads the first entry of each list without checking, so it suits plans with at least one
// consumption, one production and one load, as those of Network have.
Quantities quantities_of(const Shared<OperationPlan>& handle) {
  const auto plan = handle->lock();
  return {plan->quantity, plan->in_flows()[0].quantity, plan->out_flows()[0].quantity,
          plan->in_resource_flows[0].quantity};
}

TEST(OperationPlanScaleTest, EnlargesTheFirstPlannedPlanOfTheStartDate) {
  const Network net(test_scenario());
  const Shared<OperationPlan> other_day = net.plan(jan(1), jan(3), 5, false);
  const Shared<OperationPlan> first = net.plan(jan(2), jan(4), 4, false);
  const Shared<OperationPlan> second = net.plan(jan(2), jan(4), 3, false);

  // The second argument is the amount to add, not the new total: 4 + 2 = 6. Flows and loads grow
  // by the same factor of 1.5, so consumption goes from 8 to 12, production from 4 to 6 and the
  // load from 2 to 3.
  const Shared<OperationPlan> scaled =
      net.operation->lock()->scale_operation_plan_with_matching_start_date(jan(2), 2);
  EXPECT_EQ(scaled, first);
  EXPECT_EQ(quantities_of(first), (Quantities{6, 12, 6, 3}));
  EXPECT_EQ(quantities_of(second), (Quantities{3, 6, 3, 1.5}));
  EXPECT_EQ(quantities_of(other_day), (Quantities{5, 10, 5, 2.5}));
  // Dates stay and nothing is booked.
  EXPECT_EQ(first->lock()->end_date, jan(4));
  EXPECT_EQ(first->lock()->out_flows()[0].date, jan(4));
  // Scaling changes the plan's records alone. For a plan that is already booked, stock and
  // capacity would no longer agree with it until it is unplanned and played again around the
  // change.
  EXPECT_TRUE(profile_of(net.a).empty());
  EXPECT_EQ(available(net.line, jan(1)), 100);

  // No plan starts on Jan 9, and the call returns null without creating one.
  EXPECT_EQ(net.operation->lock()->scale_operation_plan_with_matching_start_date(jan(9), 2),
            nullptr);
}

TEST(OperationPlanScaleTest, FrozenPlansAreSkipped) {
  const Network net(test_scenario());
  const Shared<OperationPlan> frozen = net.plan(jan(2), jan(4), 4, false);
  frozen->lock()->state = OperationState::FROZEN;
  // The frozen plan matches the date but may not grow, so the result is the same as if no plan
  // started that day.
  EXPECT_EQ(net.operation->lock()->scale_operation_plan_with_matching_start_date(jan(2), 2),
            nullptr);
  const Shared<OperationPlan> planned = net.plan(jan(2), jan(4), 1, false);
  // The frozen plan comes first in the list, and the search goes on past it to the planned one,
  // which grows from 1 to 2.
  EXPECT_EQ(net.operation->lock()->scale_operation_plan_with_matching_start_date(jan(2), 1),
            planned);
  EXPECT_EQ(quantities_of(frozen), (Quantities{4, 8, 4, 2}));
  EXPECT_EQ(quantities_of(planned), (Quantities{2, 4, 2, 1}));
}

TEST(OperationPlanScaleTest, PlanWithoutQuantityStaysAsItIs) {
  const Network net(test_scenario());
  const Shared<OperationPlan> empty = net.plan(jan(2), jan(4), 0, false);
  // A quantity of 0 gives no ratio by which to scale the flows. The plan is still returned as the
  // match, but the 5 units are not added, so a non-null result does not prove that the plan grew.
  EXPECT_EQ(net.operation->lock()->scale_operation_plan_with_matching_start_date(jan(2), 5), empty);
  EXPECT_EQ(quantities_of(empty), (Quantities{0, 0, 0, 0}));
}

// Columns are 20, 15, 15 and 30 characters wide. The padding after the last heading is part of the
// text, and trimming trailing blanks would make the comparison fail.
constexpr std::string_view kPlanHeading =
    "Quantity            Start Date     End Date       Operation                     \n";
// The first 20 characters are blank, which indents flow rows under the quantity column of their
// plan. The remaining columns are 15, 15, 30 and 20 wide.
constexpr std::string_view kFlowHeading =
    "                    Flow Qty       Date           SKU                           Type       "
    "         \n";

TEST(OperationPlanPrintTest, WritesEveryPlanWithItsMaterialFlows) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const Network net(test_scenario());
  // An operation without plans prints nothing, not even the heading.
  EXPECT_EQ(capture_stdout([&] { net.operation->lock()->print_operation_plans(); }), "");

  net.plan(jan(1), jan(3), 10);
  const Shared<OperationPlan> second = net.plan(jan(2), jan(4), 2.5, false);
  // The plan's quantity is written in its shortest form, as 10 or 2.5, whereas flow quantities
  // always show two decimals, as 20.00. Consumption rows come before production rows.
  const std::string first_rows =
      "10                  2024-01-01     2024-01-03     Make@B@L                      \n" +
      std::string(kFlowHeading) +
      "                    20.00          2024-01-01     A@L                           Consume   "
      "          \n"
      "                    10.00          2024-01-03     B@L                           Produce   "
      "          \n";
  const std::string second_rows =
      "2.5                 2024-01-02     2024-01-04     Make@B@L                      \n" +
      std::string(kFlowHeading) +
      "                    5.00           2024-01-02     A@L                           Consume   "
      "          \n"
      "                    2.50           2024-01-04     B@L                           Produce   "
      "          \n";
  // The plan heading is written once for the whole operation, and the flow heading is repeated
  // under each plan. The unplayed plan is printed like the played one.
  EXPECT_EQ(capture_stdout([&] { net.operation->lock()->print_operation_plans(); }),
            std::string(kPlanHeading) + first_rows + second_rows);
  // Printing a single plan leaves out the plan heading and takes the operation's name from the
  // caller.
  EXPECT_EQ(capture_stdout([&] { second->lock()->print_operation_plan("Make@B@L"); }), second_rows);
}

TEST(OperationPlanPrintTest, WritesNothingBelowInfoLevel) {
  ASSERT_TRUE(test_logger::use(log::Level::Warn));
  const Network net(test_scenario());
  // A plan with flows exists, so the empty output is due to the log level and not to a lack of
  // things to print.
  const Shared<OperationPlan> plan = net.plan(jan(1), jan(3), 10);
  EXPECT_EQ(capture_stdout([&] {
              net.operation->lock()->print_operation_plans();
              plan->lock()->print_operation_plan("Make@B@L");
            }),
            "");
}

TEST(OperationPlanLinksTest, EachSideIsSetAndUnsetOnItsOwnAndCopiesAsAValue) {
  const Network net(test_scenario());
  const Shared<OperationPlan> before = net.plan(jan(1), jan(2), 1, false);
  const Shared<OperationPlan> after = net.plan(jan(3), jan(4), 1, false);
  // The sets are applied in order to fresh links, and a null plan clears the side it is given for.
  // The other two members are what each side must answer afterwards.
  struct Case {
    std::vector<std::pair<PlanLinks::Side, Shared<OperationPlan>>> sets;
    Shared<OperationPlan> prev;
    Shared<OperationPlan> next;
  };
  // The cases cover each side alone, both together, one side cleared while the other stays set, a
  // side set after the other was cleared, and clearing a side that was never set.
  const std::vector<Case> cases = {
      {{}, nullptr, nullptr},
      {{{PlanLinks::Prev, before}}, before, nullptr},
      {{{PlanLinks::Next, after}}, nullptr, after},
      {{{PlanLinks::Prev, before}, {PlanLinks::Next, after}}, before, after},
      {{{PlanLinks::Prev, before}, {PlanLinks::Next, after}, {PlanLinks::Prev, nullptr}},
       nullptr,
       after},
      {{{PlanLinks::Next, after}, {PlanLinks::Next, nullptr}, {PlanLinks::Prev, after}},
       after,
       nullptr},
      {{{PlanLinks::Next, nullptr}}, nullptr, nullptr},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    PlanLinks links;
    for (const auto& [side, plan] : cases[index].sets) links.set(side, plan);
    EXPECT_EQ(links.get(PlanLinks::Prev), cases[index].prev);
    EXPECT_EQ(links.get(PlanLinks::Next), cases[index].next);
    // A copy answers the same and changes apart from the original.
    PlanLinks copied = links;
    // Changing the copy must not reach the original. In the case where the previous side holds
    // `before`, shared storage would make the original answer `after` here.
    copied.set(PlanLinks::Prev, after);
    EXPECT_EQ(copied.get(PlanLinks::Next), cases[index].next);
    EXPECT_EQ(links.get(PlanLinks::Prev), cases[index].prev);
    const PlanLinks moved = std::move(links);
    EXPECT_EQ(moved.get(PlanLinks::Prev), cases[index].prev);
    EXPECT_EQ(moved.get(PlanLinks::Next), cases[index].next);
    // Reset clears both sides in one call, whatever was set before.
    copied.reset();
    EXPECT_EQ(copied.get(PlanLinks::Prev), nullptr);
    EXPECT_EQ(copied.get(PlanLinks::Next), nullptr);
  }
}

TEST(OperationPlanLinksTest, DeleteCutsThePlanLooseWithoutTouchingBookings) {
  const Network net(test_scenario());
  const Shared<OperationPlan> handle = net.plan(jan(1), jan(3), 10);
  // Taken before the plan is deleted. Place 0 is the consumption, since in-flows come first in a
  // plan's list.
  const HeldFlowPlan in_flow = HeldFlowPlan::of_plan(handle, 0);
  EXPECT_EQ(FlowPlan::get_op_name(handle), "Make@B@L");
  EXPECT_EQ(FlowPlan::get_operation(in_flow), net.operation);

  const Shared<OperationPlan> neighbour = net.plan(jan(1), jan(2), 1, false);
  handle->lock()->links.set(PlanLinks::Prev, neighbour);
  handle->lock()->links.set(PlanLinks::Next, neighbour);
  // Deleting clears the links and the operation and hides the flow lists, but it does not unplan.
  // A caller who wants the stock and capacity back has to unplan before this call.
  handle->lock()->delete_plan();
  {
    const auto plan = handle->lock();
    EXPECT_TRUE(plan->in_flows().empty());
    EXPECT_TRUE(plan->out_flows().empty());
    EXPECT_TRUE(plan->in_resource_flows.empty());
    EXPECT_EQ(plan->links.get(PlanLinks::Prev), nullptr);
    EXPECT_EQ(plan->links.get(PlanLinks::Next), nullptr);
    EXPECT_EQ(plan->operation.lock(), nullptr);
  }
  // A held flow plan still reads as it was and points to the plan, which no longer knows its
  // operation.
  const FlowPlan released = in_flow.read();
  EXPECT_EQ(released.flow, net.consume);
  EXPECT_EQ(released.quantity, 20);
  EXPECT_EQ(released.date, jan(1));
  EXPECT_EQ(in_flow.op_plan(), handle);
  // The held flow plan finds its operation by way of the plan, so it answered with net.operation
  // above and answers null now that the plan's link is gone.
  EXPECT_EQ(FlowPlan::get_operation(in_flow), nullptr);
  EXPECT_EQ(FlowPlan::get_op_name(handle), std::nullopt);
  // The 20 A@L and 5 units of capacity are still taken, exactly as they were before the deletion.
  EXPECT_EQ(profile_of(net.a), (std::map<Date, double>{{jan(1), -20}}));
  EXPECT_EQ(available(net.line, jan(1)), 95);
}

TEST(OperationPlanLinksTest, OnHandReceiptsBelongToNoOperation) {
  const Shared<SKU> a = SKU::new_with_scenario("A@L", test_scenario());
  SKU::add_on_hand(a, jan(1), 5);
  // A receipt is held from its flow plan alone, with no operation plan behind it. The lookups of a
  // plan, an operation or a name must therefore accept that there is none.
  const HeldFlowPlan receipt = HeldFlowPlan::of_receipt(a->lock()->on_hand_flows->in_flows.at(0));
  EXPECT_EQ(receipt.op_plan(), nullptr);
  EXPECT_EQ(receipt.read().quantity, 5);
  EXPECT_EQ(FlowPlan::get_operation(receipt), nullptr);
  EXPECT_EQ(FlowPlan::get_op_name(nullptr), std::nullopt);
}

TEST(OperationPlanLinksTest, HeldFlowPlansReadThePlanAsItIsNow) {
  const Network net(test_scenario());
  const Shared<OperationPlan> handle = net.plan(jan(2), jan(4), 4, false);
  const HeldFlowPlan in = HeldFlowPlan::of_plan(handle, 0);
  // The place of a production record counts from the start of the shared list, after the
  // consumption, so it is asked for and not assumed to be 0.
  const HeldFlowPlan out = HeldFlowPlan::of_plan(handle, handle->lock()->out_flow_place(0));
  EXPECT_EQ(in.read().flow, net.consume);
  EXPECT_EQ(out.read().flow, net.produce);

  ASSERT_EQ(net.operation->lock()->scale_operation_plan_with_matching_start_date(jan(2), 2),
            handle);
  // The held flow plans were taken while the plan had quantity 4 and would read 8 and 4 if they
  // had copied it. They read 12 and 6 because they look into the plan each time.
  EXPECT_EQ(in.read().quantity, 12);
  EXPECT_EQ(out.read().quantity, 6);
  {
    auto plan = handle->lock();
    plan->end_date = jan(7);
    plan->play();  // re-dates the production
  }
  EXPECT_EQ(out.read().date, jan(7));

  // Out of its operation's list and deleted, the plan keeps the records for their holders.
  net.operation->lock()->operation_plans.remove(handle);
  // Leaves the plan with no operation and no listed flows, yet the held places still read the last
  // quantities and dates, because deletion does not erase the underlying records.
  handle->lock()->delete_plan();
  EXPECT_EQ(in.read().quantity, 12);
  EXPECT_EQ(in.read().date, jan(2));
  EXPECT_EQ(out.read().quantity, 6);
  EXPECT_EQ(out.read().date, jan(7));
  EXPECT_EQ(out.read().flow, net.produce);
}

TEST(OperationPlanLinksTest, HeldFlowPlansAreTheSameWhenTheyHoldOneFlowPlan) {
  const Network net(test_scenario());
  // The two plans agree in dates and quantity, so when their flow plans compare as different, the
  // reason is the plan they belong to and not their contents.
  const Shared<OperationPlan> one = net.plan(jan(2), jan(4), 4, false);
  const Shared<OperationPlan> two = net.plan(jan(2), jan(4), 4, false);
  const FlowPlan receipt{.flow = net.produce, .quantity = 5, .date = jan(1)};
  FlowPlan other_receipt = receipt;
  // A difference in quantity alone is enough to make this a different receipt.
  other_receipt.quantity = 6;
  struct Case {
    const char* what;
    HeldFlowPlan a;
    HeldFlowPlan b;
    bool same;
  };
  const Case cases[] = {
      {"one place of one plan", HeldFlowPlan::of_plan(one, 1), HeldFlowPlan::of_plan(one, 1), true},
      {"two places of one plan", HeldFlowPlan::of_plan(one, 0), HeldFlowPlan::of_plan(one, 1),
       false},
      {"one place of two plans", HeldFlowPlan::of_plan(one, 0), HeldFlowPlan::of_plan(two, 0),
       false},
      {"copies of one receipt", HeldFlowPlan::of_receipt(receipt),
       HeldFlowPlan::of_receipt(receipt), true},
      {"two receipts", HeldFlowPlan::of_receipt(receipt), HeldFlowPlan::of_receipt(other_receipt),
       false},
      {"a receipt and a plan's flow plan", HeldFlowPlan::of_receipt(receipt),
       HeldFlowPlan::of_plan(one, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.same);
    // Compared in both directions, since the mixed case sets a receipt against a plan's flow plan
    // and the answer must not depend on which stands on the left.
    EXPECT_EQ(c.b == c.a, c.same);
  }
}

TEST(OperationPlanCreateTest, InFlowsComeBeforeOutFlowsWhateverOrderTheyAreAddedIn) {
  const Network net(test_scenario());
  OperationPlan plan;
  // The quantities track the order: the list goes from 1 to 2, 1, then 2, 1, 3 and finally 2, 4,
  // 1, 3. Each in-flow is placed ahead of the out-flows and shifts them by one, so a place noted
  // for an out-flow is out of date once another in-flow is added.
  plan.add_out_flow(FlowPlan{.flow = net.produce, .quantity = 1, .date = jan(3)});
  plan.add_in_flow(FlowPlan{.flow = net.consume, .quantity = 2, .date = jan(1)});
  plan.add_out_flow(FlowPlan{.flow = net.produce, .quantity = 3, .date = jan(3)});
  plan.add_in_flow(FlowPlan{.flow = net.consume, .quantity = 4, .date = jan(1)});
  auto quantities = [](std::span<const FlowPlan> flow_plans) {
    std::vector<double> result;
    for (const FlowPlan& flow_plan : flow_plans) result.push_back(flow_plan.quantity);
    return result;
  };
  EXPECT_EQ(quantities(std::as_const(plan).in_flows()), (std::vector<double>{2, 4}));
  EXPECT_EQ(quantities(std::as_const(plan).out_flows()), (std::vector<double>{1, 3}));
  // The first out-flow follows the two in-flows, whatever the order of the calls.
  EXPECT_EQ(plan.out_flow_place(0), 2u);
  EXPECT_EQ(plan.flow_plans.size(), 4u);

  // Deleted, the plan lists no flow plans of either kind but keeps every record in its place.
  plan.delete_plan();
  EXPECT_TRUE(std::as_const(plan).in_flows().empty());
  EXPECT_TRUE(std::as_const(plan).out_flows().empty());
  EXPECT_EQ(plan.out_flow_count(), 0u);
  // The records outlast the deletion, so the length of flow_plans is not the number of flows that
  // the plan lists. The last record is still at place 3, where a holder that noted its place can
  // read it.
  EXPECT_EQ(plan.flow_plans.size(), 4u);
  EXPECT_EQ(plan.flow_plans[3].quantity, 3);
}

TEST(OperationStateTest, TextForms) {
  EXPECT_EQ(to_string(OperationState::PLANNED), "PLANNED");
  EXPECT_EQ(to_string(OperationState::FROZEN), "FROZEN");
  // Fixes the numeric values as well as the names, so reordering the states fails here.
  EXPECT_EQ(static_cast<int>(OperationState::PLANNED), 0);
  EXPECT_EQ(static_cast<int>(OperationState::FROZEN), 1);
}

}  // namespace
}  // namespace supply
