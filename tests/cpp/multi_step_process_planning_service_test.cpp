// The multi-step process planning service: the chain planned backwards from the due date,
// rebalancing for a short step, rounds one day earlier for what is missing, the stops (floor
// date, material shortage), rounds skipped when the last step can never find capacity, and its
// trace lines.

#include "planning/multi_step_process_planning_service.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "models/alternate_operation.h"
#include "models/effective_period.h"
#include "models/multi_step_process.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "planning/basic_sku_planning_service.h"
#include "planning/motivator.h"
#include "planning/specification.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;
using Kind = Proposal::Kind;

Date may(unsigned d) {
  return day(2024, 5, d);
}

std::string scenario() {
  return test_scenario("multi_step_process_planning_service_test");
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The process "Proc": step A (lead time 2, no produce flow of its own, optionally taking one
// C@L per run) feeds step B (lead time 3), which makes one P@L per run.
struct Network {
  explicit Network(const std::string& scenario_id, bool a_consumes = false)
      : scenario(scenario_id),
        p(SKU::new_with_scenario("P@L", scenario_id)),
        c(SKU::new_with_scenario("C@L", scenario_id)),
        process(MultiStepProcess::new_with_scenario("Proc", 0, 0, scenario_id)) {
    MaterialFlowVariant a_consume;
    if (a_consumes) a_consume = MaterialFlowVariant::make_single(consume(1, c));
    a = Operation::new_with_scenario("A", 2, 0, 0, {}, a_consume, {}, scenario_id);
    b = Operation::new_with_scenario("B", 3, 0, 0, MaterialFlowVariant::make_single(produce(1, p)),
                                     {}, {}, scenario_id);
    MultiStepProcess::add_step(process, a);
    MultiStepProcess::add_step(process, b);
  }

  // Loads the step with a resource of the given buckets.
  Shared<Resource> load(const Shared<Operation>& step,
                        const std::vector<std::pair<Date, double>>& buckets) {
    const Shared<Resource> resource =
        Resource::from_name_with_scenario("R" + step->lock()->name, scenario);
    for (const auto& [start, capacity] : buckets) resource->lock()->set_capacity(start, capacity);
    step->lock()->resource_flow = ResourceFlowVariant::make_single(make_load(1, resource));
    return resource;
  }

  double ask(Specification& spec, ProposalStack& stack, Date due, double quantity,
             const Motivator& motivator) const {
    return MultiStepProcessPlanningService(process).ask(due, stack, spec, motivator, quantity);
  }
  double ask(Specification& spec, ProposalStack& stack, Date due, double quantity) const {
    return ask(spec, stack, due, quantity, Motivator::sku(p));
  }

  std::string scenario;
  Shared<SKU> p;
  Shared<SKU> c;
  Shared<MultiStepProcess> process;
  Shared<Operation> a;
  Shared<Operation> b;
};

TEST(MultiStepServiceTest, AnswersWithItsFixedText) {
  Network net(scenario());
  const MultiStepProcessPlanningService service(net.process);
  EXPECT_EQ(service.ask_internal(), "Multi Step Process Planning Service Response");
  EXPECT_EQ(service.fmt(), "MultiStepProcessPlanningService { process: \"Proc\" }");
}

// B ends on the due date 05-10 and starts 05-07; A ends where B starts and starts 05-05.
TEST(MultiStepServiceTest, PlansTheLastStepFirstAndEachEarlierStepToEndWhereTheNextStarts) {
  Network net(scenario());
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, may(10), 100), 100);
  EXPECT_EQ(normalized_views_of(stack), (std::vector<ProposalView>{
                                            {Kind::Flow, 1, may(10), 100},
                                            {Kind::Operation, 1, may(7), 100},
                                            {Kind::Operation, 2, may(5), 100},
                                        }));
  // The start of the step asked last stays.
  EXPECT_EQ(spec.step_start_date, may(5));
  EXPECT_FALSE(spec.material_constrained);

  stack.create_operation_plans();
  EXPECT_EQ(plans_of(net.b),
            (std::vector<PlanView>{{may(7), may(10), 100, {}, {{may(10), 100}}, {}}}));
  EXPECT_EQ(plans_of(net.a), (std::vector<PlanView>{{may(5), may(7), 100, {}, {}, {}}}));
  EXPECT_EQ(profile_of(net.p), (std::map<Date, double>{{may(10), 100}}));
}

