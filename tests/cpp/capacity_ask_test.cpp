// Capacity asks of a basic operation: the backward bucket search of one resource with lot
// rules, date floors, effectivity windows and unconstrained mode; simultaneous resources; and
// operations without resources, placed by their own effectivity and lot rules.

#include <limits>

#include <gtest/gtest.h>

#include "core/log.h"
#include "planning/basic_operation_planning_service.h"
#include "planning/specification.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;
using Service = BasicOperationPlanningService;
using MotivatorKind = Motivator::Kind;

// Table tests append the case name, so the "Line" resource of one case lives under another
// scenario id than that of the next.
std::string scenario() {
  return test_scenario("capacity_ask_test");
}

// Capacity in units of the resource, not in runs. It holds from the start day until the day before
// the next bucket starts; before the first bucket there is none.
struct Bucket {
  Date start;
  double capacity;
};

Shared<Resource> make_resource(const std::string& scenario_id, const std::string& name,
                               const std::vector<Bucket>& buckets) {
  const Shared<Resource> resource = Resource::from_name_with_scenario(name, scenario_id);
  for (const Bucket& bucket : buckets)
    resource->lock()->set_capacity(bucket.start, bucket.capacity);
  return resource;
}

// Zero for the minimum lot or the increment means that the rule is not set. An empty variant for
// the loads gives an operation without resources.
Shared<Operation> make_operation(const std::string& scenario_id, ResourceFlowVariant loads,
                                 int32_t min_lot = 0, int32_t increment = 0) {
  return Operation::new_with_scenario("Make", 0, min_lot, increment, {}, {}, std::move(loads),
                                      scenario_id);
}

// A plan of the operation starting on the day, as an earlier attempt leaves it.
void add_plan_starting_on(const Shared<Operation>& operation, Date start) {
  operation->lock()->create_operation_plan_and_play(start, start, 1, false);
}

// Runs one capacity ask. The quantity is in runs of the operation, and proposals for what was
// found are left on the stack.
CapacityPromise ask(const Shared<Operation>& operation, Date date, double quantity,
                    Specification& spec, ProposalStack& stack,
                    MotivatorKind kind = MotivatorKind::SKU) {
  return Service::ask_capacity(operation, date, stack, spec, kind, quantity);
}

