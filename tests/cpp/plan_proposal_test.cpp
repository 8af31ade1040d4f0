// Proposals and proposal stacks: playing and giving back each kind, adjusting resource loads,
// moving stacks, turning groups into operation plans (new or merged) and shrinking the plans of
// an undone attempt.

#include "planning/plan_proposal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;

// Tests that build more than one Network add a suffix to this id, so that each network has a
// scenario of its own.
std::string scenario() {
  return test_scenario("plan_proposal_test");
}

// Make@B takes 2 A and 0.5 of Line per run and makes 1 B over two days.
struct Network {
  // The produced flow is passed before the consumed one. The handles built first are shared with
  // the flows, the load and the operation, so every part works on the same two SKUs and the same
  // resource.
  explicit Network(const std::string& scenario_id)
      : a(SKU::new_with_scenario("A@L", scenario_id)),
        b(SKU::new_with_scenario("B@L", scenario_id)),
        line(Resource::from_name_with_scenario("Line", scenario_id)),
        take(consume(2, a)),
        make(produce(1, b)),
        load(make_load(0.5, line)),
        operation(
            Operation::new_with_scenario("Make@B", 2, 0, 0, MaterialFlowVariant::make_single(make),
                                         MaterialFlowVariant::make_single(take),
                                         ResourceFlowVariant::make_single(load), scenario_id)) {
    // These two figures are the baseline of the expectations below: 100 of Line in the bucket of 1
    // January and 50 of A in stock from that day.
    line->lock()->set_capacity(jan(1), 100);
    add_stock(a, jan(1), 50);
  }

  // One pass of a run of `runs` starting on `start`, as the operation service records it.
  void push_run(ProposalStack& stack, int64_t group, Date start, double runs) const {
    // Quantities are totals for the whole run. Ten runs starting on 3 January take 20 of A and 5
    // of Line that day and make 10 of B on 5 January. The proposals point at this network's
    // members, so the network must outlive the stack.
    stack.play_and_push(Proposal{
        .value = Proposal::Flow{.flow = &take, .quantity = 2 * runs, .op_plan = {}, .date = start},
        .group_id = group});
    stack.play_and_push(Proposal{
        .value =
            Proposal::ResourceFlow{
                .resource_flow = &load, .quantity = 0.5 * runs, .op_plan = {}, .date = start},
        .group_id = group});
    stack.play_and_push(
        Proposal{.value =
                     Proposal::Flow{
                         .flow = &make, .quantity = runs, .op_plan = {}, .date = start.add_days(2)},
                 .group_id = group});
    // Pushed without playing, since a run itself books nothing; the flows and the load above carry
    // the changes. It is the fourth proposal of each pass, and tests that read its op_plan rely on
    // that place.
    stack.push(Proposal{.value = Proposal::Operation{.start_date = start,
                                                     .end_date = start.add_days(2),
                                                     .quantity = runs,
                                                     .op_plan = {},
                                                     .operation = &operation},
                        .group_id = group});
  }

  // Members are initialised in the order declared here, whatever the order of the initialiser
  // list. The SKUs and the resource must stay ahead of the flows and the load, and those ahead of
  // the operation that takes them.
  Shared<SKU> a, b;
  Shared<Resource> line;
  Shared<Flow> take, make;
  Shared<ResourceFlow> load;
  Shared<Operation> operation;
};

