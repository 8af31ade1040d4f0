// The alternate operation planning service: which period-map entries it tries and in which
// order, how it fills the quantity from one alternate to the next, the capacity windows it
// publishes, the branches it drops, re-entry on a cyclic network, and its trace lines.

#include "planning/alt_operation_planning_service.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "models/alternate_operation.h"
#include "models/effective_period.h"
#include "planning/basic_sku_planning_service.h"
#include "planning/min_max_sku_planning_service.h"
#include "planning/motivator.h"
#include "planning/specification.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;
using Kind = Proposal::Kind;

constexpr std::nullopt_t kOpen = std::nullopt;
constexpr int32_t kWindowPriority = std::numeric_limits<int32_t>::max();

Date mar(unsigned d) {
  return day(2024, 3, d);
}
Date feb(unsigned d) {
  return day(2024, 2, d);
}

std::string scenario() {
  return test_scenario("alt_operation_planning_service_test");
}

// One operation run found in a proposal stack.
struct PlacedRun {
  std::string operation;
  Date start;
  double quantity = 0.0;

  friend bool operator==(const PlacedRun&, const PlacedRun&) = default;
  friend std::ostream& operator<<(std::ostream& out, const PlacedRun& run) {
    return out << run.operation << "@" << run.start.to_string() << "x" << run.quantity;
  }
};

std::vector<PlacedRun> runs_of(const ProposalStack& stack) {
  std::vector<PlacedRun> runs;
  for (const Proposal& proposal : stack) {
    if (const auto* run = std::get_if<Proposal::Operation>(&proposal.value)) {
      runs.push_back({(*run->operation)->lock()->name, run->start_date, run->quantity});
    }
  }
  return runs;
}

// P@L made by a group of alternates, each making 1 P per run without lead time and loading
// a resource of its own when it is given buckets.
struct Network {
  explicit Network(const std::string& scenario_id)
      : scenario(scenario_id),
        p(SKU::new_with_scenario("P@L", scenario_id)),
        alternate(make_shared_locked<AlternateOperation>(AlternateOperation{.name = "P@L"})) {}

  Shared<Operation> add(const std::string& name, std::vector<EffectivePeriod> periods,
                        std::optional<std::vector<std::pair<Date, double>>> buckets = {},
                        int32_t min_lot = 0) {
    ResourceFlowVariant loads;
    if (buckets) {
      const Shared<Resource> resource = Resource::from_name_with_scenario("R" + name, scenario);
      for (const auto& [start, capacity] : *buckets)
        resource->lock()->set_capacity(start, capacity);
      loads = ResourceFlowVariant::make_single(make_load(1, resource));
    }
    const Shared<Operation> operation = Operation::new_with_scenario(
        name, 0, min_lot, 0, MaterialFlowVariant::make_single(produce(1, p)), {}, loads, scenario);
    operation->lock()->effective_periods = std::move(periods);
    alternate->lock()->alternates.push_back(operation);
    return operation;
  }

  Shared<Resource> resource(const std::string& name) const {
    return Resource::fetch_with_scenario("R" + name, scenario);
  }

  double ask(Specification& spec, ProposalStack& stack, Date date, double quantity) const {
    return AltOperationPlanningService(alternate).ask(date, stack, spec, Motivator::sku(p),
                                                      quantity);
  }

  std::string scenario;
  Shared<SKU> p;
  Shared<AlternateOperation> alternate;
};

TEST(AltOperationServiceTest, AnswersWithItsFixedText) {
  Network net(scenario());
  const AltOperationPlanningService service(net.alternate);
  EXPECT_EQ(service.ask_internal(), "Alternate Operation Planning Service Response");
  EXPECT_EQ(service.fmt(), "AltOperationPlanningService { alternate_operation: \"P@L\" }");
}

