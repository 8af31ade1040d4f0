// The basic operation planning service: operation quantities from the produce quantity per,
// passes over capacity and material, lot sizes, the material retry, simultaneous consume
// groups, co-products, unusable quantities per, operations met again on the ask path, and the
// proposals and trace lines of each pass.

#include "planning/basic_operation_planning_service.h"

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "models/multi_step_process.h"
#include "models/simultaneous_flow.h"
#include "planning/specification.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;
using Kind = Proposal::Kind;

// Scenario id the tests below build their networks in. Tests that loop over cases append the case
// name, so that each case makes its own P@L and Make instead of meeting those of the case before.
std::string scenario() {
  return test_scenario("basic_operation_planning_service_test");
}

// The network of one test: a scenario with P@L in it and helpers that add SKUs, resources and
// operations to the same scenario. The helpers are const because they register new objects and
// leave both fields as they are.
struct Network {
  // The id is moved into the field, so P@L has to be made from the field and not from the
  // parameter, which has been moved from by then.
  explicit Network(std::string scenario_id)
      : scenario(std::move(scenario_id)), p(SKU::new_with_scenario("P@L", scenario)) {}

  // Stock is booked on Jan 1, ahead of the dates the tests ask for. A stock of 0 books nothing and
  // leaves the profile empty.
  Shared<SKU> sku(const std::string& name, double stock = 0) const {
    const Shared<SKU> made = SKU::new_with_scenario(name, scenario);
    if (stock > 0) add_stock(made, jan(1), stock);
    return made;
  }
  // Each pair is the start of a bucket and its capacity; a bucket lasts until the next one starts.
  // With buckets on Jan 1, 6 and 9, a load on Jan 8 draws on that of Jan 6. Days before the first
  // start have no capacity.
  Shared<Resource> resource(const std::string& name,
                            std::vector<std::pair<Date, double>> buckets) const {
    const Shared<Resource> made = Resource::from_name_with_scenario(name, scenario);
    for (const auto& [start, capacity] : buckets) made->lock()->set_capacity(start, capacity);
    return made;
  }
  // A minimum lot or increment of 0 leaves the run size unrounded. The consume flows and loads
  // default to none, and an operation without them is limited by neither material nor capacity.
  Shared<Operation> operation(const std::string& name, int32_t lead_time, int32_t min_lot,
                              int32_t increment, MaterialFlowVariant produce_flow,
                              MaterialFlowVariant consume_flow = {},
                              ResourceFlowVariant loads = {}) const {
    return Operation::new_with_scenario(name, lead_time, min_lot, increment,
                                        std::move(produce_flow), std::move(consume_flow),
                                        std::move(loads), scenario);
  }

  // Declared before the SKU because fields are initialised in this order and the SKU's initialiser
  // reads this one.
  std::string scenario;
  Shared<SKU> p;
};

// "Make" consumes one C@L per unit made, in runs of 10, with 60 of C@L in stock.
struct ShortInput {
  Shared<SKU> c;
  // The same flow object the operation consumes through, kept so that a test can check that a
  // proposal points to this very flow.
  Shared<Flow> input;
  Shared<Operation> make;
};

// One flow goes both into the operation and into the result. With 60 in stock and one C@L per
// unit, an ask for 100 is 40 short.
ShortInput short_input(const Network& net) {
  const Shared<SKU> c = net.sku("C@L", 60);
  const Shared<Flow> input = consume(1, c);
  return {c, input,
          net.operation("Make", 0, 0, 10, MaterialFlowVariant::make_single(produce(1, net.p)),
                        MaterialFlowVariant::make_single(input))};
}

// Asks the operation directly, with an empty SKU handle as the motivator, since no SKU stands
// behind the ask. The answer is in units of product and not in runs: 5 runs at 2 per run answer
// 10.
double ask(const Shared<Operation>& operation, Date date, double quantity, Specification& spec,
           ProposalStack& stack) {
  const Shared<SKU> no_sku;
  return BasicOperationPlanningService(operation).ask(date, stack, spec, Motivator::sku(no_sku),
                                                      quantity);
}