// Every case plays one proposal on its own, compares both stock profiles and the Line bucket, then
// resets it and expects the baseline again.
TEST(ProposalPlayTest, EachKindBooksItsChangeAndResetGivesItBack) {
  struct Case {
    const char* name;
    Proposal proposal;
    std::map<Date, double> a_played, b_played;
    double line_played;
  };
  const Network net(scenario());
  // The quantity is booked as it stands and not multiplied by the rate of the flow: 8 through a
  // flow that takes 2 per run changes A by -8, not -16. A SKU proposal takes from stock, so its 6
  // shows as -6 on B.
  const Case cases[] = {
      {"consume flow",
       Proposal{.value = Proposal::Flow{.flow = &net.take, .quantity = 8, .date = jan(3)}},
       {{jan(1), 50}, {jan(3), -8}},
       {},
       100},
      {"produce flow",
       Proposal{.value = Proposal::Flow{.flow = &net.make, .quantity = 4, .date = jan(5)}},
       {{jan(1), 50}},
       {{jan(5), 4}},
       100},
      {"resource flow",
       Proposal{
           .value =
               Proposal::ResourceFlow{.resource_flow = &net.load, .quantity = 30, .date = jan(4)}},
       {{jan(1), 50}},
       {},
       70},
      {"sku",
       Proposal{.value = Proposal::SKU{.date = jan(2), .quantity = 6, .sku = &net.b}},
       {{jan(1), 50}},
       {{jan(2), -6}},
       100},
      {"operation",
       Proposal{.value = Proposal::Operation{.start_date = jan(1),
                                             .end_date = jan(3),
                                             .quantity = 9,
                                             .operation = &net.operation}},
       {{jan(1), 50}},
       {},
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on fresh profiles: a given-back change leaves an entry of 0.
    net.a->lock()->inventory_profile.clear();
    net.b->lock()->inventory_profile.clear();
    add_stock(net.a, jan(1), 50);
    c.proposal.play();
    EXPECT_EQ(profile_of(net.a), c.a_played);
    EXPECT_EQ(profile_of(net.b), c.b_played);
    EXPECT_EQ(buckets_of(net.line).at(jan(1)), c.line_played);
    c.proposal.reset();
    // Compares the stock level rather than the whole profile, because the reset leaves an entry of
    // 0 on the date of the change.
    EXPECT_EQ(available_stock(net.a, jan(1)), 50);
    // The running total to the end of the month must be 0, so a change on any of the dates used
    // would show.
    EXPECT_EQ(net.b->lock()->inventory_profile.running_total(jan(31)), 0);
    EXPECT_EQ(buckets_of(net.line).at(jan(1)), 100);
  }
}

TEST(ProposalPlayTest, NegligibleAndNonFiniteChangesBookNothing) {
  const Network net(scenario());
  // The limit is inclusive and works on the size of the change: exactly 1e-6 books nothing, with
  // either sign. NaN and infinity must be stopped as well, since one of them in a running total
  // would spoil every later figure.
  for (const double quantity : {1e-6, -1e-6, 5e-7, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()}) {
    const Proposal take{.value =
                            Proposal::SKU{.date = jan(2), .quantity = quantity, .sku = &net.b}};
    const Proposal load{.value = Proposal::ResourceFlow{
                            .resource_flow = &net.load, .quantity = quantity, .date = jan(2)}};
    take.play();
    load.play();
    // The profile must have no entry at all, not even the entry of 0 that a play and reset would
    // leave.
    EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{})) << quantity;
    EXPECT_EQ(buckets_of(net.line).at(jan(1)), 100) << quantity;
  }
}

TEST(ProposalPlayTest, AFlowWhoseSkuIsGoneBooksNothing) {
  // An unregistered SKU is used so that the handle in this test is the one keeping it alive.
  Shared<SKU> sku = SKU::make_unregistered("Gone@L", scenario(), nullptr);
  const Shared<Flow> flow = consume(1, sku);
  const Proposal take{.value = Proposal::Flow{.flow = &flow, .quantity = 4, .date = jan(2)}};
  take.play();
  EXPECT_EQ(profile_of(sku), (std::map<Date, double>{{jan(2), -4}}));
  take.reset();
  // Giving back adds the opposite change on the same date, so the entry stays with a value of 0.
  EXPECT_EQ(profile_of(sku), (std::map<Date, double>{{jan(2), 0}}));

  // Dropping the handle ends the SKU, because the flow refers to it without owning it. The
  // proposal still points at a live flow, but the flow has no SKU to offer.
  sku.reset();
  EXPECT_EQ(flow->lock()->sku.peek(), nullptr);
  EXPECT_EQ(flow->lock()->sku.lock(), nullptr);
  take.play();  // nothing left to book on
  take.reset();
}