// A: (open till 03-01, priority 1) and (03-01 on, priority 2); B: (03-01 on, priority 1). The
// map becomes [(open till 03-01: A 1), (03-01 on: B 1, A 2)]. A's resource has 1000 from
// January and 50 from March; B's has 30.
TEST(AltOperationServiceTest, TriesStartedEntriesLatestFirstAndFillsWhatIsMissing) {
  struct Case {
    const char* name;
    Date date;
    double promised;
    std::vector<PlacedRun> runs;
    std::vector<PlanView> a_plans;
    std::vector<PlanView> b_plans;
    std::map<Date, double> a_capacity;
    std::map<Date, double> b_capacity;
    std::map<Date, double> p_profile;
  };
  const Case cases[] = {
      {"only the first entry has started",
       feb(10),
       100,
       {{"A", feb(10), 100}},
       {{feb(10), feb(10), 100, {}, {{feb(10), 100}}, {{feb(10), 100}}}},
       {},
       {{jan(1), 900}, {mar(1), 50}},
       {{jan(1), 30}},
       {{feb(10), 100}}},
      {"the later entry first, then the earlier one for the rest",
       mar(10),
       100,
       {{"B", mar(10), 30}, {"A", mar(10), 50}, {"A", feb(29), 20}},
       {{mar(10), mar(10), 50, {}, {{mar(10), 50}}, {{mar(10), 50}}},
        {feb(29), feb(29), 20, {}, {{feb(29), 20}}, {{feb(29), 20}}}},
       {{mar(10), mar(10), 30, {}, {{mar(10), 30}}, {{mar(10), 30}}}},
       {{jan(1), 980}, {mar(1), 0}},
       {{jan(1), 0}},
       {{feb(29), 20}, {mar(10), 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    const Shared<Operation> a =
        net.add("A", {{kOpen, mar(1), 1}, {mar(1), kOpen, 2}}, {{{jan(1), 1000}, {mar(1), 50}}});
    const Shared<Operation> b = net.add("B", {{mar(1), kOpen, 1}}, {{{jan(1), 30}}});
    Specification spec(2, 0);
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, c.date, 100), c.promised);
    EXPECT_TRUE(net.alternate->lock()->generated_period_effective_operation_map);
    EXPECT_EQ(runs_of(stack), c.runs);
    EXPECT_TRUE(spec.alternate_periods.empty());

    stack.create_operation_plans();
    EXPECT_EQ(plans_of(a), c.a_plans);
    EXPECT_EQ(plans_of(b), c.b_plans);
    EXPECT_EQ(buckets_of(net.resource("A")), c.a_capacity);
    EXPECT_EQ(buckets_of(net.resource("B")), c.b_capacity);
    EXPECT_EQ(profile_of(net.p), c.p_profile);
  }
}

TEST(AltOperationServiceTest, EachRunIsOneProposalGroupInTheOrderTheAlternatesWereAsked) {
  Network net(scenario());
  net.add("A", {{kOpen, mar(1), 1}, {mar(1), kOpen, 2}}, {{{jan(1), 1000}, {mar(1), 50}}});
  net.add("B", {{mar(1), kOpen, 1}}, {{{jan(1), 30}}});
  Specification spec(2, 0);
  ProposalStack stack;
  net.ask(spec, stack, mar(10), 100);
  EXPECT_EQ(normalized_views_of(stack), (std::vector<ProposalView>{
                                            {Kind::ResourceFlow, 1, mar(10), 30},
                                            {Kind::Flow, 1, mar(10), 30},
                                            {Kind::Operation, 1, mar(10), 30},
                                            {Kind::ResourceFlow, 2, mar(10), 50},
                                            {Kind::Flow, 2, mar(10), 50},
                                            {Kind::Operation, 2, mar(10), 50},
                                            {Kind::ResourceFlow, 3, feb(29), 20},
                                            {Kind::Flow, 3, feb(29), 20},
                                            {Kind::Operation, 3, feb(29), 20},
                                        }));
}

// The windows of entries tried earlier stay published: A, listed only until 03-01, is placed
// on 03-10 inside B's window. C has no periods next to dated alternates and is never tried.
TEST(AltOperationServiceTest, WindowsAccumulateAndUndatedAlternatesAreNeverTried) {
  Network net(scenario());
  const Shared<Operation> a = net.add("A", {{kOpen, mar(1), 1}}, {{{jan(1), 40}}});
  const Shared<Operation> b = net.add("B", {{mar(1), kOpen, 1}}, {{{jan(1), 0}}});
  const Shared<Operation> c = net.add("C", {});
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, mar(10), 100), 40);
  EXPECT_EQ(runs_of(stack), (std::vector<PlacedRun>{{"A", mar(10), 40}}));
  stack.create_operation_plans();
  EXPECT_TRUE(plans_of(b).empty());
  EXPECT_TRUE(plans_of(c).empty());
  EXPECT_EQ(profile_of(net.p), (std::map<Date, double>{{mar(10), 40}}));
}

