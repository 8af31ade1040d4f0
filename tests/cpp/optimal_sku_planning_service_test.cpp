// The optimal SKU planning service: serving from available stock, lending stock that later
// consumptions need while production for them is planned, giving back what cannot be covered,
// asking the producer at the date for the rest, and its guards and trace lines.

#include "planning/optimal_sku_planning_service.h"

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

// Base name for the scenario of each test. The table tests append "." and the case name, so that
// each case builds its own "O@L" and "Line" under a separate scenario and starts from its own
// stock and capacity.
std::string scenario() {
  return test_scenario("optimal_sku_planning_service_test");
}

using Profile = std::map<Date, double>;

// O@L of the optimal type, made by "Make" (one O per run, no lead time) when a producer is
// added.
struct Network {
  explicit Network(const std::string& scenario_id)
      : scenario(scenario_id), o(SKU::new_with_scenario("O@L", scenario_id)) {
    o->lock()->sku_type = SKUType::Optimal;
  }

  // No buckets: no resource.
  Shared<Operation> add_producer(const std::vector<std::pair<Date, double>>& buckets = {},
                                 int32_t min_lot = 0, int32_t lead_time = 0) {
    return add_make_producer(o, scenario, lead_time, min_lot, buckets);
  }

  // The entries are changes of stock on a date, not levels. {jan(1): 100, jan(10): -100} means a
  // level of 100 from day 1 and 0 from day 10; the expected profiles in the tests read the same
  // way.
  void set_profile(const Profile& changes) const {
    for (const auto& [date, quantity] : changes) add_stock(o, date, quantity);
  }

  // Returns the promised quantity. The service is built anew for each ask, so what a test checks
  // afterwards is found in the SKU's profile, in spec and in the stack.
  double ask(Specification& spec, ProposalStack& stack, Date date, double quantity,
             const Motivator& motivator) const {
    return OptimalSKUPlanningService(o).ask(date, stack, spec, motivator, quantity);
  }
  // With the SKU itself as motivator, the ask ends with a Kind::SKU proposal for the promise, even
  // when the promise is 0. A flow as motivator leaves a Kind::Flow proposal instead.
  double ask(Specification& spec, ProposalStack& stack, Date date, double quantity) const {
    return ask(spec, stack, date, quantity, Motivator::sku(o));
  }

  // Kept so that the producer and the resource looked up by name belong to the same scenario as
  // the SKU.
  std::string scenario;
  Shared<SKU> o;
};

TEST(OptimalSkuServiceTest, AnswersWithItsFixedText) {
  Network net(scenario());
  const OptimalSKUPlanningService service(net.o);
  EXPECT_EQ(service.ask_internal(), "Optimal SKU Planning Service Response");
  EXPECT_EQ(service.fmt(), "OptimalSKUPlanningService { sku: \"O@L\" }");
}