TEST(SingleResourceCapacityTest, SearchesBackwardsWithLotRules) {
  struct Case {
    const char* name;
    std::vector<Bucket> buckets;
    int32_t min_lot, increment;
    bool plan_on_day;  // a plan of the operation starts on the day found
    double asked;
    Date day;
    double promised;  // in runs; the proposal holds the same
  };
  // Each run loads 2 units, so a capacity of 100 is 50 runs. Without a plan on the day, lots are
  // the minimum plus whole increments: 30 rises to 20 + 15 = 35, and 80 is cut to 50 = 20 + 2 *
  // 15. With a plan on the day only the increment counts: 31 rises to 45 = 3 * 15, and 80 falls to
  // 45. A minimum of 60 does not fit the 50 runs from January 5, but fits the 65 before it, so the
  // search goes back to January 4. A capacity of 1e-7 counts as none.
  const Case cases[] = {
      {"fits", {{jan(1), 100}}, 0, 0, false, 30, jan(10), 30},
      {"takes all there is", {{jan(1), 100}}, 0, 0, false, 80, jan(10), 50},
      {"rounded up to the lot", {{jan(1), 100}}, 20, 15, false, 30, jan(10), 35},
      {"rounded up on a plan's day keeps to the increment",
       {{jan(1), 100}},
       20,
       15,
       true,
       31,
       jan(10),
       45},
      {"rounded down on a plan's day", {{jan(1), 100}}, 20, 15, true, 80, jan(10), 45},
      {"rounded down to the lot", {{jan(1), 100}}, 20, 15, false, 80, jan(10), 50},
      {"rounded down to the increment grid", {{jan(1), 100}}, 20, 20, false, 80, jan(10), 40},
      {"minimum lot does not fit anywhere", {{jan(1), 100}}, 60, 0, false, 30, jan(10), 0},
      {"minimum lot fits in the earlier bucket",
       {{jan(1), 130}, {jan(5), 100}},
       60,
       0,
       false,
       30,
       jan(4),
       60},
      {"later bucket full", {{jan(1), 100}, {jan(8), 0}}, 0, 0, false, 30, jan(7), 30},
      {"later bucket nearly full", {{jan(1), 100}, {jan(8), 1e-7}}, 0, 0, false, 30, jan(7), 30},
      {"no bucket yet", {{jan(11), 100}}, 0, 0, false, 30, jan(10), 0},
      {"no capacity anywhere", {{jan(1), 0}, {jan(5), 0}}, 0, 0, false, 30, jan(10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = scenario() + "." + c.name;
    const Shared<Resource> line = make_resource(id, "Line", c.buckets);
    const Shared<ResourceFlow> load = make_load(2, line);
    const Shared<Operation> operation =
        make_operation(id, ResourceFlowVariant::make_single(load), c.min_lot, c.increment);
    // The plan must exist before the ask, on the very day the search starts from, for the lot
    // rounding to take it into account.
    if (c.plan_on_day) add_plan_starting_on(operation, jan(10));
    Specification spec(2, 0);
    ProposalStack stack;
    const CapacityPromise found = ask(operation, jan(10), c.asked, spec, stack);
    EXPECT_EQ(found.quantity, c.promised);
    // The day is compared only when something is promised, so the day given in a case that
    // promises 0 has no effect.
    if (c.promised > 0) {
      EXPECT_EQ(found.date, c.day);
      EXPECT_EQ(views_of(stack),
                (std::vector<ProposalView>{{Proposal::Kind::ResourceFlow, 0, c.day, c.promised}}));
      EXPECT_EQ(*std::get<Proposal::ResourceFlow>(stack[0].value).resource_flow, load);
    } else {
      EXPECT_TRUE(stack.empty());
    }
    // Nothing is played by the search.
    std::map<Date, double> unchanged;
    // The buckets must come back exactly as they were set: none reduced by the promise and none
    // split at the day found.
    for (const Bucket& bucket : c.buckets) unchanged[bucket.start] = bucket.capacity;
    EXPECT_EQ(buckets_of(line), unchanged);
  }
}

TEST(SingleResourceCapacityTest, DateFloorsStopTheSearch) {
  struct Case {
    const char* name;
    Date earliest, step_start;
    Date asked_on;
    std::vector<Bucket> buckets;
    Date day;
    double promised;
  };
  // One run loads one unit, and 30 are asked. If the day asked already lies before a floor, the
  // date returned is the earliest date of the specification: January 11 in the first case, a
  // default Date() in the second. If the search instead runs down to a floor without finding
  // capacity, the day asked comes back. The floor itself is still usable: with the earliest date
  // on January 5 and the capacity gone from January 6, all 30 are promised on January 5.
  const Case cases[] = {
      {"asked before the earliest date", jan(11), Date(), jan(10), {{jan(1), 100}}, jan(11), 0},
      {"asked before the step start", Date(), jan(11), jan(10), {{jan(1), 100}}, Date(), 0},
      {"capacity only before the earliest date",
       jan(6),
       Date(),
       jan(10),
       {{jan(1), 100}, {jan(6), 0}},
       jan(10),
       0},
      {"capacity only before the step start",
       Date(),
       jan(6),
       jan(10),
       {{jan(1), 100}, {jan(6), 0}},
       jan(10),
       0},
      {"capacity on the floor", jan(5), Date(), jan(10), {{jan(1), 100}, {jan(6), 0}}, jan(5), 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = scenario() + "." + c.name;
    const Shared<Operation> operation = make_operation(
        id, ResourceFlowVariant::make_single(make_load(1, make_resource(id, "Line", c.buckets))));
    Specification spec(2, 0);
    // Both floors are set in every case; the one left at Date() does not hold the search back.
    spec.earliest_date = c.earliest;
    spec.step_start_date = c.step_start;
    ProposalStack stack;
    const CapacityPromise found = ask(operation, c.asked_on, 30, spec, stack);
    EXPECT_EQ(found.quantity, c.promised);
    // Unlike in the lot rule test, the date is checked for a promise of 0 as well.
    EXPECT_EQ(found.date, c.day);
    EXPECT_EQ(stack.size(), c.promised > 0 ? 1u : 0u);
  }
}

TEST(SingleResourceCapacityTest, UnconstrainedModePromisesTheAskedQuantityOnTheAskedDay) {
  struct Case {
    const char* name;
    std::vector<Bucket> buckets;
    int32_t min_lot;
    double promised;
  };
  // At 2 units per run, 30 runs would need 60 units, yet 3 units in an earlier bucket are enough
  // for the full promise, even with the bucket of the day at zero. Some capacity on or before the
  // day is still required. The minimum lot refuses here instead of rounding up: 30 asked against a
  // minimum of 40 gives 0.
  const Case cases[] = {
      {"a bucket with a little capacity", {{jan(1), 3}, {jan(4), 0}}, 0, 30},
      {"minimum lot above the asked quantity", {{jan(1), 3}}, 40, 0},
      {"every bucket at zero", {{jan(1), 0}, {jan(4), 0}}, 0, 0},
      {"no bucket on or before the day", {{jan(11), 100}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = scenario() + "." + c.name;
    const Shared<Operation> operation = make_operation(
        id, ResourceFlowVariant::make_single(make_load(2, make_resource(id, "Line", c.buckets))),
        c.min_lot);
    Specification spec(2, 0);
    spec.unconstrained = true;
    ProposalStack stack;
    const CapacityPromise found = ask(operation, jan(10), 30, spec, stack);
    EXPECT_EQ(found.quantity, c.promised);
    if (c.promised > 0) {
      EXPECT_EQ(found.date, jan(10));
      EXPECT_EQ(
          views_of(stack),
          (std::vector<ProposalView>{{Proposal::Kind::ResourceFlow, 0, jan(10), c.promised}}));
    }
  }
}

TEST(SingleResourceCapacityTest, AlternateWindowsLimitTheDaysOnlyForAnAlternateAsk) {
  const std::string id = scenario();
  const Shared<Operation> operation = make_operation(
      id,
      ResourceFlowVariant::make_single(make_load(1, make_resource(id, "Line", {{jan(1), 100}}))));
  // The end of a period is exclusive, so January 3 is the last day of this one.
  operation->lock()->add_period(jan(2), jan(4), 1);
  Specification spec(2, 0);
  // Ends on January 5 by the same rule, two days after the operation's own window, which lets the
  // dates below show which window was applied.
  spec.add_alternate_period(EffectivePeriod{.from = jan(1), .till = jan(6), .priority = 9});
  // All four asks share this stack. As a search plays nothing, each of them still finds the full
  // capacity of 100.
  ProposalStack stack;
  EXPECT_EQ(ask(operation, jan(10), 30, spec, stack, MotivatorKind::AlternateOperation).date,
            jan(5));
  EXPECT_EQ(ask(operation, jan(10), 30, spec, stack, MotivatorKind::SKU).date, jan(3));
  EXPECT_EQ(ask(operation, jan(10), 30, spec, stack, MotivatorKind::Demand).date, jan(3));
  // Without alternate windows an alternate ask is not limited at all: it gets January 10 and does
  // not fall back to the operation's own window.
  spec.alternate_periods.clear();
  EXPECT_EQ(ask(operation, jan(10), 30, spec, stack, MotivatorKind::AlternateOperation).date,
            jan(10));
}

TEST(SingleResourceCapacityTest, TracesTheRequiredAndPromisedCapacity) {
  // The expected lines are written at Info level, so the logger has to be set up before the ask.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const std::string id = scenario();
  const Shared<Operation> operation =
      make_operation(id, ResourceFlowVariant::make_single(make_load(
                             2, make_resource(id, "Line", {{jan(1), 100}, {jan(8), 0}}))));
  Specification spec(2, 1);
  spec.indent_prefix = "    ";
  // The two windows together cover every day, one being open at the end and the other at the
  // start. The day is thus decided by the capacity alone, which ends on January 7. Open bounds are
  // traced as None.
  spec.add_alternate_period(EffectivePeriod{.from = jan(1), .till = {}, .priority = 2147483647});
  spec.add_alternate_period(EffectivePeriod{.from = {}, .till = jan(6), .priority = -3});
  ProposalStack stack;
  // The trace counts in units of the resource: 12.5 runs at 2 units each are 25. Its lines stand
  // two spaces deeper than the prefix of four.
  EXPECT_EQ(capture_stdout([&] {
              ask(operation, jan(10), 12.5, spec, stack, MotivatorKind::AlternateOperation);
            }),
            "      Capacity required from: Line amount: 25 on: 2024-01-10\n"
            "      Effectivity: [EffectivePeriod { from: Some(2024-01-01), till: None, priority: "
            "2147483647 }, EffectivePeriod { from: None, till: Some(2024-01-06), priority: -3 }]\n"
            "      Capacity Promised by Line on 2024-01-07, is 25\n");
  // The deeper indent of the search must not leak into the caller's specification.
  EXPECT_EQ(spec.indent_prefix, "    ");
}

TEST(SingleResourceCapacityTest, ABucketOnTheFirstRepresentableDayEndsTheSearch) {
  const std::string id = scenario();
  const Shared<Operation> operation = make_operation(
      id,
      ResourceFlowVariant::make_single(make_load(1, make_resource(id, "Line", {{Date::min(), 5}}))),
      10);
  // Both floors lie on the first day too, so they do not end the search any sooner. The only
  // bucket holds 5 runs, under the minimum lot of 10, and there is no earlier day to step back to:
  // the search must give up instead of computing one.
  Specification spec(2, 0);
  spec.earliest_date = Date::min();
  spec.step_start_date = Date::min();
  ProposalStack stack;
  const CapacityPromise found = ask(operation, jan(10), 8, spec, stack);
  EXPECT_EQ(found.quantity, 0);
  EXPECT_TRUE(stack.empty());
}

TEST(SingleResourceCapacityTest, UnusableQuantitiesPerAreNeverDividedBy) {
  struct Case {
    double quantity_per;
    double promised;
  };
  // A load of zero takes nothing from the resource, so all 30 runs are promised against a capacity
  // of 10. Negative, not-a-number and infinite loads promise nothing.
  const Case cases[] = {{0.0, 30},
                        {-1.0, 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 0}};
  for (const Case& c : cases) {
    // The printed number keeps the scenario ids of the cases apart.
    const std::string id = scenario() + "." + std::to_string(c.quantity_per);
    const Shared<Operation> operation =
        make_operation(id, ResourceFlowVariant::make_single(make_load(
                               c.quantity_per, make_resource(id, "Line", {{jan(1), 10}}))));
    Specification spec(2, 0);
    ProposalStack stack;
    EXPECT_EQ(ask(operation, jan(10), 30, spec, stack).quantity, c.promised) << c.quantity_per;
  }
}

TEST(SimultaneousResourceCapacityTest, TheRunTakesTheSmallestQuantityOnTheEarliestDay) {
  const std::string id = scenario();
  const Shared<ResourceFlow> first = make_load(1, make_resource(id, "First", {{jan(1), 40}}));
  // The capacity ends with January 8, so this member is the one that sets both the quantity and
  // the day of the group.
  const Shared<ResourceFlow> second =
      make_load(1, make_resource(id, "Second", {{jan(1), 25}, {jan(9), 0}}));
  const Shared<Operation> operation = make_operation(
      id, ResourceFlowVariant::make_simultaneous(make_shared_locked<SimultaneousResourceFlow>(
              SimultaneousResourceFlow{.flows = {first, second}})));
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Specification spec(2, 1);
  ProposalStack stack;
  CapacityPromise found;
  // The members are asked in turn, and a later one only for what the earlier could give: First is
  // asked for 50 and promises 40, then Second is asked for 40. The final promise joins the smaller
  // quantity, 25, with the earlier day, January 8.
  EXPECT_EQ(capture_stdout([&] { found = ask(operation, jan(10), 50, spec, stack); }),
            "  Capacity required from: First amount: 50 on: 2024-01-10\n"
            "  Capacity Promised by First on 2024-01-10, is 40\n"
            "  Capacity required from: Second amount: 40 on: 2024-01-10\n"
            "  Capacity Promised by Second on 2024-01-08, is 25\n"
            "Simultaneous Resources - Final promise: 25 on 2024-01-08\n");
  EXPECT_EQ(found.date, jan(8));
  EXPECT_EQ(found.quantity, 25);
  // Each member keeps its own day and quantity until the operation service adjusts them.
  EXPECT_EQ(views_of(stack),
            (std::vector<ProposalView>{{Proposal::Kind::ResourceFlow, 0, jan(10), 40},
                                       {Proposal::Kind::ResourceFlow, 0, jan(8), 25}}));
  // The proposals follow the order of the flows in the group.
  EXPECT_EQ(*std::get<Proposal::ResourceFlow>(stack[1].value).resource_flow, second);
}

TEST(SimultaneousResourceCapacityTest, AMemberWithoutCapacityDropsTheWholeGroup) {
  const std::string id = scenario();
  const Shared<Operation> operation = make_operation(
      id, ResourceFlowVariant::make_simultaneous(make_shared_locked<SimultaneousResourceFlow>(
              SimultaneousResourceFlow{.flows = {
                                           make_load(1, make_resource(id, "First", {{jan(1), 40}})),
                                           make_load(1, make_resource(id, "Second", {{jan(1), 0}})),
                                       }})));
  Specification spec(2, 0);
  // Set so that the date of the failed ask can be told apart: it must be this one and not the day
  // asked.
  spec.earliest_date = jan(2);
  ProposalStack stack;
  const CapacityPromise found = ask(operation, jan(10), 20, spec, stack);
  EXPECT_EQ(found.quantity, 0);
  EXPECT_EQ(found.date, jan(2));
  // First alone could give all 20, but a proposal of one member must not stay behind when the
  // group fails.
  EXPECT_TRUE(stack.empty());
}

TEST(NoResourceCapacityTest, OwnEffectivityMovesTheDateAndLotRulesRoundUp) {
  struct Period {
    // A missing bound leaves the period open on that side.
    std::optional<Date> from, till;
  };
  struct Case {
    const char* name;
    std::vector<Period> periods;
    int32_t min_lot, increment;
    bool plan_on_day;
    double asked;
    Date asked_on;
    Date day;
    double promised;
  };
  const Date march5 = day(2024, 3, 5);
  // A period's end is exclusive, so one that ended on March 1 moves the date to February 29, 2024
  // being a leap year. A period that starts later than the day is passed over for an earlier one;
  // if all start later, nothing is promised and the date stays. Quantities are only rounded up, as
  // no capacity limits them: with a lot of 10 and an increment of 5, 12 becomes 15 and 7 becomes
  // 10. An increment of 4 on a plan's day turns 9 into 12. A quantity of 5e-7 counts as nothing
  // under lot rules but passes unchanged without them.
  const Case cases[] = {
      {"no periods", {}, 0, 0, false, 12, march5, march5, 12},
      {"ended period moves the date",
       {{{}, day(2024, 3, 1)}},
       0,
       0,
       false,
       12,
       march5,
       day(2024, 2, 29),
       12},
      {"period in force", {{day(2024, 3, 1), {}}}, 0, 0, false, 12, march5, march5, 12},
      {"every period starts later",
       {{day(2024, 3, 6), {}}, {day(2024, 4, 1), {}}},
       0,
       0,
       false,
       12,
       march5,
       march5,
       0},
      {"walk from the last period",
       {{{}, day(2024, 2, 1)}, {day(2024, 3, 9), {}}},
       0,
       0,
       false,
       12,
       march5,
       day(2024, 1, 31),
       12},
      {"lot with a plan on the day", {}, 10, 5, true, 12, march5, march5, 15},
      {"lot without a plan", {}, 10, 5, false, 12, march5, march5, 15},
      {"below the minimum lot", {}, 10, 5, false, 7, march5, march5, 10},
      {"minimum lot only", {}, 10, 0, false, 12, march5, march5, 12},
      {"increment only on a plan's day", {}, 0, 4, true, 9, march5, march5, 12},
      {"nothing asked with lot rules", {}, 10, 5, false, 5e-7, march5, march5, 0},
      {"nothing asked without lot rules", {}, 0, 0, false, 5e-7, march5, march5, 5e-7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shared<Operation> operation =
        make_operation(scenario() + "." + c.name, {}, c.min_lot, c.increment);
    // Periods are set as they stand, without normalising them.
    for (const Period& period : c.periods) {
      operation->lock()->effective_periods.push_back(
          EffectivePeriod{.from = period.from, .till = period.till, .priority = 1});
    }
    // In the cases with a plan, the day expected is also the day asked, so the plan lies where the
    // search begins.
    if (c.plan_on_day) add_plan_starting_on(operation, c.day);
    Specification spec(2, 0);
    ProposalStack stack;
    const CapacityPromise found = ask(operation, c.asked_on, c.asked, spec, stack);
    EXPECT_EQ(found.date, c.day);
    EXPECT_EQ(found.quantity, c.promised);
    // Proposals here stand for loads on resources; without a resource there is none to make, even
    // when a quantity is promised.
    EXPECT_TRUE(stack.empty());
  }
}

TEST(NoResourceCapacityTest, AlternateWindowsAreNotUsedWithoutResources) {
  const Shared<Operation> operation = make_operation(scenario(), {});
  operation->lock()->effective_periods.push_back(
      EffectivePeriod{.from = {}, .till = jan(8), .priority = 1});
  Specification spec(2, 0);
  // Were this window applied, the date would be January 2. The operation's own period gives
  // January 7, and it counts here even for an alternate ask, unlike with a resource.
  spec.add_alternate_period(EffectivePeriod{.from = {}, .till = jan(3), .priority = 1});
  ProposalStack stack;
  EXPECT_EQ(ask(operation, jan(10), 5, spec, stack, MotivatorKind::AlternateOperation).date,
            jan(7));
}

}  // namespace
}  // namespace supply