TEST(ProposalPlayTest, ALoadBeforeTheFirstBucketChangesAndReportsNothing) {
  // The most detailed log level is switched on so that any message about the load would reach the
  // captured output; at a higher level the silence would prove nothing.
  ASSERT_TRUE(test_logger::use(log::Level::Trace));
  const Network net(scenario());
  // The only bucket starts on 1 January, so a load dated before it has no bucket to draw from.
  const Proposal load{.value = Proposal::ResourceFlow{
                          .resource_flow = &net.load, .quantity = 10, .date = day(2023, 12, 31)}};
  EXPECT_EQ(capture_stdout([&] {
              load.play();
              load.reset();
            }),
            "");
  // The whole map is compared, so a new bucket made for the early date would fail as well as a
  // changed capacity.
  EXPECT_EQ(buckets_of(net.line), (std::map<Date, double>{{jan(1), 100}}));
}

TEST(ProposalStackTest, ResetAllAfterPlayingEveryProposalRestoresProfilesAndBuckets) {
  const Network net(scenario());
  ProposalStack stack;
  net.push_run(stack, 7, jan(3), 10);
  // Takes the 10 of B that the run makes on the same day, which is why B shows 0 on 5 January
  // before anything is given back.
  stack.play_and_push(
      Proposal{.value = Proposal::SKU{.date = jan(5), .quantity = 10, .sku = &net.b}});
  EXPECT_EQ(profile_of(net.a), (std::map<Date, double>{{jan(1), 50}, {jan(3), -20}}));
  EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{{jan(5), 0}}));
  EXPECT_EQ(buckets_of(net.line).at(jan(1)), 95);

  stack.reset_all();
  EXPECT_EQ(stack.size(), 5u);  // the stack keeps its proposals
  // The dates touched keep entries of 0; only the amounts return to what they were.
  EXPECT_EQ(profile_of(net.a), (std::map<Date, double>{{jan(1), 50}, {jan(3), 0}}));
  EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{{jan(5), 0}}));
  EXPECT_EQ(buckets_of(net.line).at(jan(1)), 100);
}

// A search that pushed onto a stack holding earlier proposals is undone alone: what it pushed
// is given back and taken off, and the earlier proposals stay played and listed.
TEST(ProposalStackTest, GiveBackFromUndoesAndDropsOnlyTheLaterProposals) {
  // The order matters: the size is noted before the later pushes, and that number is the place
  // from which proposals are given back.
  const Network net(scenario());
  ProposalStack stack;
  net.push_run(stack, 7, jan(3), 10);
  const size_t mark = stack.size();
  stack.give_back_from(mark, nullptr);  // nothing pushed since: nothing changes
  EXPECT_EQ(stack.size(), mark);

  // Four more runs take 8 of A on 4 January and 2 of Line, which brings the bucket from 95 to 93.
  // B gains 4 on 6 January and the SKU proposal takes 1 of it.
  net.push_run(stack, 8, jan(4), 4);
  stack.play_and_push(
      Proposal{.value = Proposal::SKU{.date = jan(6), .quantity = 1, .sku = &net.b}});
  EXPECT_EQ(profile_of(net.a),
            (std::map<Date, double>{{jan(1), 50}, {jan(3), -20}, {jan(4), -8}}));
  EXPECT_EQ(buckets_of(net.line).at(jan(1)), 93);

  stack.give_back_from(mark, nullptr);
  ASSERT_EQ(stack.size(), mark);
  // The last proposal left belongs to the first run, whose group is 7.
  EXPECT_EQ(stack.back().group_id, 7);
  EXPECT_EQ(profile_of(net.a),
            (std::map<Date, double>{{jan(1), 50}, {jan(3), -20}, {jan(4), 0}}));
  // The first run's 10 of B stay booked, while 6 January goes from 4 - 1 = 3 back to 0.
  EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{{jan(5), 10}, {jan(6), 0}}));
  EXPECT_EQ(buckets_of(net.line).at(jan(1)), 95);
}