TEST(AltOperationServiceTest, PairsWithPriorityZeroOrBelowAreNeverAsked) {
  Network net(scenario());
  const Shared<Operation> below = net.add("Z", {});
  const Shared<Operation> zero = net.add("Y", {});
  const Shared<Operation> asked = net.add("X", {}, {{{jan(1), 10}}});
  {
    auto alternate = net.alternate->lock();
    alternate->period_effective_operation_map = {
        {kOpen, kOpen, {{below, -1}, {zero, 0}, {asked, 5}}}};
    alternate->generated_period_effective_operation_map = true;
  }
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, jan(10), 100), 10);
  EXPECT_EQ(runs_of(stack), (std::vector<PlacedRun>{{"X", jan(10), 10}}));
  // A map that is marked generated is used as it stands.
  EXPECT_EQ(net.alternate->lock()->period_effective_operation_map.size(), 1u);
}

// A gives 60 of 100; B, with a minimum lot of 50, gives 50 for the 40 still missing; the total
// of 110 ends the search before C. The SKU service that asked takes 100 of it.
TEST(AltOperationServiceTest, OverfillingEndsTheSearchAndTheAskingSkuCapsTheTotal) {
  Network net(scenario());
  const Shared<Operation> a = net.add("A", {{kOpen, kOpen, 1}}, {{{jan(1), 60}}});
  const Shared<Operation> b = net.add("B", {{kOpen, kOpen, 2}}, {}, 50);
  const Shared<Operation> c = net.add("C", {{kOpen, kOpen, 3}});
  {
    Specification spec(2, 0);
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, jan(10), 100), 110);
    EXPECT_EQ(runs_of(stack), (std::vector<PlacedRun>{{"A", jan(10), 60}, {"B", jan(10), 50}}));
    stack.reset_all();
  }

  net.p->lock()->top_producing_operation = OperationVariant::make_alternate(net.alternate);
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(BasicSKUPlanningService(net.p).ask(jan(10), stack, spec, Motivator::sku(net.p), 100),
            100);
  EXPECT_EQ(runs_of(stack), (std::vector<PlacedRun>{{"A", jan(10), 60}, {"B", jan(10), 50}}));
  EXPECT_EQ(view_of(stack.back()), (ProposalView{Kind::SKU, 0, jan(10), 100}));
  stack.create_operation_plans();
  EXPECT_EQ(plans_of(a).size(), 1u);
  EXPECT_EQ(plans_of(b).size(), 1u);
  EXPECT_TRUE(plans_of(c).empty());
  EXPECT_EQ(available_stock(net.p, jan(10)), 10);
}

// T makes half a P per run and takes 10 of component C per run; its line has capacity for
// 1.5e-6 runs, so it promises 7.5e-7 P after consuming stock and capacity. That branch is given
// back and dropped; its promise still counts, and U is asked for the rest.
TEST(AltOperationServiceTest, ABranchPromisingAtMostTheToleranceIsGivenBackAndDropped) {
  Network net(scenario());
  const Shared<SKU> component = SKU::new_with_scenario("C@L", net.scenario);
  add_stock(component, jan(1), 100);
  const Shared<Resource> line = Resource::from_name_with_scenario("RT", net.scenario);
  line->lock()->set_capacity(jan(1), 1.5e-5);
  const Shared<Operation> t = Operation::new_with_scenario(
      "T", 0, 0, 0, MaterialFlowVariant::make_single(produce(0.5, net.p)),
      MaterialFlowVariant::make_single(consume(10, component)),
      ResourceFlowVariant::make_single(make_load(10, line)), net.scenario);
  const Shared<Operation> u = net.add("U", {});
  {
    auto alternate = net.alternate->lock();
    alternate->alternates.insert(alternate->alternates.begin(), t);
    alternate->period_effective_operation_map = {{kOpen, kOpen, {{t, 1}, {u, 2}}}};
    alternate->generated_period_effective_operation_map = true;
  }

  Specification spec(2, 0);
  ProposalStack stack;
  const double promised = net.ask(spec, stack, jan(10), 100);
  EXPECT_NEAR(promised, 100, 1e-9);
  ASSERT_EQ(runs_of(stack).size(), 1u);
  EXPECT_EQ(runs_of(stack)[0].operation, "U");
  EXPECT_NEAR(runs_of(stack)[0].quantity, 100 - 7.5e-7, 1e-9);
  // Stock and capacity are as before the ask.
  EXPECT_EQ(available_stock(component, jan(10)), 100);
  EXPECT_NEAR(buckets_of(line).at(jan(1)), 1.5e-5, 1e-18);
  stack.create_operation_plans();
  EXPECT_TRUE(plans_of(t).empty());
}