// Each step may load capacity only on its own start day: B's resource has capacity up to
// 05-05 only, so B fits first in the round due 05-08.
TEST(MultiStepServiceTest, EachStepUsesCapacityOnlyOnItsOwnStartDay) {
  Network net(scenario());
  const Shared<Resource> line = net.load(net.b, {{may(1), 100}, {may(6), 0}});
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, may(10), 100), 100);
  stack.create_operation_plans();
  EXPECT_EQ(plans_of(net.b),
            (std::vector<PlanView>{{may(5), may(8), 100, {}, {{may(8), 100}}, {{may(5), 100}}}}));
  EXPECT_EQ(plans_of(net.a), (std::vector<PlanView>{{may(3), may(5), 100, {}, {}, {}}}));
  EXPECT_EQ(buckets_of(line), (std::map<Date, double>{{may(1), 0}, {may(6), 0}}));
}

// A finds only 60 of C: the chain is planned again for 60, that round is kept, and the 40 still
// missing are asked one day earlier, where A finds no C and the rounds stop.
TEST(MultiStepServiceTest, AShortStepRebalancesTheChainAndTheRestIsAskedADayEarlier) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario(), true);
  add_stock(net.c, may(1), 60);
  Specification spec(2, 1);
  ProposalStack stack;
  double promised = -1;
  const std::string out = capture_stdout([&] { promised = net.ask(spec, stack, may(10), 100); });
  EXPECT_EQ(promised, 60);
  EXPECT_EQ(normalized_views_of(stack), (std::vector<ProposalView>{
                                            {Kind::Flow, 1, may(10), 60},
                                            {Kind::Operation, 1, may(7), 60},
                                            {Kind::Flow, 2, may(5), 60},
                                            {Kind::Operation, 2, may(5), 60},
                                        }));
  const std::string b_100 =
      "    Need to  Op:B Quantity:100 on 2024-05-07 q_per:1,minlot:0,increment:0,lt:3\n"
      "    Promise from Operation: B is 100\n";
  const std::string b_60 =
      "    Need to  Op:B Quantity:60 on 2024-05-07 q_per:1,minlot:0,increment:0,lt:3\n"
      "    Promise from Operation: B is 60\n";
  const std::string a_60 =
      "    Need to  Op:A Quantity:60 on 2024-05-05 q_per:1,minlot:0,increment:0,lt:2\n"
      "      Material required from: C@L : 60 on 2024-05-05 available: 60\n"
      "      Material Promised by C@L is 60\n"
      "    Promise from Operation: A is 60\n";
  EXPECT_EQ(out,
            "  Need from Multi Step Process:Proc Quantity:100 on 2024-05-10\n" + b_100 +
                "    Need to  Op:A Quantity:100 on 2024-05-05 q_per:1,minlot:0,increment:0,lt:2\n"
                "      Material required from: C@L : 100 on 2024-05-05 available: 60\n"
                "      Material Promised by C@L is 60\n"
                "      Material required from: C@L : 60 on 2024-05-05 available: 60\n"
                "      Material Promised by C@L is 60\n"
                "    Promise from Operation: A is 60\n"
                "  Rebalancing steps due to upstream constraint. Constrained quantity: 60\n" +
                b_60 + a_60 + b_60 + a_60 +
                "    Need to  Op:B Quantity:40 on 2024-05-06 q_per:1,minlot:0,increment:0,lt:3\n"
                "    Promise from Operation: B is 40\n"
                "    Need to  Op:A Quantity:40 on 2024-05-04 q_per:1,minlot:0,increment:0,lt:2\n"
                "      Material required from: C@L : 40 on 2024-05-04 available: 0\n"
                "      Material Promised by C@L is 0\n"
                "    Promise from Operation: A is 0\n"
                "  Promise from Multi Step Process: Proc is 60\n");
  EXPECT_EQ(spec.indent_prefix, "");

  stack.create_operation_plans();
  EXPECT_EQ(plans_of(net.b),
            (std::vector<PlanView>{{may(7), may(10), 60, {}, {{may(10), 60}}, {}}}));
  EXPECT_EQ(plans_of(net.a), (std::vector<PlanView>{{may(5), may(7), 60, {{may(5), 60}}, {}, {}}}));
  EXPECT_EQ(profile_of(net.p), (std::map<Date, double>{{may(9), 0}, {may(10), 60}}));
  EXPECT_EQ(available_stock(net.c, may(1)), 0);
}