TEST(ProposalStackTest, AppendMovesEveryProposalInOrderAndEmptiesTheOther) {
  const Network net(scenario());
  ProposalStack first;
  ProposalStack second;
  first.push(Proposal{.value = Proposal::SKU{.date = jan(1), .quantity = 1, .sku = &net.b}});
  second.push(Proposal{.value = Proposal::SKU{.date = jan(2), .quantity = 2, .sku = &net.b}});
  second.push(Proposal{.value = Proposal::SKU{.date = jan(3), .quantity = 3, .sku = &net.b}});
  first.append(second);
  EXPECT_TRUE(second.empty());
  ASSERT_EQ(first.size(), 3u);
  // The last proposal of the second stack, with quantity 3, lands at the end: the moved ones
  // follow the one already there and keep their order.
  EXPECT_EQ(view_of(first[2]).quantity, 3);
  ProposalStack empty;
  // Appending to an empty stack is checked separately, with all three proposals moving over.
  empty.append(first);
  EXPECT_EQ(empty.size(), 3u);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(profile_of(net.b), (std::map<Date, double>{}));  // moving plays nothing
}

TEST(ProposalStackTest, PushesKeepEveryProposalInOrderAcrossGrowthFromAnyStartingRoom) {
  // The room a stack starts from: none (no spare), or a spare buffer of that many proposals.
  for (const size_t spare_room : {size_t{0}, size_t{1}, size_t{3}, size_t{8}}) {
    SCOPED_TRACE(spare_room);
    // Declared outside the inner block because the stack hands its buffer back when it ends; the
    // spares must still exist then.
    ProposalStack::Spares spares;
    if (spare_room > 0) {
      // Only the capacity is set; the buffer itself holds no proposals. The count tells the stack
      // how many buffers are there to take.
      spares.buffers[0].reserve(spare_room);
      spares.count = 1;
    }
    std::vector<int64_t> expected;
    {
      ProposalStack stack(&spares);
      const auto push = [&](int64_t id) {
        // A run with no operation behind it is enough here, since only the group ids are compared
        // and giving back a run changes no stock or load.
        stack.push(Proposal{.value = Proposal::Operation{.quantity = 1}, .group_id = id});
        expected.push_back(id);
      };
      // Growth several times over, a drop back below the room, and growth again.
      for (int64_t id = 1; id <= 20; ++id) push(id);
      // Drops 20 proposals to 5. The pushes of 21 to 60 then bring the stack to 45, and the
      // expected list is cut in the same way.
      stack.give_back_from(5, nullptr);
      expected.resize(5);
      for (int64_t id = 21; id <= 60; ++id) push(id);
      ASSERT_EQ(stack.size(), expected.size());
      for (size_t place = 0; place < expected.size(); ++place) {
        EXPECT_EQ(stack[place].group_id, expected[place]);
      }
      EXPECT_EQ(spares.count, 0u);  // the spare was taken at the first push
    }
    // An ended stack's buffer goes back to the spares it came from, grown or not.
    EXPECT_EQ(spares.count, 1u);
  }
}

TEST(AdjustResourceProposalsTest, SetsLoadsAndGroupsOrEmptiesTheStack) {
  const Network net(scenario());
  const auto fill = [&](ProposalStack& stack) {
    // Both proposals are pushed without playing, so the bucket stays at 100 throughout and any
    // booking by the adjustment would show at the end.
    stack.push(Proposal{.value = Proposal::ResourceFlow{
                            .resource_flow = &net.load, .quantity = 40, .date = jan(4)}});
    stack.push(Proposal{.value = Proposal::SKU{.date = jan(4), .quantity = 3, .sku = &net.b}});
  };
  ProposalStack stack;
  fill(stack);
  // The old load of 40 is replaced, not scaled: 30 runs at 0.5 of Line each give 15. The load also
  // takes group 12, while the SKU proposal keeps its quantity and its default group of 0.
  Proposal::adjust_resource_proposals(stack, 12, 30);
  EXPECT_EQ(views_of(stack),
            (std::vector<ProposalView>{{Proposal::Kind::ResourceFlow, 12, jan(4), 15},
                                       {Proposal::Kind::SKU, 0, jan(4), 3}}));
  // With no meaningful number of runs the whole stack is emptied, SKU proposals included. NaN is
  // listed because it compares false with everything and can slip past a plain comparison with a
  // limit.
  for (const double nothing : {0.0, 5e-7, std::numeric_limits<double>::quiet_NaN()}) {
    ProposalStack dropped;
    fill(dropped);
    Proposal::adjust_resource_proposals(dropped, 12, nothing);
    EXPECT_TRUE(dropped.empty()) << nothing;
  }
  EXPECT_EQ(buckets_of(net.line).at(jan(1)), 100);  // nothing was given back or played
}

