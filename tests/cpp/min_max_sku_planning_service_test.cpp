// The min/max SKU planning service: serving from stock above the threshold, ordering up to the
// maximum at or below it, the cap on the promise, the proposal it records, the producers it
// cannot use, a cyclic network, and its trace lines.

#include "planning/min_max_sku_planning_service.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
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

// Tests with several networks append a case name to this, so that stock and resources of one case
// do not reach the next.
std::string scenario() {
  return test_scenario("min_max_sku_planning_service_test");
}

// S@L under a min/max policy, made by "Make" (one S per run) when a producer is added.
struct Network {
  // Starts without stock or a producer; each test adds what its case needs.
  Network(const std::string& scenario_id, double min_threshold, double max_order_quantity)
      : scenario(scenario_id), s(SKU::new_with_scenario("S@L", scenario_id)) {
    s->lock()->replenishment_driver = ReplenishmentDriver{
        .replenishment_policy = ReplenishmentPolicy::MinMax,
        .min_threshold = min_threshold,
        .max_order_quantity = max_order_quantity,
    };
  }

  // capacity < 0: no resource.
  Shared<Operation> add_producer(double capacity = -1, int32_t lead_time = 0) {
    // A negative capacity gives the producer no resource flow. Zero is not negative, so it would
    // still create a line, with an empty bucket.
    if (capacity < 0) return add_make_producer(s, scenario, lead_time, 0, {});
    return add_make_producer(s, scenario, lead_time, 0, {{jan(1), capacity}});
  }

  double ask(Specification& spec, ProposalStack& stack, double quantity,
             const Motivator& motivator) const {
    // The due date is fixed at January 10. Stock added on January 1 is therefore on hand, and a
    // producer with lead time 2 starts on January 8.
    return MinMaxSKUPlanningService(s).ask(jan(10), stack, spec, motivator, quantity);
  }
  double ask(Specification& spec, ProposalStack& stack, double quantity) const {
    return ask(spec, stack, quantity, Motivator::sku(s));
  }

  std::string scenario;
  Shared<SKU> s;
};

TEST(MinMaxSkuServiceTest, AnswersWithItsFixedText) {
  Network net(scenario(), 20, 100);
  const MinMaxSKUPlanningService service(net.s);
  EXPECT_EQ(service.ask_internal(), "Min-Max SKU Planning Service Response");
  EXPECT_EQ(service.fmt(), "MinMaxSKUPlanningService { sku: \"S@L\" }");
}

TEST(MinMaxSkuServiceTest, ServesFromStockAboveTheThresholdAndOrdersUpToTheMaximumBelowIt) {
  // This marker must differ from kUnlimited, because add_producer reads any negative number as "no
  // resource" and would still create a producer.
  constexpr double kNoProducer = -2;
  constexpr double kUnlimited = -1;
  struct Case {
    // Also becomes part of the scenario id, so names must be distinct within the table.
    const char* name;
    double min_threshold;
    double max_order_quantity;
    double stock;
    double asked;
    double producer;  // capacity of the producer's line
    double promised;
    std::vector<ProposalView> proposals;
    // Stock still available on the due date after the ask, before any operation plan is created.
    double left_on_the_date;
  };
  // At or below the threshold the order is the maximum minus the stock, and the promise is the
  // smaller of the request and what is then on hand. With stock 10 and maximum 100 the order is
  // 90; serving 30 leaves 70. If the line yields just 5, the promise is 15. With stock 45 and
  // maximum 40 there is nothing to order, so stock serves 30 and 15 remain.
  const Case cases[] = {
      {"above the threshold, enough stock",
       20,
       100,
       50,
       30,
       kUnlimited,
       30,
       {{Kind::SKU, 0, jan(10), 30}},
       20},
      {"above the threshold, stock is never topped up",
       20,
       100,
       50,
       80,
       kUnlimited,
       50,
       {{Kind::SKU, 0, jan(10), 50}},
       0},
      {"below the threshold, the order brings the stock to the maximum",
       20,
       100,
       10,
       30,
       kUnlimited,
       30,
       {{Kind::Flow, 1, jan(10), 90},
        {Kind::Operation, 1, jan(10), 90},
        {Kind::SKU, 0, jan(10), 30}},
       70},
      {"below the threshold, the producer gives 5",
       20,
       100,
       10,
       30,
       5,
       15,
       {{Kind::ResourceFlow, 1, jan(10), 5},
        {Kind::Flow, 1, jan(10), 5},
        {Kind::Operation, 1, jan(10), 5},
        {Kind::SKU, 0, jan(10), 15}},
       0},
      {"exactly at the threshold",
       20,
       100,
       20,
       30,
       kUnlimited,
       30,
       {{Kind::Flow, 1, jan(10), 80},
        {Kind::Operation, 1, jan(10), 80},
        {Kind::SKU, 0, jan(10), 30}},
       70},
      {"maximum zero with no stock", 0, 0, 0, 30, kUnlimited, 0, {{Kind::SKU, 0, jan(10), 0}}, 0},
      {"maximum below the stock",
       50,
       40,
       45,
       30,
       kUnlimited,
       30,
       {{Kind::SKU, 0, jan(10), 30}},
       15},
      {"no producer, more asked than stock",
       20,
       100,
       10,
       30,
       kNoProducer,
       10,
       {{Kind::SKU, 0, jan(10), 10}},
       0},
      {"no producer, less asked than stock",
       20,
       100,
       10,
       4,
       kNoProducer,
       4,
       {{Kind::SKU, 0, jan(10), 4}},
       6},
      {"nothing asked", 20, 100, 10, 0, kNoProducer, 0, {{Kind::SKU, 0, jan(10), 0}}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name, c.min_threshold, c.max_order_quantity);
    // Zero stock adds no profile entry at all, so that case starts from an empty inventory
    // profile.
    if (c.stock > 0) add_stock(net.s, jan(1), c.stock);
    if (c.producer != kNoProducer) net.add_producer(c.producer);
    Specification spec(2, 0);
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, c.asked), c.promised);
    EXPECT_EQ(normalized_views_of(stack), c.proposals);
    // The ask itself already books both the supply and the demand, so the balance can be read
    // without turning the proposals into plans.
    EXPECT_EQ(available_stock(net.s, jan(10)), c.left_on_the_date);
  }
}