// Runs are the asked quantity divided by the quantity per run, raised to the minimum lot and then
// to the next increment. 10 asked at 2 per run makes 5 runs; 10 at a minimum of 25 makes 25; 27 in
// steps of 5 makes 30. The promise is what the runs make, so it can exceed the ask.
TEST(BasicOperationServiceTest, OneRunOfTheOperationQuantityEndingOnTheDueDate) {
  struct Case {
    const char* name;
    double produce_per;
    int32_t min_lot, increment;
    double asked;
    double promised;
    double runs;
  };
  const Case cases[] = {
      {"two per run", 2, 0, 0, 10, 10, 5},
      {"rounded up to the minimum lot", 1, 25, 5, 10, 25, 25},
      {"rounded up to the increment grid", 1, 25, 5, 27, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Network net(scenario() + "." + c.name);
    const Shared<Flow> output = produce(c.produce_per, net.p);
    const Shared<Operation> make =
        net.operation("Make", 3, c.min_lot, c.increment, MaterialFlowVariant::make_single(output));
    Specification spec(2, 0);
    ProposalStack stack;
    EXPECT_EQ(ask(make, jan(10), c.asked, spec, stack), c.promised);
    // The output is listed on the due date and the run on its start, three days of lead time
    // earlier. The output comes before the run in the stack, which is why the checks below read
    // the flow at index 0 and the run at index 1.
    EXPECT_EQ(normalized_views_of(stack),
              (std::vector<ProposalView>{{Kind::Flow, 1, jan(10), c.produce_per * c.runs},
                                         {Kind::Operation, 1, jan(7), c.runs}}));
    // The view shows only the run's start date, so the end date and the operation are read from
    // the proposal itself.
    const auto& run = std::get<Proposal::Operation>(stack[1].value);
    EXPECT_EQ(run.end_date, jan(10));
    EXPECT_EQ(*run.operation, make);
    EXPECT_EQ(*std::get<Proposal::Flow>(stack[0].value).flow, output);
    EXPECT_EQ(profile_of(net.p), (std::map<Date, double>{{jan(10), c.produce_per * c.runs}}));
    EXPECT_FALSE(spec.material_constrained);
    EXPECT_TRUE(make->lock()->operation_plans.empty());  // plans come later, from the stack
  }
}

// 100 runs need 100 of C@L and 60 are there. The 60 is rounded down to a multiple of 10, which
// leaves it at 60, and the material is asked a second time for exactly that. The 40 still missing
// start no further pass: the trace ends with the promise.
TEST(BasicOperationServiceTest, ShortMaterialIsRoundedDownToALotAndAskedAgain) {
  // Trace lines go through the logger at this level, so it has to be set before the output is
  // captured. The assertion ends the test if that fails, as the text compared below would then
  // mean nothing.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const Network net(scenario());
  const ShortInput short_of = short_input(net);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = 0;
  // The second material line again shows 60 available. That is the sign that the first ask was
  // undone before the retry; otherwise the retry would find 0.
  const std::string out =
      capture_stdout([&] { promised = ask(short_of.make, jan(10), 100, spec, stack); });
  EXPECT_EQ(promised, 60);
  EXPECT_TRUE(spec.material_constrained);
  EXPECT_EQ(out,
            "  Need to  Op:Make Quantity:100 on 2024-01-10 q_per:1,minlot:0,increment:10,lt:0\n"
            "    Material required from: C@L : 100 on 2024-01-10 available: 60\n"
            "    Material Promised by C@L is 60\n"
            "    Material required from: C@L : 60 on 2024-01-10 available: 60\n"
            "    Material Promised by C@L is 60\n"
            "  Promise from Operation: Make is 60\n");
  // The first ask was given back; the retry's consumption is stamped with the pass's group.
  EXPECT_EQ(normalized_views_of(stack),
            (std::vector<ProposalView>{{Kind::Flow, 1, jan(10), 60},
                                       {Kind::Flow, 1, jan(10), 60},
                                       {Kind::Operation, 1, jan(10), 60}}));
  EXPECT_EQ(*std::get<Proposal::Flow>(stack[0].value).flow, short_of.input);
  // A single consumption of 60 on Jan 10, although the material was asked twice.
  EXPECT_EQ(profile_of(short_of.c), (std::map<Date, double>{{jan(1), 60}, {jan(10), -60}}));
}

// The material ask pushes onto the stack it is given: a short ask gives back and takes off only
// what it pushed, and what the stack held before stays booked and listed.
TEST(BasicOperationServiceTest, AShortMaterialAskGivesBackOnlyWhatItPushed) {
  const Network net(scenario());
  const ShortInput short_of = short_input(net);
  Specification spec(2, 0);
  ProposalStack stack;
  // Books 7 of C@L ahead of the ask, outside any pass, hence group 0 in the views below. The
  // proposal holds the address of the handle, so the network objects are declared before the stack
  // and outlive it.
  stack.play_and_push(
      Proposal{.value = Proposal::SKU{.date = jan(5), .quantity = 7, .sku = &short_of.c}});
  // 53 left for the run: rounded down to the increment and asked again.
  EXPECT_EQ(ask(short_of.make, jan(10), 100, spec, stack), 50);
  EXPECT_EQ(normalized_views_of(stack),
            (std::vector<ProposalView>{{Kind::SKU, 0, jan(5), 7},
                                       {Kind::Flow, 1, jan(10), 50},
                                       {Kind::Flow, 1, jan(10), 50},
                                       {Kind::Operation, 1, jan(10), 50}}));
  // 57 of the 60 are taken: the 7 booked first and the run's 50. The 3 left over are less than one
  // increment.
  EXPECT_EQ(profile_of(short_of.c),
            (std::map<Date, double>{{jan(1), 60}, {jan(5), -7}, {jan(10), -50}}));
}

// 40 runs are wanted and the material carries 20. Rounding down cannot give a lot below the
// minimum of 25, so the run size becomes 0 and the 20 taken from C@L are given back.
TEST(BasicOperationServiceTest, MaterialBelowTheMinimumLotPlansNothing) {
  const Network net(scenario());
  const Shared<SKU> c = net.sku("C@L", 20);
  const Shared<Resource> line = net.resource("Line", {{jan(1), 100}});
  const Shared<Operation> make =
      net.operation("Make", 0, 25, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
                    MaterialFlowVariant::make_single(consume(1, c)),
                    ResourceFlowVariant::make_single(make_load(1, line)));
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(ask(make, jan(10), 40, spec, stack), 0);
  EXPECT_TRUE(spec.material_constrained);
  EXPECT_TRUE(stack.empty());  // no capacity taken, no run made
  // The bucket still holds its full 100 although the line could have carried all 40 runs: a pass
  // that ends for lack of material leaves no load behind.
  EXPECT_EQ(buckets_of(line), (std::map<Date, double>{{jan(1), 100}}));
  EXPECT_EQ(available_stock(c, jan(10)), 20);
}

// The first round asks X@L for 100 and Y@L for 200, each for the whole 100 runs. X@L covers 100
// runs, Y@L covers 30 / 2 = 15, and the smaller number decides. The second round asks both again
// for 15 runs, so that X@L does not keep 85 units booked for runs that are not made.
TEST(BasicOperationServiceTest, EveryMemberOfAConsumeGroupIsAskedForTheFullQuantity) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const Network net(scenario());
  const Shared<SKU> x = net.sku("X@L", 100);
  const Shared<SKU> y = net.sku("Y@L", 30);
  const Shared<Operation> make =
      net.operation("Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
                    MaterialFlowVariant::make_simultaneous(
                        SimultaneousFlow::create({consume(1, x), consume(2, y)})));
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = 0;
  const std::string out = capture_stdout([&] { promised = ask(make, jan(10), 100, spec, stack); });
  EXPECT_EQ(promised, 15);
  EXPECT_EQ(out,
            "  Need to  Op:Make Quantity:100 on 2024-01-10 q_per:1,minlot:0,increment:0,lt:0\n"
            "    Material required from: X@L : 100 on 2024-01-10 available: 100\n"
            "    Material Promised by X@L is 100\n"
            "    Material required from: Y@L : 200 on 2024-01-10 available: 30\n"
            "    Material Promised by Y@L is 30\n"
            "    Material required from: X@L : 15 on 2024-01-10 available: 100\n"
            "    Material Promised by X@L is 15\n"
            "    Material required from: Y@L : 30 on 2024-01-10 available: 30\n"
            "    Material Promised by Y@L is 30\n"
            "  Promise from Operation: Make is 15\n");
  // Only the second round is listed: 15 of X@L, 30 of Y@L, then the output and the run, all in one
  // group.
  EXPECT_EQ(normalized_views_of(stack),
            (std::vector<ProposalView>{{Kind::Flow, 1, jan(10), 15},
                                       {Kind::Flow, 1, jan(10), 30},
                                       {Kind::Flow, 1, jan(10), 15},
                                       {Kind::Operation, 1, jan(10), 15}}));
  EXPECT_EQ(available_stock(x, jan(10)), 85);
  EXPECT_EQ(available_stock(y, jan(10)), 0);
}