TEST(CreateOperationPlansTest, AGroupBecomesOnePlanWithItsFlowPlansAndLoads) {
  const Network net(scenario());
  ProposalStack stack;
  // A SKU proposal without a group comes first. It must not end up in the plan, and it moves the
  // run of group 41 from place 3 to place 4.
  stack.play_and_push(
      Proposal{.value = Proposal::SKU{.date = jan(9), .quantity = 1, .sku = &net.b}});
  net.push_run(stack, 41, jan(3), 10);
  stack.create_operation_plans();

  const std::vector<Shared<OperationPlan>> plans = net.operation->lock()->operation_plans.all();
  ASSERT_EQ(plans.size(), 1u);
  // The plan copies the dates and totals of the proposals: 20 of A in, 10 of B out and 5 of Line.
  EXPECT_EQ(view_of(plans[0]), (PlanView{.start = jan(3),
                                         .end = jan(5),
                                         .quantity = 10,
                                         .in_flows = {{jan(3), 20}},
                                         .out_flows = {{jan(5), 10}},
                                         .loads = {{jan(3), 5}}}));
  const auto plan = plans[0]->lock();
  EXPECT_EQ(plan->state, OperationState::PLANNED);
  EXPECT_EQ(plan->operation.lock(), net.operation);
  EXPECT_EQ(plan->in_flows()[0].flow, net.take);
  EXPECT_EQ(plan->out_flows()[0].flow, net.make);
  EXPECT_EQ(plan->in_resource_flows[0].flow_ref, net.load);
  // The run proposal remembers the plan made from it, which is what later lets the stack shrink
  // that plan again.
  EXPECT_EQ(std::get<Proposal::Operation>(stack[4].value).op_plan, plans[0].get());
  // Recording books nothing more.
  EXPECT_EQ(profile_of(net.a), (std::map<Date, double>{{jan(1), 50}, {jan(3), -20}}));
  EXPECT_EQ(buckets_of(net.line).at(jan(1)), 95);
}

// A plan comes from a run. A SKU proposal alone, or a flow that has a group but no run in it, is
// booked in stock but leaves the operation's plan list empty.
TEST(CreateOperationPlansTest, StacksWithoutARunMakeNoPlan) {
  const Network net(scenario());
  ProposalStack skus;
  skus.play_and_push(
      Proposal{.value = Proposal::SKU{.date = jan(2), .quantity = 3, .sku = &net.a}});
  skus.create_operation_plans();
  ProposalStack flows_only;
  flows_only.play_and_push(Proposal{
      .value = Proposal::Flow{.flow = &net.take, .quantity = 4, .date = jan(2)}, .group_id = 5});
  flows_only.create_operation_plans();
  EXPECT_TRUE(net.operation->lock()->operation_plans.empty());
}