// Stock 100 on day 1; unless said otherwise 100 of it are consumed on day 10, and 60 are asked
// on day 1.
TEST(OptimalSkuServiceTest, LendsStockThatLaterNeedsAreReplacedFor) {
  // Negative, because 0 already stands for a producer without a resource and positive values are
  // capacities. With -1 neither branch of the loop below adds a producer.
  constexpr int kNoProducer = -1;
  constexpr int kUnlimited = 0;
  struct Case {
    const char* name;
    Profile before;
    int producer;  // kNoProducer, kUnlimited, or the capacity of its line from day 1
    double asked;
    double promised;
    // In stack order: the replacement runs come first, by dip date, then the run for the date of
    // the ask, and the SKU's own proposal last. Proposals of one run share a number, 1 for the
    // first run and 2 for the second, while the SKU's own carries 0.
    std::vector<ProposalView> proposals;
    Profile after;
  };
  // Two later needs, traced: lending 60 of 100 leaves levels of 40, -10 and -60 on days 1, 10 and
  // 20. A run of 10 lifts day 10 to 0 and day 20 to -50, so the second run is for 50 and not for
  // 60. With a stock of 30 and 50 asked, only 30 can be lent; the other 20 go to the producer for
  // day 1.
  const Case cases[] = {
      {"enough stock without later needs",
       {{jan(1), 100}},
       kNoProducer,
       60,
       60,
       {{Kind::SKU, 0, jan(1), 60}},
       {{jan(1), 40}}},
      {"stock needed later, no producer",
       {{jan(1), 100}, {jan(10), -100}},
       kNoProducer,
       60,
       0,
       {{Kind::SKU, 0, jan(1), 0}},
       {{jan(1), 100}, {jan(10), -100}}},
      {"stock needed later, replaced in full by day 10",
       {{jan(1), 100}, {jan(10), -100}},
       kUnlimited,
       60,
       60,
       {{Kind::Flow, 1, jan(10), 60},
        {Kind::Operation, 1, jan(10), 60},
        {Kind::SKU, 0, jan(1), 60}},
       {{jan(1), 40}, {jan(10), -40}}},
      {"stock needed later, 20 replaced by day 10 and 40 asked on day 1",
       {{jan(1), 100}, {jan(10), -100}},
       20,
       60,
       20,
       {{Kind::ResourceFlow, 1, jan(10), 20},
        {Kind::Flow, 1, jan(10), 20},
        {Kind::Operation, 1, jan(10), 20},
        {Kind::SKU, 0, jan(1), 20}},
       {{jan(1), 80}, {jan(10), -80}}},
      {"two later needs, each replaced",
       {{jan(1), 100}, {jan(10), -50}, {jan(20), -50}},
       kUnlimited,
       60,
       60,
       {{Kind::Flow, 1, jan(10), 10},
        {Kind::Operation, 1, jan(10), 10},
        {Kind::Flow, 2, jan(20), 50},
        {Kind::Operation, 2, jan(20), 50},
        {Kind::SKU, 0, jan(1), 60}},
       {{jan(1), 40}, {jan(10), -40}, {jan(20), 0}}},
      {"more asked than the stock level: the rest is asked on the date",
       {{jan(1), 30}, {jan(10), -30}},
       kUnlimited,
       50,
       50,
       {{Kind::Flow, 1, jan(10), 30},
        {Kind::Operation, 1, jan(10), 30},
        {Kind::Flow, 2, jan(1), 20},
        {Kind::Operation, 2, jan(1), 20},
        {Kind::SKU, 0, jan(1), 50}},
       {{jan(1), 0}, {jan(10), 0}}},
      {"no stock on the date: nothing to lend",
       {{jan(1), -10}},
       kUnlimited,
       30,
       30,
       {{Kind::Flow, 1, jan(1), 30}, {Kind::Operation, 1, jan(1), 30}, {Kind::SKU, 0, jan(1), 30}},
       {{jan(1), -10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    net.set_profile(c.before);
    if (c.producer == kUnlimited) net.add_producer();
    // The single bucket on day 1 also serves later dates. With a capacity of 20, the run for day
    // 10 uses it up, so the 40 asked on day 1 afterwards get nothing and the promise stays at 20.
    if (c.producer > 0) net.add_producer({{jan(1), static_cast<double>(c.producer)}});
    Specification spec(2, 0);
    ProposalStack stack;
    // Exact comparison of doubles works here because the quantities are whole numbers.
    EXPECT_EQ(net.ask(spec, stack, jan(1), c.asked), c.promised);
    EXPECT_EQ(normalized_views_of(stack), c.proposals);
    EXPECT_EQ(profile_of(net.o), c.after);
    // The ask enters the SKU while it searches and has to take it out again; a leftover entry
    // would make the next ask with this spec look like a cycle.
    EXPECT_TRUE(spec.visited_skus.empty());
  }
}

TEST(OptimalSkuServiceTest, TheReplacementRunsBecomePlans) {
  Network net(scenario());
  net.set_profile({{jan(1), 100}, {jan(10), -50}, {jan(20), -50}});
  // Capacity of 1000 is far more than needed, so dates and quantities follow from the dips and the
  // lead time of 3 alone: the runs end on days 10 and 20 and start on days 7 and 17.
  const Shared<Operation> make = net.add_producer({{jan(1), 1000}}, 0, 3);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, jan(1), 60), 60);
  // Until this call the runs exist only as proposals on the stack.
  stack.create_operation_plans();
  EXPECT_EQ(plans_of(make), (std::vector<PlanView>{
                                {jan(7), jan(10), 10, {}, {{jan(10), 10}}, {{jan(7), 10}}},
                                {jan(17), jan(20), 50, {}, {{jan(20), 50}}, {{jan(17), 50}}},
                            }));
  // 1000 less the runs of 10 and 50.
  EXPECT_EQ(buckets_of(Resource::fetch_with_scenario("Line", net.scenario)),
            (Profile{{jan(1), 940}}));
  // Nothing is left to promise on day 1, although 40 are on hand there: the need of day 10 takes
  // them, and availability looks at the later levels too.
  EXPECT_EQ(available_stock(net.o, jan(1)), 0);
}

// Producers that deliver more than the dip make the promise larger than asked.
TEST(OptimalSkuServiceTest, APromiseCanExceedTheQuantityAsked) {
  Network net(scenario());
  net.set_profile({{jan(1), 100}, {jan(10), -100}});
  // The minimum lot of 100 turns the dip of 60 into a run of 100. The whole run counts as
  // promised, so 100 leave the stock on day 1 and day 10 still ends at a level of 0.
  net.add_producer({}, 100);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, jan(1), 60), 100);
  EXPECT_EQ(profile_of(net.o), (Profile{{jan(1), 0}, {jan(10), 0}}));
}

