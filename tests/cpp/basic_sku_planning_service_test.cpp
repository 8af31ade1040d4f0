// The basic SKU planning service: promising from stock, asking the top producing operation for
// the shortfall, the cap on the producer's answer, unconstrained mode, the circular guard, the
// proposal it records and its trace lines.

#include "planning/basic_sku_planning_service.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "models/multi_step_process.h"
#include "planning/motivator.h"
#include "planning/specification.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;
using Kind = Proposal::Kind;

// P@L, made by "Make" (1 P per run, no lead time) when asked for.
struct Network {
  // P@L starts without stock or producer; each test adds what it needs before asking.
  explicit Network(const std::string& scenario_id)
      : scenario(scenario_id), p(SKU::new_with_scenario("P@L", scenario_id)) {}

  // A negative capacity means no line at all, so the producer is unlimited. A capacity of 0 or
  // more adds one bucket from Jan 1 with that amount.
  Shared<Operation> add_producer(int32_t min_lot = 0, double capacity = -1) {
    if (capacity < 0) return add_make_producer(p, scenario, 0, min_lot, {});
    return add_make_producer(p, scenario, 0, min_lot, {{jan(1), capacity}});
  }

  // Every ask is for Jan 10. The motivator decides which kind of proposal records the promise: a
  // SKU proposal for a SKU, a flow proposal for a consume flow.
  double ask(Specification& spec, ProposalStack& stack, double quantity,
             const Motivator& motivator) const {
    return BasicSKUPlanningService(p).ask(jan(10), stack, spec, motivator, quantity);
  }
  double ask(Specification& spec, ProposalStack& stack, double quantity) const {
    return ask(spec, stack, quantity, Motivator::sku(p));
  }

  std::string scenario;
  Shared<SKU> p;
};

// Named after this test file, so that its P@L and Make stay apart from objects of the same names
// in other tests.
std::string scenario() {
  return test_scenario("basic_sku_planning_service_test");
}

// The promise is stock plus the producer's answer, but no more than was asked. 30 in stock and 50
// made give 80. With a minimum lot of 90 the sum is 120; 100 is promised and 20 stays in stock. A
// promise of 0 is still recorded as a proposal.
TEST(BasicSkuServiceTest, PromisesFromStockOrAsksTheProducerForTheShortfall) {
  struct Case {
    const char* name;
    double stock;
    double asked;
    int32_t min_lot;  // of the producer
    double capacity;  // of the producer's line; -1: no line, no producer when min_lot < 0
    double promised;
    std::vector<ProposalView> proposals;
    double left_on_the_date;
  };
  const Case cases[] = {
      {"enough stock", 100, 60, -1, -1, 60, {{Kind::SKU, 0, jan(10), 60}}, 40},
      {"producer gives part of the shortfall",
       30,
       100,
       0,
       50,
       80,
       {{Kind::ResourceFlow, 1, jan(10), 50},
        {Kind::Flow, 1, jan(10), 50},
        {Kind::Operation, 1, jan(10), 50},
        {Kind::SKU, 0, jan(10), 80}},
       0},
      {"producer gives more than the shortfall",
       30,
       100,
       90,
       -1,
       100,
       {{Kind::Flow, 1, jan(10), 90},
        {Kind::Operation, 1, jan(10), 90},
        {Kind::SKU, 0, jan(10), 100}},
       20},
      {"negligible stock counts as none",
       5e-7,
       10,
       0,
       -1,
       10,
       {{Kind::Flow, 1, jan(10), 10},
        {Kind::Operation, 1, jan(10), 10},
        {Kind::SKU, 0, jan(10), 10}},
       (1 + 5e-7) - 1},
      {"no producer and no stock", 0, 10, -1, -1, 0, {{Kind::SKU, 0, jan(10), 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    if (c.stock > 0) {
      // A change of at most 1e-6 is not booked: a tiny stock is left over from two changes.
      add_stock(net.p, jan(1), 1 + c.stock);
      // Leaves the case's stock as a difference of two bookings. For 5e-7 the table spells out the
      // same sum, (1 + 5e-7) - 1, because floating point rounding can make it differ slightly from
      // 5e-7 and the comparison is exact.
      add_stock(net.p, jan(1), -1);
    }
    if (c.min_lot >= 0) net.add_producer(c.min_lot, c.capacity);
    Specification spec(2, 0);
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, c.asked), c.promised);
    EXPECT_EQ(normalized_views_of(stack), c.proposals);
    EXPECT_EQ(available_stock(net.p, jan(10)), c.left_on_the_date);
    // What is available on Jan 1 is limited by what later bookings leave. Where 90 are made, Jan 1
    // has 30 in stock, but only 20 remain after Jan 10, so 20 is the answer on both dates.
    EXPECT_EQ(available_stock(net.p, jan(1)), c.stock > 0 ? c.left_on_the_date : 0.0);
  }
}

// 30 of the 100 come from stock, so the producer is asked for 70. Its line gives 50; a second pass
// asks for the other 20, finds the bucket empty and ends the ask. 30 + 50 makes the 80 promised.
TEST(BasicSkuServiceTest, AsksTheProducerForTheShortfallOnly) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  add_stock(net.p, jan(1), 30);
  net.add_producer(0, 50);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = 0;
  const std::string out = capture_stdout([&] { promised = net.ask(spec, stack, 100); });
  EXPECT_EQ(promised, 80);
  EXPECT_EQ(out,
            "  Material required from: P@L : 100 on 2024-01-10 available: 30\n"
            "    Need to  Op:Make Quantity:70 on 2024-01-10 q_per:1,minlot:0,increment:0,lt:0\n"
            "      Capacity required from: Line amount: 70 on: 2024-01-10\n"
            "      Capacity Promised by Line on 2024-01-10, is 50\n"
            "      Capacity required from: Line amount: 20 on: 2024-01-10\n"
            "      Capacity Promised by Line on 2024-01-10, is 0\n"
            "    Promise from Operation: Make is 50\n"
            "  Material Promised by P@L is 80\n");
  EXPECT_EQ(spec.indent_prefix, "");
}