// The members are asked in the order they were given to the group, and the quantity per is checked
// when a member's turn comes. The bad one stands in the middle to show both sides: the member
// before it has to be undone, and the one after it is never reached.
TEST(BasicOperationServiceTest, AnUnusableGroupMemberEndsTheMaterialAsk) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const Network net(scenario());
  const Shared<SKU> x = net.sku("X@L", 100);
  const Shared<SKU> y = net.sku("Y@L", 100);
  const Shared<SKU> z = net.sku("Z@L", 100);
  const Shared<Operation> make =
      net.operation("Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
                    MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(
                        {consume(1, x), consume(-1, y), consume(1, z)})));
  Specification spec(2, 1);
  ProposalStack stack;
  // Starts at a value the ask does not return here, so that the 0 checked below must come from the
  // ask.
  double promised = -1;
  const std::string out = capture_stdout([&] { promised = ask(make, jan(10), 10, spec, stack); });
  // X is asked and given back; Y stops the ask before Z is asked.
  EXPECT_EQ(out,
            "  Need to  Op:Make Quantity:10 on 2024-01-10 q_per:1,minlot:0,increment:0,lt:0\n"
            "    Material required from: X@L : 10 on 2024-01-10 available: 100\n"
            "    Material Promised by X@L is 10\n"
            "Operation Make cannot be planned with a consume quantity per of -1\n"
            "  Promise from Operation: Make is 0\n");
  EXPECT_EQ(promised, 0);
  EXPECT_TRUE(stack.empty());
  // X@L was booked for 10 and is back at 100; the other two were never touched.
  for (const Shared<SKU>& sku : {x, y, z}) EXPECT_EQ(available_stock(sku, jan(10)), 100);
}