// Stock 10, threshold 20, maximum 100, asked 30: the producer (lead time 2) is asked for 90 and
// its run becomes a plan; the 70 that the promise does not take stay in stock.
TEST(MinMaxSkuServiceTest, TheOrderBecomesAPlanAndItsSurplusStaysInStock) {
  Network net(scenario(), 20, 100);
  add_stock(net.s, jan(1), 10);
  // The capacity of 1000 is far above the order, so it does not limit the run, yet the bucket
  // check below can show the load: 1000 - 90 = 910.
  const Shared<Operation> make = net.add_producer(1000, 2);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, 30), 30);
  stack.create_operation_plans();
  EXPECT_EQ(plans_of(make),
            (std::vector<PlanView>{{jan(8), jan(10), 90, {}, {{jan(10), 90}}, {{jan(8), 90}}}}));
  // Supply and demand on the same date are netted: 90 made minus 30 promised gives 60 on January
  // 10.
  EXPECT_EQ(profile_of(net.s), (std::map<Date, double>{{jan(1), 10}, {jan(10), 60}}));
  EXPECT_EQ(available_stock(net.s, jan(10)), 70);
  EXPECT_EQ(buckets_of(Resource::fetch_with_scenario("Line", net.scenario)),
            (std::map<Date, double>{{jan(1), 910}}));
}

TEST(MinMaxSkuServiceTest, AskedForAConsumeFlowRecordsTheFlow) {
  Network net(scenario(), 20, 100);
  add_stock(net.s, jan(1), 50);
  // The flow takes 2 per run, but the recorded quantity stays 30: the service treats the asked
  // amount as SKU units and does not multiply it.
  const Shared<Flow> flow = consume(2, net.s);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, 30, Motivator::flow(flow)), 30);
  // Asserted, not just expected, because the lines below index the first proposal.
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(view_of(stack[0]), (ProposalView{Kind::Flow, 0, jan(10), 30}));
  EXPECT_EQ(*std::get<Proposal::Flow>(stack[0].value).flow, flow);
  EXPECT_EQ(profile_of(net.s), (std::map<Date, double>{{jan(1), 50}, {jan(10), -30}}));
}

// Unlike the other SKU services it ignores unconstrained mode, the SKUs visited on the path and
// the step start date.
TEST(MinMaxSkuServiceTest, KeepsToItsPolicyWhateverTheContextSays) {
  Network net(scenario(), 20, 100);
  add_stock(net.s, jan(1), 50);
  Specification spec(2, 0);
  spec.unconstrained = true;
  // Marks S as visited on this path. The name is passed by pointer, so the network must outlive
  // the specification, as the declaration order here ensures.
  spec.visited_skus.enter(net.s.get(), &net.s->lock()->name);
  spec.step_start_date = day(2030, 1, 1);
  ProposalStack stack;
  // Stock 50 is above the threshold of 20, so 50 of the 80 are promised, despite unconstrained
  // mode and a step start date years after the due date.
  EXPECT_EQ(net.ask(spec, stack, 80), 50);
  EXPECT_EQ(spec.step_start_date, day(2030, 1, 1));
  EXPECT_EQ(spec.visited_skus.size(), 1u);
}

TEST(MinMaxSkuServiceTest, AMultiStepProducerIsReportedAndStockAloneServes) {
  // The logger is needed even though the specification does not trace: the message about the
  // process is written regardless.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario(), 20, 100);
  add_stock(net.s, jan(1), 10);
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Proc", 0, 0, net.scenario);
  net.s->lock()->top_producing_operation = OperationVariant::make_multi_step(process);
  Specification spec(2, 0);
  ProposalStack stack;
  // Starts at a value the service would not return, so a skipped assignment would be noticed.
  double promised = -1;
  EXPECT_EQ(capture_stdout([&] { promised = net.ask(spec, stack, 30); }),
            "MultiStep Process is not supported yet for Min-Max SKU Planning Service\n");
  EXPECT_EQ(promised, 10);
  EXPECT_EQ(views_of(stack), (std::vector<ProposalView>{{Kind::SKU, 0, jan(10), 10}}));
}