// Day 3 was short by 30 before the ask. Only the 60 the ask lends are asked for and given
// back: no stock appears that was never received, and the old shortage stays as it was.
TEST(OptimalSkuServiceTest, AShortageFromBeforeTheAskIsNotRepairedWithLentStock) {
  struct Case {
    const char* name;
    bool producer;
    double promised;
    Profile after;
    double make_asked;
  };
  // Lending 60 takes day 3 from -30 to -90, but the dip to replace is 60, not 90. Without a
  // producer those 60 return to day 1, which is back at 100; returning 90 would leave 130. With
  // one, day 3 receives 60, and its change goes from -130 to -70.
  const Case cases[] = {
      {"no producer", false, 0, {{jan(1), 100}, {jan(3), -130}}, 0},
      {"producer", true, 60, {{jan(1), 40}, {jan(3), -70}}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    net.set_profile({{jan(1), 100}, {jan(3), -130}});
    if (c.producer) net.add_producer();
    Specification spec(2, 0);
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, jan(1), 60), c.promised);
    EXPECT_EQ(profile_of(net.o), c.after);
    // The level on day 3 is the same in both cases: 100 - 130 and 40 - 70 both give -30.
    EXPECT_EQ(net.o->lock()->inventory_profile.running_total(jan(3)), -30);
    // Sums what the operation was asked to make, so that a request that also covered the old
    // shortage of 30 would show up as 90.
    double make_asked = 0;
    for (const Proposal& proposal : stack) {
      if (proposal.kind() == Kind::Operation) make_asked += view_of(proposal).quantity;
    }
    EXPECT_EQ(make_asked, c.make_asked);
  }
}

TEST(OptimalSkuServiceTest, UnconstrainedModePromisesTheWholeQuantityOnBothPaths) {
  struct Case {
    const char* name;
    Profile before;
    double asked;
    Profile after;
  };
  // The first case has enough stock within the tolerance and takes the plain path, the second goes
  // through the reservation. The level may fall below zero in both. The expected change is written
  // as (60 - 5e-7) - 60 because that repeats the rounding of the code, where a literal -5e-7 could
  // differ in the last bits.
  const Case cases[] = {
      {"stock short by less than the tolerance",
       {{jan(1), 60 - 5e-7}},
       60,
       {{jan(1), (60 - 5e-7) - 60}}},
      {"no stock", {}, 40, {{jan(1), -40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    net.set_profile(c.before);
    Specification spec(2, 0);
    spec.unconstrained = true;
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, jan(1), c.asked), c.asked);
    EXPECT_EQ(profile_of(net.o), c.after);
  }
}

TEST(OptimalSkuServiceTest, AskedForAConsumeFlowRecordsTheFlow) {
  Network net(scenario());
  net.set_profile({{jan(1), 100}});
  // The 2 of the flow does not scale the ask: 30 are asked, recorded and taken from stock, not 60.
  const Shared<Flow> flow = consume(2, net.o);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, jan(1), 30, Motivator::flow(flow)), 30);
  // Asserted rather than expected, since the lines below index the stack.
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(view_of(stack[0]), (ProposalView{Kind::Flow, 0, jan(1), 30}));
  EXPECT_EQ(*std::get<Proposal::Flow>(stack[0].value).flow, flow);
  EXPECT_EQ(profile_of(net.o), (Profile{{jan(1), 70}}));
}