// Each pass starts its run on the latest day with free capacity, takes what that day's bucket can
// carry and leaves the rest to the next pass. 100 runs at 0.5 each need 50 of capacity, while the
// latest bucket holds 10, so one pass cannot carry them.
TEST(BasicOperationServiceTest, CapacityOnSeveralDaysMakesOnePassPerDay) {
  const Network net(scenario());
  const Shared<SKU> c = net.sku("C@L", 1000);
  // At 0.5 per run these carry 40, 60 and 20 runs. The due date of Jan 12 less two days of lead
  // time is Jan 10, in the last bucket. Once that is used up the next start is Jan 8, the last day
  // of the bucket before it, and then Jan 5.
  const Shared<Resource> line = net.resource("Line", {{jan(1), 20}, {jan(6), 30}, {jan(9), 10}});
  const Shared<Operation> make =
      net.operation("Make", 2, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
                    MaterialFlowVariant::make_single(consume(2, c)),
                    ResourceFlowVariant::make_single(make_load(0.5, line)));
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(ask(make, jan(12), 100, spec, stack), 100);
  // Runs of 20 on Jan 10, 60 on Jan 8 and 20 on Jan 5, each its own group.
  EXPECT_EQ(normalized_views_of(stack),
            (std::vector<ProposalView>{{Kind::Flow, 1, jan(10), 40},
                                       {Kind::ResourceFlow, 1, jan(10), 10},
                                       {Kind::Flow, 1, jan(12), 20},
                                       {Kind::Operation, 1, jan(10), 20},
                                       {Kind::Flow, 2, jan(8), 120},
                                       {Kind::ResourceFlow, 2, jan(8), 30},
                                       {Kind::Flow, 2, jan(10), 60},
                                       {Kind::Operation, 2, jan(8), 60},
                                       {Kind::Flow, 3, jan(5), 40},
                                       {Kind::ResourceFlow, 3, jan(5), 10},
                                       {Kind::Flow, 3, jan(7), 20},
                                       {Kind::Operation, 3, jan(5), 20}}));
  // Each pass adds four proposals, so indexes 0, 4 and 8 are the first of each pass. The views
  // number the groups from 1; here the ids themselves are compared, and they have to grow from
  // pass to pass.
  EXPECT_LT(stack[0].group_id, stack[4].group_id);
  EXPECT_LT(stack[4].group_id, stack[8].group_id);
  // The last pass needs 20 runs, or 10 of capacity, so the earliest bucket keeps half of its 20.
  EXPECT_EQ(buckets_of(line), (std::map<Date, double>{{jan(1), 10}, {jan(6), 0}, {jan(9), 0}}));
  // Output arrives two days after each start, so the earlier passes deliver ahead of the due date
  // of Jan 12.
  EXPECT_EQ(profile_of(net.p),
            (std::map<Date, double>{{jan(7), 20}, {jan(10), 60}, {jan(12), 20}}));
  EXPECT_FALSE(spec.material_constrained);
}