TEST(CreateOperationPlansTest,
     ARunOnTheStartOfAnExistingPlanEnlargesItUnlessTheLeadTimeIsStochastic) {
  for (const bool stochastic : {false, true}) {
    SCOPED_TRACE(stochastic ? "stochastic lead time" : "fixed lead time");
    const Network net(scenario() + (stochastic ? ".stochastic" : ".fixed"));
    // Having a distribution at all is what makes the lead time count as stochastic; its default
    // values are enough.
    if (stochastic) net.operation->lock()->distribution = OperationDistribution{};
    ProposalStack first;
    net.push_run(first, 1, jan(3), 10);
    first.create_operation_plans();
    ProposalStack second;
    net.push_run(second, 2, jan(3), 5);
    second.create_operation_plans();

    // The second stack's run of 5 starts on the same day as the first one's 10, so everything is
    // added up: quantity 15, 30 of A in, 15 of B out and 7.5 of Line.
    const PlanView merged{.start = jan(3),
                          .end = jan(5),
                          .quantity = 15,
                          .in_flows = {{jan(3), 30}},
                          .out_flows = {{jan(5), 15}},
                          .loads = {{jan(3), 7.5}}};
    const PlanView first_plan{.start = jan(3),
                              .end = jan(5),
                              .quantity = 10,
                              .in_flows = {{jan(3), 20}},
                              .out_flows = {{jan(5), 10}},
                              .loads = {{jan(3), 5}}};
    const PlanView second_plan{.start = jan(3),
                               .end = jan(5),
                               .quantity = 5,
                               .in_flows = {{jan(3), 10}},
                               .out_flows = {{jan(5), 5}},
                               .loads = {{jan(3), 2.5}}};
    const std::vector<PlanView> expected =
        stochastic ? std::vector<PlanView>{first_plan, second_plan} : std::vector<PlanView>{merged};
    EXPECT_EQ(plans_of(net.operation), expected);
    // The newer run points at the last plan in the list in both cases: the enlarged plan when the
    // two are merged, its own plan when they are not.
    EXPECT_EQ(std::get<Proposal::Operation>(second[3].value).op_plan,
              net.operation->lock()->operation_plans.all().back().get());
  }
}

TEST(CreateOperationPlansTest, SeveralGroupsOfOneStackMakeSeveralPlans) {
  const Network net(scenario());
  ProposalStack stack;
  // The two runs start on different days, so neither can enlarge the other's plan.
  net.push_run(stack, 9, jan(6), 4);
  net.push_run(stack, 8, jan(3), 6);
  stack.create_operation_plans();
  std::vector<PlanView> plans = plans_of(net.operation);
  ASSERT_EQ(plans.size(), 2u);
  // Sorting by start keeps this test independent of the order in which the plans are made; that
  // order has tests of its own below.
  std::sort(plans.begin(), plans.end(),
            [](const PlanView& x, const PlanView& y) { return x.start < y.start; });
  EXPECT_EQ(plans[0].quantity, 6);
  EXPECT_EQ(plans[0].in_flows, (std::vector<std::pair<Date, double>>{{jan(3), 12}}));
  EXPECT_EQ(plans[1].quantity, 4);
  EXPECT_EQ(plans[1].out_flows, (std::vector<std::pair<Date, double>>{{jan(8), 4}}));
}

// Groups listed interleaved, with ids falling as the stack grows, each listing its out-flow
// before its two in-flows: the plans come in ascending group id, each with its in-flows, then its
// out-flows, each in stack order. Few groups and many (more proposals than a short stack holds).
TEST(CreateOperationPlansTest, GroupsBecomePlansInAscendingIdWithFlowPlansInStackOrder) {
  // Each group pushes five proposals, so the stacks hold 15 and 60.
  for (const int groups : {3, 12}) {
    SCOPED_TRACE(groups);
    std::string scenario_id = scenario();
    scenario_id += ".groups";
    scenario_id += std::to_string(groups);
    const Network net(scenario_id);
    ProposalStack stack;
    // Ids fall as the group number rises: with three groups they are 30, 20 and 10, so the group
    // pushed last has the lowest id.
    const auto id_of = [groups](int group) { return int64_t{10} * (groups - group); };
    // Every group starts on a day of its own, from 2 January on, so no two runs are merged into
    // one plan.
    const auto start_of = [](int group) { return jan(2 + group); };
    const auto push = [&](int group, Proposal::Value value) {
      stack.push(Proposal{.value = value, .group_id = id_of(group)});
    };
    for (int group = 0; group < groups; ++group) {
      // The group number is part of every quantity, so a record that lands in the wrong plan shows
      // up in the comparison. The amounts ignore the rates of the flows on purpose, because plans
      // must copy them and not work them out again.
      push(group, Proposal::Flow{.flow = &net.make, .quantity = 1.0 + group, .date = jan(28)});
    }
    for (int group = 0; group < groups; ++group) {
      push(group,
           Proposal::Flow{.flow = &net.take, .quantity = 100.0 + group, .date = start_of(group)});
      push(group,
           Proposal::ResourceFlow{
               .resource_flow = &net.load, .quantity = 0.5 + group, .date = start_of(group)});
    }
    for (int group = 0; group < groups; ++group) {
      // The second in-flow is 100 larger than the first on the same date, which makes a swap of
      // the two visible.
      push(group,
           Proposal::Flow{.flow = &net.take, .quantity = 200.0 + group, .date = start_of(group)});
      push(group, Proposal::Operation{.start_date = start_of(group),
                                      .end_date = jan(28),
                                      .quantity = 1.0 + group,
                                      .operation = &net.operation});
    }
    stack.create_operation_plans();

    std::vector<PlanView> expected;
    // Counting the groups down gives ascending ids, the order in which the plans are expected.
    for (int group = groups - 1; group >= 0; --group) {
      expected.push_back(
          PlanView{.start = start_of(group),
                   .end = jan(28),
                   .quantity = 1.0 + group,
                   .in_flows = {{start_of(group), 100.0 + group}, {start_of(group), 200.0 + group}},
                   .out_flows = {{jan(28), 1.0 + group}},
                   .loads = {{start_of(group), 0.5 + group}}});
    }
    EXPECT_EQ(plans_of(net.operation), expected);
  }
}