TEST(OptimalSkuServiceTest, TheStepStartDateIsResetAndTheVisitedSkusRestored) {
  Network net(scenario());
  net.set_profile({{jan(1), 100}, {jan(10), -100}});
  net.add_producer();
  const Shared<SKU> other = SKU::new_with_scenario("X@L", net.scenario);
  Specification spec(2, 0);
  // Far from the date of the ask, so a value left in place cannot be mistaken for the reset one.
  spec.step_start_date = day(2030, 1, 1);
  spec.visited_skus.enter(other.get(), &other->lock()->name);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, jan(1), 60), 60);
  EXPECT_EQ(spec.step_start_date, day(1970, 1, 1));
  // The ask may remove only the entry it made for O@L; X@L, entered by the caller, has to survive.
  EXPECT_EQ(spec.visited_skus.size(), 1u);
  EXPECT_TRUE(spec.visited_skus.contains(other.get()));
}

TEST(OptimalSkuServiceTest, AMultiStepProducerIsReportedForTheDipAndForTheDate) {
  // The messages are compared as captured from stdout, so the logger has to write at Info level
  // before the ask runs.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  net.set_profile({{jan(1), 100}, {jan(10), -100}});
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Proc", 0, 0, net.scenario);
  net.o->lock()->top_producing_operation = OperationVariant::make_multi_step(process);
  // The second argument 0 leaves the OPTIMAL trace lines out, while the two notices are still
  // written. The tests that expect trace lines pass 1.
  Specification spec(2, 0);
  ProposalStack stack;
  // Starts at -1 so that the 0 expected below can only come from the ask.
  double promised = -1;
  EXPECT_EQ(capture_stdout([&] { promised = net.ask(spec, stack, jan(1), 60); }),
            "MultiStep Process is not supported yet for Optimal SKU future production\n"
            "MultiStep Process is not supported yet for Optimal SKU Planning Service\n");
  EXPECT_EQ(promised, 0);
  EXPECT_EQ(profile_of(net.o), (Profile{{jan(1), 100}, {jan(10), -100}}));
}

// There is no stock, so nothing is reserved and all 10 are asked from Loop. Loop needs O@L for its
// input, the nested ask finds O@L already entered and promises 0, and that 0 travels back up.
// Without this check the two would ask each other without end.
TEST(OptimalSkuServiceTest, AnOperationConsumingItsOwnProductEndsTheCycleAtTheSku) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  const Shared<Operation> loop = Operation::new_with_scenario(
      "Loop", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.o)),
      MaterialFlowVariant::make_single(consume(1, net.o)), {}, net.scenario);
  make_top_producer(net.o, loop);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = -1;
  const std::string out = capture_stdout([&] { promised = net.ask(spec, stack, jan(1), 10); });
  EXPECT_EQ(promised, 0);
  EXPECT_EQ(out,
            "   OPTIMAL: Material required from: O@L : 10 on 2024-01-01 available: 0\n"
            "   OPTIMAL: reserve_quantity: 0, jit_remaining: 10\n"
            "   OPTIMAL: Asking upstream immediately for 10 on 2024-01-01\n"
            "    Need to  Op:Loop Quantity:10 on 2024-01-01 q_per:1,minlot:0,increment:0,lt:0\n"
            "      \u274C Circular dependency detected for SKU: O@L - Promised 0\n"
            "    Promise from Operation: Loop is 0\n"
            "   OPTIMAL: Total Promised by O@L is 0 (jit: 0 + future: 0)\n");
  // Nothing of the failed run stays on the stack, only the SKU's answer of 0.
  EXPECT_EQ(views_of(stack), (std::vector<ProposalView>{{Kind::SKU, 0, jan(1), 0}}));
  EXPECT_EQ(spec.indent_prefix, "");
  EXPECT_TRUE(spec.visited_skus.empty());
}