// The passes of one ask list their material sub-searches in the same room (on the stack for a
// few consumed flows, in scratch for more): each pass groups the last proposal of each of its
// own sub-searches, and the ask gives back any scratch it took.
TEST(BasicOperationServiceTest, EachPassGroupsItsOwnConsumeGroupAsks) {
  // Both group sizes run with and without a planning state, which makes four networks, each under
  // a scenario name of its own.
  for (const size_t members : {size_t{2}, size_t{6}}) {
    for (const bool with_state : {true, false}) {
      const std::string name = std::to_string(members) + " members, " +
                               (with_state ? "a planning state" : "the thread's scratch");
      SCOPED_TRACE(name);
      const Network net(scenario() + "." + name);
      // Member i takes i + 1 of its own SKU (A@L, B@L, ...) per run.
      std::vector<Shared<SKU>> inputs;
      std::vector<Shared<Flow>> flows;
      for (size_t index = 0; index < members; ++index) {
        // Names run from A@L to F@L at six members. The stock of 1000 is never the limit: the
        // largest take is 6 per run for 40 runs, 240 in all, so only capacity splits the ask into
        // passes.
        inputs.push_back(net.sku(std::string(1, static_cast<char>('A' + index)) + "@L", 1000));
        flows.push_back(consume(static_cast<double>(index + 1), inputs.back()));
      }
      const Shared<Resource> line = net.resource("Line", {{jan(1), 20}, {jan(6), 30}});
      const Shared<Operation> make = net.operation(
          "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
          MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(flows)),
          ResourceFlowVariant::make_single(make_load(1, line)));
      // Declared before the specification, which only points to it, so that it outlives every use.
      PlanningState state;
      Specification spec(2, 0);
      if (with_state) spec.state = &state;
      // Where the next piece of scratch would start, noted before the ask. The same address
      // afterwards means that whatever was taken in between has been returned; a later address
      // would mean that some is still held.
      const void* const free_scratch = next_scratch(spec.scratch());
      ProposalStack stack;
      EXPECT_EQ(ask(make, jan(10), 40, spec, stack), 40);
      EXPECT_EQ(next_scratch(spec.scratch()), free_scratch);
      // 30 runs in the bucket of Jan 6, then 10 in that of Jan 1: each member's take, the load
      // and the output of each pass in the pass's own group.
      std::vector<ProposalView> expected;
      // The two passes as group, start day and runs. The bucket of Jan 6 holds 30 and serves Jan
      // 10; the 10 runs left move to Jan 5, the last day before that bucket starts.
      for (const auto& [group, day, runs] :
           {std::tuple{1, jan(10), 30.0}, std::tuple{2, jan(5), 10.0}}) {
        // The members come first and in group order, each with its own quantity. A pass that
        // picked up another pass's sub-searches would show up as a wrong group number here.
        for (size_t index = 0; index < members; ++index) {
          expected.push_back({Kind::Flow, group, day, runs * static_cast<double>(index + 1)});
        }
        expected.push_back({Kind::ResourceFlow, group, day, runs});
        expected.push_back({Kind::Flow, group, day, runs});
        expected.push_back({Kind::Operation, group, day, runs});
      }
      EXPECT_EQ(normalized_views_of(stack), expected);
      // The last member is taken once per member for each of the 40 runs: 1000 - 80 = 920 with two
      // members, 1000 - 240 = 760 with six.
      EXPECT_EQ(available_stock(inputs.back(), jan(10)),
                1000 - 40 * static_cast<double>(members));
    }
  }
}