TEST(AltOperationServiceTest, TheWindowListIsEmptyAfterwardsEvenWithEnclosingEntries) {
  struct Case {
    const char* name;
    Date date;
    double promised;
  };
  // The only entry starts on 03-01.
  const Case cases[] = {
      {"entry tried", mar(10), 100},
      {"nothing started yet", feb(10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    net.add("A", {{mar(1), kOpen, 1}});
    Specification spec(2, 0);
    const EffectivePeriod enclosing{jan(1), jan(20), kWindowPriority};
    spec.add_alternate_period(enclosing);
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, c.date, 100), c.promised);
    EXPECT_TRUE(spec.alternate_periods.empty());
  }
}

// A's line has capacity only on 03-05 and before; the enclosing window (01-01 till 03-06) is
// still published when A is asked, so A may use 03-05 although its own entry starts 03-06.
TEST(AltOperationServiceTest, CapacityAsksSeeTheEnclosingWindowsToo) {
  Network net(scenario());
  net.add("A", {{mar(6), kOpen, 1}}, {{{jan(1), 100}, {mar(6), 0}}});
  Specification spec(2, 0);
  spec.add_alternate_period({jan(1), mar(6), kWindowPriority});
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, mar(10), 30), 30);
  EXPECT_EQ(runs_of(stack), (std::vector<PlacedRun>{{"A", mar(5), 30}}));
}

TEST(AltOperationServiceTest, NothingToTryPromisesNothing) {
  struct Case {
    const char* name;
    bool with_alternates;
    double quantity;
  };
  const Case cases[] = {
      {"no alternates", false, 100},
      {"zero quantity", true, 0},
      {"quantity within the tolerance", true, 1e-6},
      {"negative quantity", true, -5},
      {"not a number", true, std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network net(scenario() + "." + c.name);
    if (c.with_alternates) net.add("A", {});
    Specification spec(2, 0);
    ProposalStack stack;
    EXPECT_EQ(net.ask(spec, stack, jan(10), c.quantity), 0);
    EXPECT_TRUE(stack.empty());
    EXPECT_TRUE(profile_of(net.p).empty());
    EXPECT_TRUE(spec.alternate_periods.empty());
  }
}

TEST(AltOperationServiceTest, AnAskThatComesBackToTheSameAlternateSuppliesNothing) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  net.add("A", {});
  const std::string held = "P@L";
  Specification spec(2, 1);
  spec.add_alternate_period({jan(1), jan(20), 7});
  ASSERT_TRUE(spec.enter(net.alternate.get(), &held));
  // The alternate is locked further up the path; the ask must not wait for it.
  [[maybe_unused]] auto locked = net.alternate->lock();
  ProposalStack stack;
  double promised = -1;
  EXPECT_EQ(capture_stdout([&] { promised = net.ask(spec, stack, jan(10), 100); }),
            "  \u274C Circular dependency detected for Alternate Operation: P@L - Promised 0\n");
  EXPECT_EQ(promised, 0);
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(spec.alternate_periods.size(), 1u);
  EXPECT_EQ(spec.indent_prefix, "");
}

// S1 and S2 are min/max SKUs that both name the same alternate operation as producer; its one
// alternate makes S1 from S2. Asking S1 reaches the alternate a second time through S2.
TEST(AltOperationServiceTest, ACyclicMinMaxNetworkEndsAtTheAlternate) {
  Network net(scenario());
  const Shared<SKU> s2 = SKU::new_with_scenario("S2@L", net.scenario);
  const Shared<Operation> make = Operation::new_with_scenario(
      "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
      MaterialFlowVariant::make_single(consume(1, s2)), {}, net.scenario);
  net.alternate->lock()->alternates.push_back(make);
  for (const Shared<SKU>& sku : {net.p, s2}) {
    auto locked = sku->lock();
    locked->replenishment_driver = ReplenishmentDriver{
        .replenishment_policy = ReplenishmentPolicy::MinMax,
        .min_threshold = 0,
        .max_order_quantity = 50,
    };
    locked->top_producing_operation = OperationVariant::make_alternate(net.alternate);
  }
  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(MinMaxSKUPlanningService(net.p).ask(jan(10), stack, spec, Motivator::sku(net.p), 10),
            0);
  EXPECT_EQ(views_of(stack), (std::vector<ProposalView>{{Kind::SKU, 0, jan(10), 0}}));
  EXPECT_TRUE(spec.locked_on_path.empty());
  EXPECT_TRUE(spec.alternate_periods.empty());
}