// Each level adds two spaces to the prefix it is given, so an ask that starts with two writes its
// lines with four, and then puts the prefix back for its caller.
TEST(BasicSkuServiceTest, TracedPromiseFromStockWritesBothLinesAtOneIndentation) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  add_stock(net.p, jan(1), 100);
  Specification spec(2, 1);
  spec.indent_prefix = "  ";  // asked from one level down
  ProposalStack stack;
  EXPECT_EQ(capture_stdout([&] { net.ask(spec, stack, 12.5); }),
            "    Material required from: P@L : 12.5 on 2024-01-10 available: 100\n"
            "    Material Promised by P@L is 12.5\n");
  EXPECT_EQ(spec.indent_prefix, "  ");
}

TEST(BasicSkuServiceTest, UntracedAsksWriteNothingAndKeepTheIndentation) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  add_stock(net.p, jan(1), 100);
  Specification spec(2, 1);
  // Only demand 4 is traced and the ask runs for demand 3, so nothing is written although the
  // trace and the log level are both on. The other tests leave this set alone and get their lines.
  spec.traced_demands = {4};
  spec.current_demand_index = 3;
  ProposalStack stack;
  EXPECT_EQ(capture_stdout([&] { net.ask(spec, stack, 10); }), "");
  EXPECT_EQ(spec.indent_prefix, "");
}

// There is neither stock nor a producer, yet all 40 are promised: this mode does not look at what
// is available and lets the inventory go below zero.
TEST(BasicSkuServiceTest, UnconstrainedModePromisesTheWholeQuantity) {
  Network net(scenario());
  Specification spec(2, 0);
  spec.unconstrained = true;
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, 40), 40);
  EXPECT_EQ(views_of(stack), (std::vector<ProposalView>{{Kind::SKU, 0, jan(10), 40}}));
  EXPECT_EQ(profile_of(net.p), (std::map<Date, double>{{jan(10), -40}}));
  // The shortage is carried forward to later dates; nothing makes up for it.
  EXPECT_EQ(net.p->lock()->inventory_profile.running_total(jan(20)), -40);
}

TEST(BasicSkuServiceTest, AskedForAConsumeFlowRecordsTheFlow) {
  Network net(scenario());
  add_stock(net.p, jan(1), 100);
  const Shared<Flow> flow = consume(3, net.p);
  Specification spec(2, 0);
  ProposalStack stack;
  // 30 is already a quantity of P@L. The 3 per run of the flow is not applied again, so 30 is
  // promised and booked, not 90.
  EXPECT_EQ(net.ask(spec, stack, 30, Motivator::flow(flow)), 30);
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(view_of(stack[0]), (ProposalView{Kind::Flow, 0, jan(10), 30}));
  EXPECT_EQ(*std::get<Proposal::Flow>(stack[0].value).flow, flow);
  // The promise is made before there is an operation plan to attach the flow to.
  EXPECT_EQ(std::get<Proposal::Flow>(stack[0].value).op_plan, nullptr);
  EXPECT_EQ(profile_of(net.p), (std::map<Date, double>{{jan(1), 100}, {jan(10), -30}}));
}