// Passes rely on each booking lowering the free capacity. Here the load is too small to change the
// bucket, so the next pass would find the same capacity again, and 1 unit at 2e-6 a pass would
// take 500,000 passes. The ask ends after the first and promises just that pass.
TEST(BasicOperationServiceTest, LoadsTooSmallToBookEndThePasses) {
  const Network net(scenario());
  // 1e-6 of capacity carries 2e-6 runs, whose load of 1e-6 is below what a bucket books.
  const Shared<Resource> line = net.resource("Line", {{jan(1), 1e-6}});
  const Shared<Operation> make =
      net.operation("Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)), {},
                    ResourceFlowVariant::make_single(make_load(0.5, line)));
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(ask(make, jan(10), 1, spec, stack), 2e-6);
  EXPECT_EQ(normalized_views_of(stack),
            (std::vector<ProposalView>{{Kind::ResourceFlow, 1, jan(10), 1e-6},
                                       {Kind::Flow, 1, jan(10), 2e-6},
                                       {Kind::Operation, 1, jan(10), 2e-6}}));
  // The load is listed among the proposals above, yet the bucket is unchanged.
  EXPECT_EQ(buckets_of(line), (std::map<Date, double>{{jan(1), 1e-6}}));
}

// The only bucket starts on Jan 11, a day after the latest possible start, so there is nothing to
// draw on for Jan 10 or earlier.
TEST(BasicOperationServiceTest, NoCapacityPromisesNothing) {
  const Network net(scenario());
  const Shared<SKU> c = net.sku("C@L", 100);
  const Shared<Operation> make = net.operation(
      "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
      MaterialFlowVariant::make_single(consume(1, c)),
      ResourceFlowVariant::make_single(make_load(1, net.resource("Line", {{jan(11), 100}}))));
  Specification spec(2, 0);
  // Set beforehand to show that the ask clears a flag left by an earlier one. The shortage here is
  // of capacity, so the flag has to end up false.
  spec.material_constrained = true;
  ProposalStack stack;
  EXPECT_EQ(ask(make, jan(10), 10, spec, stack), 0);
  EXPECT_FALSE(spec.material_constrained);
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(available_stock(c, jan(10)), 100);  // material is never asked
}

// Two produce flows in one group are turned down before any planning: the message is the only line
// written, without the usual opening and promise lines of an operation.
TEST(BasicOperationServiceTest, CoProductsAreNotPlanned) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const Network net(scenario());
  const Shared<Operation> make =
      net.operation("Make", 0, 0, 0,
                    MaterialFlowVariant::make_simultaneous(
                        SimultaneousFlow::create({produce(1, net.p), produce(1, net.sku("Q@L"))})));
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = -1;
  EXPECT_EQ(capture_stdout([&] { promised = ask(make, jan(10), 10, spec, stack); }),
            "Co-product flows not yet supported\n");
  EXPECT_EQ(promised, 0);
  EXPECT_TRUE(stack.empty());
  // The early return leaves the indentation as it was, so lines traced afterwards stay at their
  // level.
  EXPECT_EQ(spec.indent_prefix, "");
}

// Runs come from dividing by the produce quantity per, so 0 or NaN gives no usable number and a
// negative one gives negative runs. A negative consume quantity would add stock instead of taking
// it. Each is answered with 0 and one message.
TEST(BasicOperationServiceTest, UnusableQuantitiesPerPlanNothing) {
  // The specification asks for no trace, yet the messages are expected: they are errors and do not
  // depend on the trace setting.
  ASSERT_TRUE(test_logger::use(log::Level::Error));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double produce_per;
    double consume_per;
    const char* message;
  };
  const Case cases[] = {
      {"zero produced", 0, 1,
       "Operation Make cannot be planned with a produce quantity per of 0\n"},
      {"negative produced", -2, 1,
       "Operation Make cannot be planned with a produce quantity per of -2\n"},
      {"NaN produced", nan, 1,
       "Operation Make cannot be planned with a produce quantity per of NaN\n"},
      {"negative consumed", 1, -1,
       "Operation Make cannot be planned with a consume quantity per of -1\n"},
      {"NaN consumed", 1, nan,
       "Operation Make cannot be planned with a consume quantity per of NaN\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Network net(scenario() + "." + c.name);
    const Shared<SKU> input = net.sku("C@L", 100);
    const Shared<Operation> make = net.operation(
        "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(c.produce_per, net.p)),
        MaterialFlowVariant::make_single(consume(c.consume_per, input)));
    Specification spec(2, 0);
    ProposalStack stack;
    double promised = -1;
    EXPECT_EQ(capture_stdout([&] { promised = ask(make, jan(10), 10, spec, stack); }), c.message);
    EXPECT_EQ(promised, 0);
    EXPECT_TRUE(stack.empty());
    // The input keeps its opening stock as the only entry, and the product has no entry at all.
    EXPECT_EQ(profile_of(input), (std::map<Date, double>{{jan(1), 100}}));
    EXPECT_EQ(profile_of(net.p), (std::map<Date, double>{}));
  }
}