TEST(MinMaxSkuServiceTest, AnSkuWithoutReplenishmentDriverIsAFatalError) {
  Network net(scenario(), 20, 100);
  // Removes the policy that the constructor set, the one precondition of the service under test
  // here.
  net.s->lock()->replenishment_driver.reset();
  Specification spec(2, 0);
  ProposalStack stack;
  try {
    net.ask(spec, stack, 30);
    // Reached when the ask returns normally; without it the test would pass with no error raised.
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message(), "Replenishment driver should be set for min-max planning");
  }
  // The error comes before anything is recorded, so the caller has no proposals to undo.
  EXPECT_TRUE(stack.empty());
  // Neither the SKU nor the path stays held.
  EXPECT_TRUE(net.s->lock()->inventory_profile.profile().empty());
  EXPECT_TRUE(spec.locked_on_path.empty());
}

// Make consumes the very SKU it makes: the inner ask for S supplies nothing, so the order
// brings nothing and the stock serves alone.
TEST(MinMaxSkuServiceTest, AnAskForTheSameSkuFurtherUpThePathSuppliesNothing) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario(), 20, 100);
  add_stock(net.s, jan(1), 10);
  // Produces and consumes one S per run, so an order of 90 needs 90 of S and leads straight back
  // to the SKU being asked.
  const Shared<Operation> make = Operation::new_with_scenario(
      "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.s)),
      MaterialFlowVariant::make_single(consume(1, net.s)), {}, net.scenario);
  make_top_producer(net.s, make);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = -1;
  const std::string out = capture_stdout([&] { promised = net.ask(spec, stack, 30); });
  EXPECT_EQ(promised, 10);
  EXPECT_EQ(views_of(stack), (std::vector<ProposalView>{{Kind::SKU, 0, jan(10), 10}}));
  // The 10 promised for January 10 are also gone when viewed from January 1, because stock
  // reserved for a later date is not free earlier.
  EXPECT_EQ(available_stock(net.s, jan(1)), 0);
  EXPECT_EQ(out,
            "  Material required from: S@L : 30 on 2024-01-10 available: 10\n"
            "  Min threshold: 20, Max order quantity: 100\n"
            "    Need to  Op:Make Quantity:90 on 2024-01-10 q_per:1,minlot:0,increment:0,lt:0\n"
            "      \u274C Circular dependency detected for SKU: S@L - Promised 0\n"
            "    Promise from Operation: Make is 0\n"
            "  Material Promised by S@L is 10\n");
  // The circular ask ends early, deep in the nesting, and must still restore the indentation and
  // release the path entries.
  EXPECT_EQ(spec.indent_prefix, "");
  EXPECT_TRUE(spec.locked_on_path.empty());
}

TEST(MinMaxSkuServiceTest, TracedAsksWriteTheirLinesAtOneIndentation) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  struct Case {
    const char* name;
    double stock;
    double asked;
    bool producer;
    std::string lines;
  };
  // The operation lines sit two spaces deeper than the SKU lines, and the closing SKU line returns
  // to the outer indentation. The 12.5 shows that fractions are printed while whole numbers carry
  // no decimals.
  const Case cases[] = {
      {"from stock", 50, 30, true,
       "    Material required from: S@L : 30 on 2024-01-10 available: 50\n"
       "    Min threshold: 20, Max order quantity: 100\n"
       "    Material Promised by S@L is 30\n"},
      {"no producer", 10, 12.5, false,
       "    Material required from: S@L : 12.5 on 2024-01-10 available: 10\n"
       "    Min threshold: 20, Max order quantity: 100\n"
       "    No producing operation available for S@L\n"
       "    Material Promised by S@L is 10\n"},
      {"ordered", 10, 30, true,
       "    Material required from: S@L : 30 on 2024-01-10 available: 10\n"
       "    Min threshold: 20, Max order quantity: 100\n"
       "      Need to  Op:Make Quantity:90 on 2024-01-10 q_per:1,minlot:0,increment:0,lt:0\n"
       "      Promise from Operation: Make is 90\n"
       "    Material Promised by S@L is 30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name, 20, 100);
    add_stock(net.s, jan(1), c.stock);
    if (c.producer) net.add_producer();
    Specification spec(2, 1);
    spec.indent_prefix = "  ";  // asked from one level down
    ProposalStack stack;
    // The returned promise is not compared separately, since the last traced line states it.
    EXPECT_EQ(capture_stdout([&] { net.ask(spec, stack, c.asked); }), c.lines);
    // The caller's prefix must come back unchanged, or later lines of the same plan would drift to
    // the right.
    EXPECT_EQ(spec.indent_prefix, "  ");
  }
}

}  // namespace
}  // namespace supply