TEST(OptimalSkuServiceTest, TracedAsksOfBothPathsWriteTheirLinesAndKeepTheIndentation) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  struct Case {
    const char* name;
    Profile before;
    // Unlike in the first table, 0 means no producer here, not an unlimited one.
    double producer;  // capacity of its line; 0: no producer
    std::string lines;
  };
  // In the last case the reservation of 60 is given back in two steps: 40 that found no
  // replacement, then the 20 that did. The final proposal books those 20 on its own, so they are
  // not taken from stock twice.
  const Case cases[] = {
      {"sufficient stock",
       {{jan(1), 100}},
       0,
       "     OPTIMAL: Material required from: O@L : 60 on 2024-01-01 available: 100\n"
       "     OPTIMAL: Sufficient inventory available, using basic approach\n"},
      {"no producer for the dip",
       {{jan(1), 100}, {jan(10), -100}},
       0,
       "     OPTIMAL: Material required from: O@L : 60 on 2024-01-01 available: 0\n"
       "     OPTIMAL: reserve_quantity: 60, jit_remaining: 0\n"
       "     OPTIMAL: Starting optimization with reserve_quantity: 60\n"
       "     OPTIMAL: Found dip of 60 on 2024-01-10\n"
       "     OPTIMAL: Asking for 60 future production by 2024-01-10\n"
       "    \u274C OPTIMAL: No producing operation available for future production\n"
       "     OPTIMAL: Only got 0 out of 60, adding 60 back to 2024-01-01\n"
       "     OPTIMAL: Total dip promises: 0, unplanned shortfall: 60\n"
       "     OPTIMAL: Asking upstream immediately for 60 on 2024-01-01\n"
       "     OPTIMAL: Total Promised by O@L is 0 (jit: 0 + future: 0)\n"},
      {"part of the dip replaced",
       {{jan(1), 100}, {jan(10), -100}},
       20,
       "     OPTIMAL: Material required from: O@L : 60 on 2024-01-01 available: 0\n"
       "     OPTIMAL: reserve_quantity: 60, jit_remaining: 0\n"
       "     OPTIMAL: Starting optimization with reserve_quantity: 60\n"
       "     OPTIMAL: Found dip of 60 on 2024-01-10\n"
       "     OPTIMAL: Asking for 60 future production by 2024-01-10\n"
       "      Need to  Op:Make Quantity:60 on 2024-01-10 q_per:1,minlot:0,increment:0,lt:0\n"
       "        Capacity required from: Line amount: 60 on: 2024-01-10\n"
       "        Capacity Promised by Line on 2024-01-10, is 20\n"
       "        Capacity required from: Line amount: 40 on: 2024-01-10\n"
       "        Capacity Promised by Line on 2024-01-10, is 0\n"
       "      Promise from Operation: Make is 20\n"
       "     OPTIMAL: Future production promise: 20 (asked: 60)\n"
       "     OPTIMAL: Only got 20 out of 60, adding 40 back to 2024-01-01\n"
       "     OPTIMAL: Undoing reserved quantity 20 on 2024-01-01\n"
       "     OPTIMAL: Total dip promises: 20, unplanned shortfall: 40\n"
       "     OPTIMAL: Asking upstream immediately for 40 on 2024-01-01\n"
       "      Need to  Op:Make Quantity:40 on 2024-01-01 q_per:1,minlot:0,increment:0,lt:0\n"
       "        Capacity required from: Line amount: 40 on: 2024-01-01\n"
       "        Capacity Promised by Line on 2024-01-01, is 0\n"
       "      Promise from Operation: Make is 0\n"
       "     OPTIMAL: Total Promised by O@L is 20 (jit: 0 + future: 20)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    net.set_profile(c.before);
    if (c.producer > 0) net.add_producer({{jan(1), c.producer}});
    Specification spec(2, 1);
    // Each expected line therefore starts two spaces further in than in the cycle test, and the
    // ask must restore this prefix instead of clearing it.
    spec.indent_prefix = "  ";  // asked from one level down
    ProposalStack stack;
    EXPECT_EQ(capture_stdout([&] { net.ask(spec, stack, jan(1), 60); }), c.lines);
    EXPECT_EQ(spec.indent_prefix, "  ");
  }
}

// The reservation is booked outside every proposal stack: when the search fails on the way,
// it is returned all the same. Here the producer's run cannot be dated (a start after the
// last representable day).
TEST(OptimalSkuServiceTest, AFailedSearchReturnsTheReservation) {
  Network net(scenario());
  const Date last = Date::max();
  net.set_profile({{jan(1), 100}, {last, -100}});
  // With a lead time of -1 a run starts one day after it ends. The dip lies on the last
  // representable day, so the start falls beyond it and the search throws.
  net.add_producer({}, 0, -1);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_THROW(net.ask(spec, stack, jan(1), 60), FatalError);
  // Without the return, day 1 would stay at 40 after the exception. The entry in visited_skus has
  // to be undone on this way out as well.
  EXPECT_EQ(profile_of(net.o), (Profile{{jan(1), 100}, {last, -100}}));
  EXPECT_TRUE(spec.visited_skus.empty());
}

}  // namespace
}  // namespace supply