// B rounds its runs to multiples of 25, A has no lot rules and finds 60 of C. Rebalanced, B is
// asked for 60 rounded down to 50 and A for 50; a day earlier only 10 of C are left, which B
// cannot round down to a run, so the rounds stop there.
TEST(MultiStepServiceTest, RebalancingRoundsTheLastStepDownToItsLot) {
  Network net(scenario(), true);
  add_stock(net.c, may(1), 60);
  net.b->lock()->increment = 25;
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, may(10), 100), 50);
  stack.create_operation_plans();
  EXPECT_EQ(plans_of(net.b),
            (std::vector<PlanView>{{may(7), may(10), 50, {}, {{may(10), 50}}, {}}}));
  EXPECT_EQ(plans_of(net.a), (std::vector<PlanView>{{may(5), may(7), 50, {{may(5), 50}}, {}, {}}}));
  EXPECT_EQ(available_stock(net.c, may(1)), 10);
  EXPECT_EQ(available_stock(net.p, may(10)), 50);
}

// An earlier step that rounds its run up promises more than the step after it: the chain is
// balanced and promises the smaller quantity.
TEST(MultiStepServiceTest, AnEarlierStepPromisingMoreKeepsTheChainBalanced) {
  Network net(scenario());
  net.a->lock()->min_lot = 150;
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, may(10), 100), 100);
  EXPECT_EQ(views_of(stack).back(),
            (ProposalView{Kind::Operation, stack.back().group_id, may(5), 150}));
}

TEST(MultiStepServiceTest, AStepStartingBeforeTheEarliestDateStopsAllRounds) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  Specification spec(2, 1);
  spec.earliest_date = may(6);
  ProposalStack stack;
  double promised = -1;
  const std::string out = capture_stdout([&] { promised = net.ask(spec, stack, may(10), 100); });
  EXPECT_EQ(promised, 0);
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(available_stock(net.p, may(10)), 0);
  EXPECT_EQ(spec.step_start_date, may(7));
  EXPECT_EQ(out,
            "  Need from Multi Step Process:Proc Quantity:100 on 2024-05-10\n"
            "    Need to  Op:B Quantity:100 on 2024-05-07 q_per:1,minlot:0,increment:0,lt:3\n"
            "    Promise from Operation: B is 100\n"
            "  Step Operation A start date 2024-05-05 is before current 2024-05-06\n"
            "  Promise from Multi Step Process: Proc is 0\n");
}

// A round that fails for lack of material stops the rounds; one that fails for lack of
// capacity does not, and the rounds go on until a step would start before the floor (05-01).
TEST(MultiStepServiceTest, OnlyAMaterialShortageStopsTheRoundsAfterAFailedRound) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  struct Case {
    const char* name;
    bool a_consumes;
    size_t b_asks;
    size_t a_asks;
  };
  const Case cases[] = {
      {"no material for A", true, 1, 1},
      // Rounds due 05-10 down to 05-05; in the last one A would start on 04-30.
      {"no capacity for A", false, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name, c.a_consumes);
    if (!c.a_consumes) net.load(net.a, {});
    Specification spec(2, 1);
    spec.earliest_date = may(1);
    ProposalStack stack;
    double promised = -1;
    const std::string out = capture_stdout([&] { promised = net.ask(spec, stack, may(10), 100); });
    EXPECT_EQ(promised, 0);
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(available_stock(net.p, may(10)), 0);
    EXPECT_EQ(count_of(out, "Op:B "), c.b_asks);
    EXPECT_EQ(count_of(out, "Op:A "), c.a_asks);
  }
}

TEST(MultiStepServiceTest, NoStepIsAskedForNothing) {
  struct Case {
    const char* name;
    double quantity;
  };
  const Case cases[] = {
      {"zero", 0},
      {"within the tolerance", 1e-6},
      {"negative", -5},
      {"not a number", std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    Specification spec(2, 0);
    spec.step_start_date = day(2030, 1, 1);
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, may(10), c.quantity), 0);
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(spec.step_start_date, day(2030, 1, 1));
  }
}

// The chain asked on behalf of an alternate operation: every step's capacity ask uses the
// published windows instead of the step's own calendar.
TEST(MultiStepServiceTest, TheMotivatorIsPassedToEveryStep) {
  struct Case {
    const char* name;
    bool for_alternate;
    double promised;
  };
  const Case cases[] = {
      {"asked for an SKU", false, 100},
      {"asked for an alternate", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    net.load(net.a, {{may(1), 1000}});
    Specification spec(2, 0);
    spec.earliest_date = may(1);
    // A starts on 05-05 at the latest; the window opens after that.
    spec.add_alternate_period({may(6), std::nullopt, 1});
    const auto alternate = make_shared_locked<AlternateOperation>(AlternateOperation{.name = "X"});
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, may(10), 100,
                      c.for_alternate ? Motivator::alternate_operation(alternate)
                                      : Motivator::sku(net.p)),
              c.promised);
  }
}