// How records find their group's run, whatever the order of the stack: only a group's first
// run makes a plan, a group without a run lends its records to none, a record listed after its
// run still belongs to the plan, and runs pushed out of id order make their plans in id order.
TEST(CreateOperationPlansTest, EachGroupsRecordsGoToThePlanOfItsFirstRun) {
  // A short code for the kind of proposal, so that a case can list its stack in one line per
  // record; value_of below turns it into the real proposal.
  enum class Push { Take, Make, Load, Run };
  struct Pushed {
    Push what;
    int64_t group;
    Date date;
    double quantity;
  };
  struct Case {
    const char* name;
    std::vector<Pushed> stack;
    std::vector<PlanView> plans;  // in list order
    std::vector<size_t> recorded;  // the places of the runs that record a plan
  };
  // In the last case group 2 comes first in the plans although group 7 was pushed first. Group 7
  // keeps its first run of 1 on 3 January; its run of 9 on 5 January is neither added nor made
  // into a plan, so only places 0 and 2 record one.
  const std::vector<Case> cases = {
      {"a later run of the group makes no plan",
       {{Push::Take, 5, jan(3), 10}, {Push::Run, 5, jan(3), 5}, {Push::Run, 5, jan(4), 7}},
       {{.start = jan(3), .end = jan(5), .quantity = 5, .in_flows = {{jan(3), 10}}}},
       {1}},
      {"a group without a run",
       {{Push::Take, 3, jan(2), 99}, {Push::Take, 4, jan(3), 8}, {Push::Run, 4, jan(3), 4}},
       {{.start = jan(3), .end = jan(5), .quantity = 4, .in_flows = {{jan(3), 8}}}},
       {2}},
      {"records after the run",
       {{Push::Run, 6, jan(3), 2},
        {Push::Make, 6, jan(5), 2},
        {Push::Take, 6, jan(3), 4},
        {Push::Load, 6, jan(3), 1}},
       {{.start = jan(3),
         .end = jan(5),
         .quantity = 2,
         .in_flows = {{jan(3), 4}},
         .out_flows = {{jan(5), 2}},
         .loads = {{jan(3), 1}}}},
       {0}},
      {"runs out of id order, one group run twice",
       {{Push::Run, 7, jan(3), 1},
        {Push::Take, 2, jan(4), 20},
        {Push::Run, 2, jan(4), 3},
        {Push::Run, 7, jan(5), 9},
        {Push::Take, 7, jan(3), 2}},
       {{.start = jan(4), .end = jan(6), .quantity = 3, .in_flows = {{jan(4), 20}}},
        {.start = jan(3), .end = jan(5), .quantity = 1, .in_flows = {{jan(3), 2}}}},
       {0, 2}},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& each = cases[index];
    SCOPED_TRACE(each.name);
    // Each case gets its own scenario, so plans from an earlier case cannot be merged with or
    // listed beside its own.
    const Network net(scenario() + ".records" + std::to_string(index));
    ProposalStack stack;
    const auto value_of = [&net](const Pushed& pushed) -> Proposal::Value {
      switch (pushed.what) {
        case Push::Take:
          return Proposal::Flow{
              .flow = &net.take, .quantity = pushed.quantity, .date = pushed.date};
        case Push::Make:
          return Proposal::Flow{
              .flow = &net.make, .quantity = pushed.quantity, .date = pushed.date};
        case Push::Load:
          return Proposal::ResourceFlow{
              .resource_flow = &net.load, .quantity = pushed.quantity, .date = pushed.date};
        // Leaves the switch for the return below it, so the function still ends in a return
        // whatever value it is given.
        case Push::Run:
          break;
      }
      return Proposal::Operation{.start_date = pushed.date,
                                 .end_date = pushed.date.add_days(2),
                                 .quantity = pushed.quantity,
                                 .operation = &net.operation};
    };
    for (const Pushed& pushed : each.stack) {
      // Pushed without playing: making plans works from the listed records alone and does not need
      // them to be booked.
      stack.push(Proposal{.value = value_of(pushed), .group_id = pushed.group});
    }
    std::vector<Shared<OperationPlan>> made;
    // The plans made are also handed to the caller, in the same order as the operation lists them.
    stack.create_operation_plans(&made);

    EXPECT_EQ(plans_of(net.operation), each.plans);
    const std::vector<Shared<OperationPlan>> listed = net.operation->lock()->operation_plans.all();
    EXPECT_EQ(made, listed);
    std::vector<size_t> recorded;
    for (size_t place = 0; place < stack.size(); ++place) {
      const auto* run = std::get_if<Proposal::Operation>(&stack[place].value);
      // Skips the other kinds of proposal and the runs that made no plan, which keep a null
      // op_plan.
      if (run == nullptr || run->op_plan == nullptr) continue;
      recorded.push_back(place);
      // A recorded pointer must belong to a plan that the operation really lists.
      EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const Shared<OperationPlan>& plan) {
        return plan.get() == run->op_plan;
      }));
    }
    EXPECT_EQ(recorded, each.recorded);
  }
}