// C@L has no stock, so its ask turns to its producer, which is the operation that is asking. The
// second meeting is answered with 0 instead of waiting for a lock that its own caller holds, and
// the 0 travels back through C@L to the first ask.
TEST(BasicOperationServiceTest, AnOperationMetAgainOnItsAskPathAnswersNothing) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const Network net(scenario());
  const Shared<SKU> c = net.sku("C@L");
  // Make consumes C, and C names Make as its producer: the path comes back to Make, whose
  // lock is held by its own material ask.
  const Shared<Operation> make =
      net.operation("Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
                    MaterialFlowVariant::make_single(consume(1, c)));
  // The circle can only be closed here, since the operation needs C@L to exist before it can
  // consume it.
  make_top_producer(c, make);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = -1;
  const std::string out = capture_stdout([&] { promised = ask(make, jan(10), 10, spec, stack); });
  EXPECT_EQ(promised, 0);
  EXPECT_EQ(out,
            "  Need to  Op:Make Quantity:10 on 2024-01-10 q_per:1,minlot:0,increment:0,lt:0\n"
            "    Material required from: C@L : 10 on 2024-01-10 available: 0\n"
            "      ❌ Circular dependency detected for Operation: Make - Promised 0\n"
            "    Material Promised by C@L is 0\n"
            "  Promise from Operation: Make is 0\n");
  EXPECT_TRUE(stack.empty());
  // Both paths are empty again, so the same specification can be used for another ask. An entry
  // left behind would make the next ask for that object look like a circle.
  EXPECT_TRUE(spec.locked_on_path.empty());
  EXPECT_TRUE(spec.visited_skus.empty());
}

// The first step has no output of its own, so its runs are counted by what the process delivers at
// its last step: 10 asked at 4 per run is 2.5 runs. The traced promise is in runs, 2.5, while the
// returned one is in units of product, 2.5 x 4 = 10.
TEST(BasicOperationServiceTest, AStepWithoutProduceFlowUsesTheProcessOutputPerRun) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const Network net(scenario());
  const Shared<Operation> first = net.operation("Step1", 1, 0, 0, {});
  const Shared<Operation> last =
      net.operation("Step2", 1, 0, 0, MaterialFlowVariant::make_single(produce(4, net.p)));
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Process", 0, 0, net.scenario);
  // Steps are added in working order. The one with the produce flow comes last, and that is where
  // the 4 per run is read from.
  MultiStepProcess::add_step(process, first);
  MultiStepProcess::add_step(process, last);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = 0;
  EXPECT_EQ(capture_stdout([&] { promised = ask(first, jan(10), 10, spec, stack); }),
            "  Need to  Op:Step1 Quantity:2.5 on 2024-01-09 q_per:4,minlot:0,increment:0,lt:1\n"
            "  Promise from Operation: Step1 is 2.5\n");
  EXPECT_EQ(promised, 10);
  // No produce flow: the pass is the run alone.
  EXPECT_EQ(normalized_views_of(stack),
            (std::vector<ProposalView>{{Kind::Operation, 1, jan(9), 2.5}}));
}

// Both texts are fixed apart from the operation's name, so no ask is needed; the operation here
// has no flows at all.
TEST(BasicOperationServiceTest, ResponseTextAndDebugForm) {
  const Network net(scenario());
  const Shared<Operation> make = net.operation("Make", 0, 0, 0, {});
  const BasicOperationPlanningService service(make);
  EXPECT_EQ(service.ask_internal(), "Operation Planning Service Response");
  EXPECT_EQ(service.fmt(), "BasicOperationPlanningService { operation: \"Make\" }");
}

}  // namespace
}  // namespace supply