// With the last step on a resource that can never serve it, the rounds that would all fail are
// skipped; a traced run makes every one of them and must end in the same state.
TEST(MultiStepServiceTest, SkippedRoundsLeaveTheSameStateAsRoundsMade) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  struct Case {
    const char* name;
    int32_t b_lead_time;
    std::vector<std::pair<Date, double>> b_buckets;
    double promised;
    // B loads its resource together with one of ample capacity.
    bool b_group = false;
    // B's own effectivity, which limits its capacity search.
    std::vector<EffectivePeriod> b_periods = {};
  };
  const Case cases[] = {
      {"no bucket", 3, {}, 0},
      {"buckets without capacity", 3, {{day(2023, 1, 1), 0}}, 0},
      {"capacity only later", 3, {{may(20), 100}}, 0},
      {"no lead time", 0, {{may(20), 100}}, 0},
      {"negative lead time", -2, {{may(20), 100}}, 0},
      // The first round finds 40 on 05-07; from 05-06 on there is no bucket.
      {"part in the first round", 3, {{may(7), 40}, {may(8), 0}}, 40},
      {"a group member with capacity only later", 3, {{may(20), 100}}, 0, true},
      {"a group member with part in the first round", 3, {{may(7), 40}, {may(8), 0}}, 40, true},
      {"effective only later", 3, {{day(2023, 1, 1), 100}}, 0, false,
       {EffectivePeriod{may(20), std::nullopt, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> promised;
    std::vector<Date> step_start;
    std::vector<std::vector<ProposalView>> proposals;
    for (const bool traced : {false, true}) {
      Network net(scenario() + "." + c.name + (traced ? ".traced" : ""));
      net.b->lock()->lead_time = c.b_lead_time;
      const Shared<Resource> limit = net.load(net.b, c.b_buckets);
      if (c.b_group) {
        const Shared<Resource> ample = Resource::from_name_with_scenario("Ample", net.scenario);
        ample->lock()->set_capacity(day(2023, 1, 1), 1000);
        net.b->lock()->resource_flow =
            ResourceFlowVariant::make_simultaneous(make_shared_locked<SimultaneousResourceFlow>(
                SimultaneousResourceFlow{.flows = {make_load(1, ample), make_load(1, limit)}}));
      }
      net.b->lock()->effective_periods = c.b_periods;
      Specification spec(2, traced ? 1 : 0);
      spec.earliest_date = day(2024, 1, 1);
      spec.material_constrained = true;
      ProposalStack stack;
      double answer = -1;
      const std::string out = capture_stdout([&] { answer = net.ask(spec, stack, may(10), 100); });
      EXPECT_EQ(out.empty(), !traced);
      EXPECT_FALSE(spec.material_constrained);
      EXPECT_EQ(spec.indent_prefix, "");
      promised.push_back(answer);
      step_start.push_back(spec.step_start_date);
      proposals.push_back(normalized_views_of(stack));
    }
    EXPECT_EQ(promised[0], c.promised);
    EXPECT_EQ(promised[1], promised[0]);
    EXPECT_EQ(step_start[1], step_start[0]);
    EXPECT_EQ(proposals[1], proposals[0]);
  }
}

TEST(MultiStepServiceTest, AStepAlreadyBeingAskedOnThePathMakesTheProcessSupplyNothing) {
  Network net(scenario());
  const std::string held = "A";
  Specification spec(2, 0);
  ASSERT_TRUE(spec.enter(net.a.get(), &held));
  // A is locked further up the path; the ask must not wait for it.
  [[maybe_unused]] auto locked = net.a->lock();
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, may(10), 100), 0);
  EXPECT_TRUE(stack.empty());
}

// P's producer is B, the last step of the process: the basic SKU service's ask reaches the
// process through the planner choice and caps nothing here.
TEST(MultiStepServiceTest, AnSkuWhoseProducerIsTheLastStepIsPlannedThroughTheProcess) {
  Network net(scenario(), true);
  add_stock(net.c, may(1), 100);
  make_top_producer(net.p, net.b);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(BasicSKUPlanningService(net.p).ask(may(10), stack, spec, Motivator::sku(net.p), 70),
            70);
  stack.create_operation_plans();
  EXPECT_EQ(plans_of(net.b),
            (std::vector<PlanView>{{may(7), may(10), 70, {}, {{may(10), 70}}, {}}}));
  EXPECT_EQ(plans_of(net.a), (std::vector<PlanView>{{may(5), may(7), 70, {{may(5), 70}}, {}, {}}}));
  EXPECT_EQ(available_stock(net.p, may(10)), 0);
  EXPECT_EQ(available_stock(net.c, may(1)), 30);
}

}  // namespace
}  // namespace supply