TEST(ResizeAttachedOperationPlansTest, ShrinksAMergedPlanAndDetachesAnEmptiedOne) {
  const Network net(scenario());
  ProposalStack first;
  net.push_run(first, 1, jan(3), 10);
  first.create_operation_plans();
  ProposalStack second;
  net.push_run(second, 2, jan(3), 5);
  second.create_operation_plans();
  // This handle keeps the plan alive after the operation lets go of it, so its fields can still be
  // read at the end.
  const Shared<OperationPlan> plan = net.operation->lock()->operation_plans.front();

  // Takes the second stack's 5 runs out of the merged plan of 15. Quantity, flows and load all
  // fall together, back to what the first stack had recorded.
  second.resize_attached_operation_plans();
  EXPECT_EQ(plans_of(net.operation), (std::vector<PlanView>{{.start = jan(3),
                                                             .end = jan(5),
                                                             .quantity = 10,
                                                             .in_flows = {{jan(3), 20}},
                                                             .out_flows = {{jan(5), 10}},
                                                             .loads = {{jan(3), 5}}}}));
  // Resizing changes no stock and no capacity.
  EXPECT_EQ(buckets_of(net.line).at(jan(1)), 92.5);

  // The first stack's run points at the same plan, and its 10 runs are all that is left. The plan
  // would come to nothing, so it is taken off the operation's list instead of staying there with a
  // quantity of 0.
  first.resize_attached_operation_plans();
  EXPECT_TRUE(net.operation->lock()->operation_plans.empty());
  EXPECT_EQ(plan->lock()->quantity, 10);  // the detached plan keeps its fields
}

TEST(ResizeAttachedOperationPlansTest, OperationProposalsWithoutPlanAreSkipped) {
  const Network net(scenario());
  ProposalStack stack;
  // The run is booked but never turned into a plan, so its op_plan is still null when the resize
  // reaches it.
  net.push_run(stack, 3, jan(3), 10);
  stack.resize_attached_operation_plans();  // never recorded: nothing to shrink
  EXPECT_TRUE(net.operation->lock()->operation_plans.empty());
}

}  // namespace
}  // namespace supply