// The path runs from P@L to Loop and back to P@L. The SKU was entered first, so the circle is
// noticed there and not at the operation. The inner ask answers 0, Loop then has no material, and
// the outer ask is left with no stock and no producer output.
TEST(BasicSkuServiceTest, AnOperationConsumingItsOwnProductEndsTheCycleAtTheSku) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  const Shared<Operation> loop = Operation::new_with_scenario(
      "Loop", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
      MaterialFlowVariant::make_single(consume(1, net.p)), {}, net.scenario);
  make_top_producer(net.p, loop);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = -1;
  const std::string out = capture_stdout([&] { promised = net.ask(spec, stack, 10); });
  EXPECT_EQ(promised, 0);
  EXPECT_EQ(out,
            "  Material required from: P@L : 10 on 2024-01-10 available: 0\n"
            "    Need to  Op:Loop Quantity:10 on 2024-01-10 q_per:1,minlot:0,increment:0,lt:0\n"
            "      ❌ Circular dependency detected for SKU: P@L - Promised 0\n"
            "    Promise from Operation: Loop is 0\n"
            "  Material Promised by P@L is 0\n");
  // The inner ask added no proposal; the outer one its promise of 0.
  EXPECT_EQ(views_of(stack), (std::vector<ProposalView>{{Kind::SKU, 0, jan(10), 0}}));
  EXPECT_TRUE(spec.visited_skus.empty());
  EXPECT_TRUE(loop->lock()->operation_plans.empty());
}

// The guard follows the SKU object: a namesake registered under another scenario is another
// SKU and is asked like any other.
TEST(BasicSkuServiceTest, ANamesakeOfAnotherScenarioIsNoCircle) {
  Network net(scenario());
  const Shared<SKU> namesake = SKU::new_with_scenario("P@L", net.scenario + ".other");
  add_stock(namesake, jan(1), 10);
  const Shared<Operation> bring = Operation::new_with_scenario(
      "Bring", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
      MaterialFlowVariant::make_single(consume(1, namesake)), {}, net.scenario);
  make_top_producer(net.p, bring);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, 10), 10);
  EXPECT_EQ(available_stock(namesake, jan(1)), 0);
  EXPECT_TRUE(spec.visited_skus.empty());
}

TEST(BasicSkuServiceTest, AMultiStepProducerIsReportedAndStockAloneIsPromised) {
  // At this level only errors are written. The specification does ask for a trace, but those lines
  // are held back, so the message is the whole output.
  ASSERT_TRUE(test_logger::use(log::Level::Error));
  Network net(scenario());
  add_stock(net.p, jan(1), 30);
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Process", 0, 0, net.scenario);
  // Set directly on the SKU, as the network's helper only adds single operations. The shortfall of
  // 70 cannot be asked for, and the 30 in stock are still promised.
  net.p->lock()->top_producing_operation = OperationVariant::make_multi_step(process);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = -1;
  EXPECT_EQ(capture_stdout([&] { promised = net.ask(spec, stack, 100); }),
            "MultiStep Process is not supported yet for Basic SKU Planning Service\n");
  EXPECT_EQ(promised, 30);
}

TEST(BasicSkuServiceTest, LeavesTheVisitedSetAsFoundAndResetsTheStepStart) {
  Network net(scenario());
  add_stock(net.p, jan(1), 5);
  const Shared<SKU> other = SKU::new_with_scenario("Other@L", net.scenario);
  Specification spec(2, 0);
  // Stands for an ask already under way further up the path. The path is given the addresses of
  // the SKU and of its name, so the SKU has to stay alive for as long as it is entered.
  spec.visited_skus.enter(other.get(), &other->lock()->name);
  spec.step_start_date = jan(9);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, 5), 5);
  EXPECT_EQ(spec.visited_skus.size(), 1u);
  EXPECT_TRUE(spec.visited_skus.contains(other.get()));
  EXPECT_EQ(spec.visited_skus.name_of(other.get()), "Other@L");
  // The ask replaces the Jan 9 set above with this date, so a step start from an earlier ask does
  // not carry over.
  EXPECT_EQ(spec.step_start_date, *Date::from_ymd(1970, 1, 1));
}

TEST(BasicSkuServiceTest, NonFiniteOrNegativeAsksBookNothing) {
  for (const double asked :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -5.0}) {
    Network net(scenario() + "." + std::to_string(asked));
    add_stock(net.p, jan(1), 10);
    Specification spec(2, 0);
    // In this mode a quantity is promised as asked, without a look at stock. Nothing else would
    // hold back an infinite or negative one, so this is where the check on the quantity matters: a
    // booked -5 would raise the stock from 10 to 15.
    spec.unconstrained = true;
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, asked), 0) << asked;
    EXPECT_EQ(available_stock(net.p, jan(1)), 10) << asked;
  }
}

// Apart from the SKU's name both texts are fixed, and neither needs an ask first.
TEST(BasicSkuServiceTest, ResponseTextAndDebugForm) {
  Network net(scenario());
  const BasicSKUPlanningService service(net.p);
  EXPECT_EQ(service.ask_internal(), "Basic SKU Planning Service Response");
  EXPECT_EQ(service.fmt(), "BasicSKUPlanningService { sku: \"P@L\" }");
}

}  // namespace
}  // namespace supply