// A group asked from inside another group's alternate: A (first) makes P from M, which a
// group of its own makes with X (line of 30) and Y (line of 40); B (second, line of 100) makes
// P directly. The inner ask gives A 70 M; the outer ask then goes on to B for the other 30,
// and neither group's alternates are asked on behalf of the other.
TEST(AltOperationServiceTest, AGroupAskedInsideAnotherGroupLeavesTheOuterListIntact) {
  Network net(scenario());
  const Shared<SKU> m = SKU::new_with_scenario("M@L", net.scenario);
  const Shared<Operation> a = Operation::new_with_scenario(
      "A", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, net.p)),
      MaterialFlowVariant::make_single(consume(1, m)), {}, net.scenario);
  a->lock()->effective_periods = {{kOpen, kOpen, 1}};
  net.alternate->lock()->alternates.push_back(a);
  const Shared<Operation> b = net.add("B", {{kOpen, kOpen, 2}}, {{{jan(1), 100}}});

  const auto inner = make_shared_locked<AlternateOperation>(AlternateOperation{.name = "M@L"});
  for (const auto& [name, capacity] : {std::pair<const char*, double>{"X", 30}, {"Y", 40}}) {
    const Shared<Resource> line =
        Resource::from_name_with_scenario(std::string("R") + name, net.scenario);
    line->lock()->set_capacity(jan(1), capacity);
    const Shared<Operation> made = Operation::new_with_scenario(
        name, 0, 0, 0, MaterialFlowVariant::make_single(produce(1, m)), {},
        ResourceFlowVariant::make_single(make_load(1, line)), net.scenario);
    inner->lock()->alternates.push_back(made);
  }
  m->lock()->top_producing_operation = OperationVariant::make_alternate(inner);

  Specification spec(2, 0);
  ProposalStack stack;
  EXPECT_EQ(net.ask(spec, stack, jan(10), 100), 100);
  std::vector<PlacedRun> runs = runs_of(stack);
  std::sort(runs.begin(), runs.end(),
            [](const PlacedRun& x, const PlacedRun& y) { return x.operation < y.operation; });
  EXPECT_EQ(runs,
            (std::vector<PlacedRun>{
                {"A", jan(10), 70}, {"B", jan(10), 30}, {"X", jan(10), 30}, {"Y", jan(10), 40}}));
  EXPECT_TRUE(spec.locked_on_path.empty());
  EXPECT_TRUE(spec.alternate_periods.empty());
}

TEST(AltOperationServiceTest, TracedAskWritesItsLinesAroundTheAlternates) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  net.add("A", {});
  Specification spec(2, 1);
  ProposalStack stack;
  EXPECT_EQ(capture_stdout([&] { net.ask(spec, stack, feb(10), 100); }),
            "  Need from Alternate Operation:P@L Quantity:100 on 2024-02-10\n"
            "    Need to  Op:A Quantity:100 on 2024-02-10 q_per:1,minlot:0,increment:0,lt:0\n"
            "    Promise from Operation: A is 100\n"
            "  Promise from Alternate Operation: P@L is 100\n");
  EXPECT_EQ(spec.indent_prefix, "");
}

TEST(AltOperationServiceTest, TracedAskWithNothingStartedKeepsTheCallersIndentation) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Network net(scenario());
  net.add("A", {{mar(1), kOpen, 1}});
  Specification spec(2, 1);
  spec.indent_prefix = "  ";
  ProposalStack stack;
  EXPECT_EQ(capture_stdout([&] { net.ask(spec, stack, feb(10), 12.5); }),
            "    Need from Alternate Operation:P@L Quantity:12.5 on 2024-02-10\n"
            "    Promise from Alternate Operation: P@L is 0\n");
  EXPECT_EQ(spec.indent_prefix, "  ");

  // A demand that is not traced writes nothing and leaves the indentation alone.
  spec.traced_demands = {1};
  spec.current_demand_index = 0;
  EXPECT_EQ(capture_stdout([&] { net.ask(spec, stack, feb(10), 12.5); }), "");
  EXPECT_EQ(spec.indent_prefix, "  ");
}

}  // namespace
}  // namespace supply
