// Operations: get-or-create in the per-scenario registry, the internal name, material flow
// variants, and the effectivity calendar (adding periods, normalising them, and finding the
// latest effective date). Every test works in its own scenario.

#include "models/operation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "core/log.h"
#include "model_test_support.h"
#include "models/effective_period.h"
#include "models/flow.h"
#include "models/network.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"

namespace supply {
namespace {

using model_test::day;
using model_test::fatal_text_of;
using model_test::make_flow;
using model_test::trace_logger;

// The helper in model_test gets this file's own prefix. Tests that need more than one scenario
// append a suffix such as ".first" to the result.
std::string test_scenario() {
  return model_test::test_scenario("operation_test");
}

// Stands for a missing bound: as from, the period has no first day; as till, it has no last day.
constexpr std::nullopt_t kOpen = std::nullopt;

// Builds a period with no check of its bounds, unlike add_period, so the tables below can state
// inputs and expected results directly.
EffectivePeriod period(std::optional<Date> from, std::optional<Date> till, int32_t priority) {
  return EffectivePeriod{from, till, priority};
}

// Every constructor argument differs from the others, so two swapped fields would show. The checks
// after the flows cover what a new operation starts with: no plans, no parent, no periods and no
// category.
TEST(OperationRegistryTest, NewOperationHoldsItsArguments) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Flow> produce = make_flow(false, 1.0, sku);
  const Shared<SimultaneousFlow> consume = SimultaneousFlow::create({make_flow(true, 2.0, sku)});
  const Shared<ResourceFlow> load = make_shared_locked<ResourceFlow>(ResourceFlow{
      .quantity_per = 0.5, .resource = Resource::from_name_with_scenario("R", scenario)});

  const Shared<Operation> handle =
      Operation::new_with_scenario("Make@P@L", 3, 10, 5, MaterialFlowVariant::make_single(produce),
                                   MaterialFlowVariant::make_simultaneous(consume),
                                   ResourceFlowVariant::make_single(load), scenario);
  // The guard lasts to the end of the test, so all the fields below are read under one lock.
  auto operation = handle->lock();
  EXPECT_EQ(operation->name, "Make@P@L");
  EXPECT_EQ(operation->lead_time, 3);
  EXPECT_EQ(operation->min_lot, 10);
  EXPECT_EQ(operation->increment, 5);
  // The kind tells which accessor holds a flow; the accessor for the other kind gives null rather
  // than failing.
  EXPECT_EQ(operation->produce_flow.kind(), MaterialFlowVariant::Kind::Single);
  EXPECT_EQ(operation->produce_flow.single(), produce);
  EXPECT_EQ(operation->produce_flow.simultaneous(), nullptr);
  EXPECT_EQ(operation->consume_flow.kind(), MaterialFlowVariant::Kind::Simultaneous);
  EXPECT_EQ(operation->consume_flow.simultaneous(), consume);
  EXPECT_EQ(operation->consume_flow.single(), nullptr);
  EXPECT_EQ(operation->resource_flow.kind(), ResourceFlowVariant::Kind::SingleResource);
  EXPECT_EQ(operation->resource_flow.single(), load);
  EXPECT_TRUE(operation->operation_plans.empty());
  EXPECT_TRUE(operation->parent_operation.lock().is_none());
  EXPECT_TRUE(operation->effective_periods.empty());
  // The flag starts false even with no periods, because it is a lookup that sets it.
  EXPECT_FALSE(operation->effectivity_processed);
  EXPECT_FALSE(operation->distribution.has_value());
  EXPECT_EQ(operation->category, OperationCategory::Unspecified);
  EXPECT_EQ(operation->scenario_id, scenario);
  // Here lock() on self yields a shared handle to compare with the one returned, not a guard like
  // the one taken from handle above.
  EXPECT_EQ(operation->self.lock(), handle);
}

// The name and the scenario alone decide whether an operation exists. The second call passes
// different numbers and two real flows, so overwriting any of them would be seen.
TEST(OperationRegistryTest, GetOrCreateIgnoresLaterArguments) {
  const std::string scenario = test_scenario();
  const Shared<Operation> first = Operation::new_with_scenario("op", 1, 2, 3, {}, {}, {}, scenario);
  const Shared<Flow> flow = make_flow(false, 1.0, SKU::new_with_scenario("P@L", scenario));
  const Shared<ResourceFlow> load = make_shared_locked<ResourceFlow>(ResourceFlow{
      .quantity_per = 1.0, .resource = Resource::from_name_with_scenario("R", scenario)});
  const Shared<Operation> second =
      Operation::new_with_scenario("op", 7, 8, 9, MaterialFlowVariant::make_single(flow), {},
                                   ResourceFlowVariant::make_single(load), scenario);

  // Both handles must name one operation, which makes the checks through first hold for second as
  // well.
  EXPECT_EQ(first, second);
  auto operation = first->lock();
  EXPECT_EQ(operation->lead_time, 1);
  EXPECT_EQ(operation->min_lot, 2);
  EXPECT_EQ(operation->increment, 3);
  EXPECT_TRUE(operation->produce_flow.is_none());
  EXPECT_TRUE(operation->resource_flow.is_none());
}

// The path of a caller that holds the network: it makes what new_with_scenario makes, in the
// same table and numbering, and gets an existing operation unchanged.
TEST(OperationRegistryTest, InANetworkHeldGetsOrCreatesAsByScenario) {
  const std::string scenario = test_scenario();
  // Made first, this operation takes row 0, which is why the one made under the held network is
  // expected in row 1.
  const Shared<Operation> early =
      Operation::new_with_scenario("early", 1, 2, 3, {}, {}, {}, scenario);
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  // Declared outside the block so that the handles outlast the network access and can be checked
  // once it has ended.
  Shared<Flow> produce;
  Shared<Operation> made;
  Shared<Operation> again;
  {
    // The access is opened for adding and ends with this block. The calls that find the network by
    // its scenario name all stand outside the block.
    const NetworkAccess network(scenario, NetworkUse::Add);
    produce = make_flow(false, 1.0, sku);
    made = Operation::new_in_network(*network, "Make@P@L", 4, 5, 6,
                                     MaterialFlowVariant::make_single(produce), {}, {});
    // A name that exists already, asked for with other numbers and a flow, must return early with
    // its lead time of 1 and no produce flow.
    again = Operation::new_in_network(*network, "early", 7, 8, 9,
                                      MaterialFlowVariant::make_single(produce), {}, {});
  }
  EXPECT_EQ(again, early);
  {
    // The inner scope ends this guard before the same variable name is used for the lock on made.
    auto operation = early->lock();
    EXPECT_EQ(operation->lead_time, 1);
    EXPECT_TRUE(operation->produce_flow.is_none());
  }
  auto operation = made->lock();
  EXPECT_EQ(operation->name, "Make@P@L");
  EXPECT_EQ(operation->internal_name(), "L");
  EXPECT_EQ(operation->lead_time, 4);
  EXPECT_EQ(operation->min_lot, 5);
  EXPECT_EQ(operation->increment, 6);
  EXPECT_EQ(operation->produce_flow.single(), produce);
  EXPECT_TRUE(operation->consume_flow.is_none());
  EXPECT_TRUE(operation->resource_flow.is_none());
  EXPECT_EQ(operation->scenario_id, scenario);
  // Row 0 went to early, and the repeated request for it used up no row, so this operation has row
  // 1.
  EXPECT_EQ(operation->network_id, OperationId(1));
  EXPECT_EQ(operation->self.lock(), made);
  // The operation made through the network is found by the by-scenario call too, which shows that
  // both paths share one table. The test still holds the lock on made while these two lookups run.
  EXPECT_EQ(Operation::new_with_scenario("Make@P@L", 0, 0, 0, {}, {}, {}, scenario), made);
  EXPECT_EQ(Operation::get_all_operations_with_scenario(scenario),
            (std::vector<Shared<Operation>>{early, made}));
}

// Many operations in one call, in order: new ones take the next rows with their own arguments
// and flows, and a name held already (before the call or earlier in it) answers that operation
// unchanged, the flows given for it left with the caller.
TEST(OperationRegistryTest, InANetworkHeldMakesManyInOrderAsOneCallEach) {
  const std::string scenario = test_scenario();
  const Shared<Operation> early =
      Operation::new_with_scenario("early", 1, 2, 3, {}, {}, {}, scenario);
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  // Each entry gets a flow of its own, so the checks can tell whose flow ended up in which
  // operation.
  const Shared<Flow> flows[4] = {make_flow(false, 1.0, sku), make_flow(true, 2.0, sku),
                                 make_flow(false, 3.0, sku), make_flow(true, 4.0, sku)};
  // Entries 0 and 2 are new names, entry 1 exists before the call, and entry 3 repeats entry 0
  // within it. Fields not named here keep their defaults. The array is not const, and the checks
  // after the call look at what is left in it.
  Operation::InNetwork wanted[4] = {
      {.name = "Make@P@L",
       .lead_time = 4,
       .min_lot = 5,
       .increment = 6,
       .produce_flow = MaterialFlowVariant::make_single(flows[0])},
      {.name = "early", .lead_time = 7, .produce_flow = MaterialFlowVariant::make_single(flows[1])},
      {.name = "Move@P@L",
       .lead_time = 8,
       .consume_flow = MaterialFlowVariant::make_single(flows[2])},
      {.name = "Make@P@L",
       .lead_time = 9,
       .produce_flow = MaterialFlowVariant::make_single(flows[3])},
  };
  // Results go by place: made[i] answers wanted[i], also where the operation was not created by
  // that entry.
  Shared<Operation> made[4];
  {
    const NetworkAccess network(scenario, NetworkUse::Add);
    Operation::new_in_network(*network, wanted, made);
  }
  EXPECT_EQ(made[1], early);
  EXPECT_EQ(made[3], made[0]);
  // Entries that found an existing operation must still hold their flow afterwards, since nothing
  // took it over.
  EXPECT_EQ(wanted[1].produce_flow.single(), flows[1]);
  EXPECT_EQ(wanted[3].produce_flow.single(), flows[3]);
  EXPECT_EQ(early->lock()->lead_time, 1);
  // Pairs the place of a new operation in wanted and made with the lead time and row it should
  // have.
  struct Expected {
    size_t place;
    int32_t lead_time;
    OperationId row;
  };
  // With early in row 0, entry 0 takes row 1. Entry 1 creates nothing, so entry 2 takes row 2 and
  // not row 3. The lead time of 4 for entry 0 also shows that entry 3, which asked for 9, changed
  // nothing.
  for (const Expected& e : {Expected{0, 4, OperationId(1)}, Expected{2, 8, OperationId(2)}}) {
    SCOPED_TRACE(e.place);
    auto operation = made[e.place]->lock();
    EXPECT_EQ(operation->name, wanted[e.place].name);
    EXPECT_EQ(operation->lead_time, e.lead_time);
    EXPECT_EQ(operation->network_id, e.row);
    EXPECT_EQ(operation->scenario_id, scenario);
    EXPECT_EQ(operation->self.lock(), made[e.place]);
  }
  // The repeated entry set no min_lot and carried another flow, so 5 and flows[0] prove that the
  // first request for the name stands.
  EXPECT_EQ(made[0]->lock()->min_lot, 5);
  EXPECT_EQ(made[0]->lock()->produce_flow.single(), flows[0]);
  EXPECT_EQ(made[2]->lock()->consume_flow.single(), flows[2]);
  // Four entries add two operations, and the list comes back in row order with early in front.
  EXPECT_EQ(Operation::get_all_operations_with_scenario(scenario),
            (std::vector<Shared<Operation>>{early, made[0], made[2]}));
}

// Without an @ the whole name is the internal name. With several, the last one counts, so "a@b@c"
// gives "c", and a name ending in @ gives an empty text, which is not an error.
TEST(OperationRegistryTest, InternalNameIsTheTextAfterTheLastAt) {
  const std::string scenario = test_scenario();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"op", "op"}, {"a@b", "b"}, {"a@b@c", "c"}, {"x@", ""}, {"@", ""}, {"@y", "y"},
  };
  for (const auto& [name, internal] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(
        Operation::new_with_scenario(name, 0, 0, 0, {}, {}, {}, scenario)->lock()->internal_name(),
        internal);
  }
}

// The empty name is refused before anything is stored, so the scenario's list must still be empty
// after the failure.
TEST(OperationRegistryTest, EmptyNameIsFatal) {
  const std::string scenario = test_scenario();
  EXPECT_EQ(fatal_text_of([&] { Operation::new_with_scenario("", 0, 0, 0, {}, {}, {}, scenario); }),
            "Operation name cannot be empty");
  EXPECT_TRUE(Operation::get_all_operations_with_scenario(scenario).empty());
}

// The same name in two scenarios gives two operations with separate state. Looking up a name finds
// only what its own scenario holds.
TEST(OperationRegistryTest, ScenariosHoldIndependentOperations) {
  const std::string first_scenario = test_scenario() + ".first";
  const std::string second_scenario = test_scenario() + ".second";
  const Shared<Operation> first =
      Operation::new_with_scenario("op", 1, 0, 0, {}, {}, {}, first_scenario);
  const Shared<Operation> second =
      Operation::new_with_scenario("op", 2, 0, 0, {}, {}, {}, second_scenario);
  const Shared<Operation> other =
      Operation::new_with_scenario("other", 0, 0, 0, {}, {}, {}, first_scenario);
  // An assertion rather than an expectation, since the checks below mean nothing if both scenarios
  // share one operation.
  ASSERT_NE(first, second);
  // The guard is a temporary that ends with this statement. Only the first operation changes, so
  // the second must keep its lead time of 2.
  first->lock()->lead_time = 5;

  EXPECT_EQ(second->lock()->lead_time, 2);
  EXPECT_EQ(Operation::fetch_with_scenario("op", first_scenario), first);
  EXPECT_EQ(Operation::fetch_with_scenario("op", second_scenario), second);
  // Fetching does not create: a name held only by the other scenario gives a null handle, and so
  // does any name in a scenario with no operations, as the next check shows.
  EXPECT_EQ(Operation::fetch_with_scenario("other", second_scenario), nullptr);
  EXPECT_EQ(Operation::fetch_with_scenario("op", test_scenario() + ".unused"), nullptr);
  EXPECT_EQ(Operation::get_all_operations_with_scenario(second_scenario),
            std::vector<Shared<Operation>>{second});
  EXPECT_EQ(Operation::get_all_operations_with_scenario(first_scenario).size(), 2u);
  // Listing a scenario that was merely fetched from gives an empty list, not a failure.
  EXPECT_TRUE(Operation::get_all_operations_with_scenario(test_scenario() + ".unused").empty());
}

TEST(OperationRegistryTest, OperationsKnowTheirRowsInTheirScenariosNetwork) {
  const std::string scenario = test_scenario();
  // The names are out of alphabetical order on purpose of the check: rows must follow the order of
  // creation, so op2 has row 0, op0 row 1 and op1 row 2.
  const std::vector<std::string> names = {"op2", "op0", "op1"};
  std::vector<Shared<Operation>> made;
  for (const std::string& name : names) {
    made.push_back(Operation::new_with_scenario(name, 0, 0, 0, {}, {}, {}, scenario));
  }
  for (uint32_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i]->lock()->network_id, OperationId(i)) << names[i];
    // Asking again for a name returns the same handle and must not disturb the rows of those still
    // to be checked.
    EXPECT_EQ(Operation::new_with_scenario(names[i], 0, 0, 0, {}, {}, {}, scenario), made[i]);
  }
  EXPECT_EQ(Operation::get_all_operations_with_scenario(scenario), made);
  // Rows are counted per scenario: op1 has row 2 in the first scenario but row 0 here, where it is
  // the first one made.
  EXPECT_EQ(Operation::new_with_scenario("op1", 0, 0, 0, {}, {}, {}, scenario + ".other")
                ->lock()
                ->network_id,
            OperationId(0));

  // Cleared, the scenario forgets its operations and numbers new ones from 0 again.
  Operation::clear_repository_for_scenario(scenario);
  EXPECT_EQ(Operation::fetch_with_scenario("op0", scenario), nullptr);
  EXPECT_TRUE(Operation::get_all_operations_with_scenario(scenario).empty());
  // Before clearing, op0 had row 1. It is now the first operation of an empty scenario and gets
  // row 0.
  const Shared<Operation> again =
      Operation::new_with_scenario("op0", 0, 0, 0, {}, {}, {}, scenario);
  // The vector still holds the old handles, so this compares the new operation with one that is
  // still there, not with a released one.
  EXPECT_NE(again, made[1]);
  EXPECT_EQ(again->lock()->network_id, OperationId(0));
}

// A bounded period runs from its first day up to the day before till: with 5 to 20 January, the
// 5th and the 19th are in and the 20th is out. An open bound sets no limit, so even Date::min() or
// Date::max() is contained.
TEST(EffectivePeriodTest, ContainsFromInclusiveTillExclusive) {
  struct Case {
    EffectivePeriod period;
    Date date;
    bool expected;
  };
  const Case cases[] = {
      {period(day(2024, 1, 5), day(2024, 1, 20), 0), day(2024, 1, 4), false},
      {period(day(2024, 1, 5), day(2024, 1, 20), 0), day(2024, 1, 5), true},
      {period(day(2024, 1, 5), day(2024, 1, 20), 0), day(2024, 1, 19), true},
      {period(day(2024, 1, 5), day(2024, 1, 20), 0), day(2024, 1, 20), false},
      {period(kOpen, day(2024, 1, 20), 0), Date::min(), true},
      {period(day(2024, 1, 5), kOpen, 0), Date::max(), true},
      {period(kOpen, kOpen, 0), day(2024, 1, 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.to_string());
    EXPECT_EQ(c.period.contains(c.date), c.expected);
  }
}

// Since till is exclusive, a period with till equal to from would hold no day, so that is refused
// like a reversed one. A refusal is logged and leaves the operation as it was; it is not fatal.
TEST(OperationPeriodTest, TillOnOrBeforeFromIsRefusedWithALoggedError) {
  // The expected text is read from standard output, so the logger has to be in place before
  // anything is captured.
  ASSERT_TRUE(trace_logger());
  const Shared<Operation> handle =
      Operation::new_with_scenario("Make", 0, 0, 0, {}, {}, {}, test_scenario());
  auto operation = handle->lock();
  operation->add_period(day(2024, 1, 1), day(2024, 2, 1), 3);
  // The lookup is needed for its side effect: it normalises the single period and sets
  // effectivity_processed. An accepted period would clear that flag, so finding it still true
  // later shows that the refused one touched nothing.
  ASSERT_EQ(operation->latest_effective_date(day(2024, 1, 10)), day(2024, 1, 10));
  // A copy, not a reference, so that it keeps the state from before the refused calls.
  const std::vector<EffectivePeriod> before = operation->effective_periods;

  struct Case {
    Date from, till;
    std::string expected_log;
  };
  const Case cases[] = {
      {day(2024, 3, 1), day(2024, 3, 1),
       "Invalid period: till date 2024-03-01 is less than or equal to from date 2024-03-01 for "
       "Operation Make\n"},
      {day(2024, 3, 2), day(2024, 3, 1),
       "Invalid period: till date 2024-03-01 is less than or equal to from date 2024-03-02 for "
       "Operation Make\n"},
  };
  for (const Case& c : cases) {
    // Each capture is ended by GetCapturedStdout below, so one case's output cannot run into the
    // next. The comparison is exact: one message with its newline and nothing else.
    testing::internal::CaptureStdout();
    operation->add_period(c.from, c.till, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected_log);
    EXPECT_EQ(operation->effective_periods, before);
    EXPECT_TRUE(operation->effectivity_processed);
  }
}

// Adding neither sorts, merges nor cuts. Open bounds, a negative priority, overlaps and a period
// of a single day are all taken in the order given.
TEST(OperationPeriodTest, AcceptedPeriodsAreAppendedAsGiven) {
  const Shared<Operation> handle =
      Operation::new_with_scenario("Make", 0, 0, 0, {}, {}, {}, test_scenario());
  auto operation = handle->lock();
  operation->add_period(day(2024, 2, 1), kOpen, 4);
  operation->add_period(kOpen, day(2024, 1, 1), -2);
  operation->add_period(kOpen, kOpen, 0);
  operation->add_period(day(2024, 1, 1), day(2024, 1, 2), 9);
  EXPECT_EQ(operation->effective_periods,
            (std::vector<EffectivePeriod>{
                period(day(2024, 2, 1), kOpen, 4), period(kOpen, day(2024, 1, 1), -2),
                period(kOpen, kOpen, 0), period(day(2024, 1, 1), day(2024, 1, 2), 9)}));
  // Adding leaves the flag false, which defers the normalising to the next lookup.
  EXPECT_FALSE(operation->effectivity_processed);
}

// Each from and till date becomes a cut, and each stretch between neighbouring cuts that some
// period covers becomes one interval with one priority. The result is in date order, and
// neighbours with equal priority are not joined. The priority does not simply go to the largest
// number, so the expected values need reading case by case.
TEST(EffectivityTest, NormalisationCutsAtEveryBoundary) {
  // The input periods stand in list order, which matters because some ties are settled by it.
  struct Case {
    std::string_view label;
    std::vector<EffectivePeriod> periods;
    std::vector<EffectivePeriod> expected;
  };
  // In the first case the cuts are 5, 10 and 20 January: priority 5 holds up to the 5th, then 2
  // from the 5th to the 10th and again to the 20th. In the third case the stretch from 1 June has
  // 3, the larger of 3 and 2, though the period with 2 starts there. In the sixth, the stretch
  // from 1 January 2023 keeps 6 from the first period, though the open-ended one with 9 starts on
  // that day.
  const Case cases[] = {
      {"open start overlapped by a shorter period starting on a boundary",
       {period(kOpen, day(2024, 1, 10), 5), period(day(2024, 1, 5), day(2024, 1, 20), 2)},
       {period(kOpen, day(2024, 1, 5), 5), period(day(2024, 1, 5), day(2024, 1, 10), 2),
        period(day(2024, 1, 10), day(2024, 1, 20), 2)}},
      {"gap between periods gets no interval",
       {period(day(2024, 3, 1), day(2024, 4, 1), 1), period(day(2024, 1, 1), day(2024, 2, 1), 2)},
       {period(day(2024, 1, 1), day(2024, 2, 1), 2), period(day(2024, 3, 1), day(2024, 4, 1), 1)}},
      {"open ends take the largest priority of their side",
       {period(kOpen, day(2024, 2, 1), 1), period(kOpen, day(2024, 3, 1), 7),
        period(day(2024, 5, 1), kOpen, 3), period(day(2024, 6, 1), kOpen, 2)},
       {period(kOpen, day(2024, 2, 1), 7), period(day(2024, 2, 1), day(2024, 3, 1), 7),
        period(day(2024, 5, 1), day(2024, 6, 1), 3), period(day(2024, 6, 1), kOpen, 3)}},
      {"a period starting on the boundary beats a longer-running cover",
       {period(day(2024, 1, 1), kOpen, 1), period(day(2024, 2, 1), day(2024, 3, 1), 4)},
       {period(day(2024, 1, 1), day(2024, 2, 1), 1), period(day(2024, 2, 1), day(2024, 3, 1), 4),
        period(day(2024, 3, 1), kOpen, 1)}},
      {"equal spans: the earlier period in the list wins",
       {period(day(2024, 1, 1), day(2024, 2, 1), 8), period(day(2024, 1, 1), day(2024, 2, 1), 3)},
       {period(day(2024, 1, 1), day(2024, 2, 1), 8)}},
      {"covers not starting on the boundary tie: the earlier in the list wins",
       {period(kOpen, day(2024, 3, 1), 6), period(day(2023, 1, 1), kOpen, 9),
        period(day(2024, 1, 1), day(2024, 3, 1), 2)},
       {period(kOpen, day(2023, 1, 1), 6), period(day(2023, 1, 1), day(2024, 1, 1), 6),
        period(day(2024, 1, 1), day(2024, 3, 1), 2), period(day(2024, 3, 1), kOpen, 9)}},
      {"periods open at both ends are left as they are",
       {period(kOpen, kOpen, 4), period(kOpen, kOpen, 1)},
       {period(kOpen, kOpen, 4), period(kOpen, kOpen, 1)}},
      {"no periods", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The function works on a plain list and returns the result, so these cases need no operation
    // or scenario.
    EXPECT_EQ(normalise_effective_periods(c.periods), c.expected);
  }
}

// The result is the asked date itself if it is effective, otherwise the last effective day before
// it, or nothing if no such day exists. An operation with no periods counts as effective on every
// day.
TEST(EffectivityTest, LatestEffectiveDateFindsTheLastEffectiveDayOnOrBefore) {
  struct Case {
    std::string_view label;
    std::vector<EffectivePeriod> periods;
    Date asked;
    std::optional<Date> expected;
  };
  // Both calendars use priority 0 throughout, as only the dates matter to this lookup.
  const std::vector<EffectivePeriod> january = {period(day(2024, 1, 5), day(2024, 1, 20), 0)};
  const std::vector<EffectivePeriod> with_gap = {period(day(2024, 1, 1), day(2024, 1, 10), 0),
                                                 period(day(2024, 2, 1), kOpen, 0)};
  // When the asked date lies past a period, the answer is the day before its till. In the gap, 20
  // January falls back to 9 January because the first period ends with till 10 January. The last
  // case makes that step back cross a year, from 1 January 2024 to 31 December 2023.
  const Case cases[] = {
      {"no periods: always effective", {}, day(2024, 6, 1), day(2024, 6, 1)},
      {"before the period", january, day(2024, 1, 4), std::nullopt},
      {"first day", january, day(2024, 1, 5), day(2024, 1, 5)},
      {"last day", january, day(2024, 1, 19), day(2024, 1, 19)},
      {"till itself", january, day(2024, 1, 20), day(2024, 1, 19)},
      {"long after", january, day(2030, 1, 1), day(2024, 1, 19)},
      {"in the gap", with_gap, day(2024, 1, 20), day(2024, 1, 9)},
      {"in the open end", with_gap, day(2024, 3, 5), day(2024, 3, 5)},
      {"before everything", with_gap, day(2023, 12, 31), std::nullopt},
      {"the day before a new year",
       {period(kOpen, day(2024, 1, 1), 0)},
       day(2024, 5, 1),
       day(2023, 12, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The label doubles as the operation's name. Labels must differ and not be empty: a repeated
    // one could return an earlier case's operation with its periods, and an empty one is fatal.
    const Shared<Operation> handle =
        Operation::new_with_scenario(c.label, 0, 0, 0, {}, {}, {}, test_scenario());
    auto operation = handle->lock();
    for (const EffectivePeriod& p : c.periods) operation->add_period(p.from, p.till, p.priority);
    EXPECT_EQ(operation->latest_effective_date(c.asked), c.expected);
  }
}

// A lookup is not read-only: it overwrites the list of periods with the normalised one and sets
// the flag, so the periods as first added are gone afterwards.
TEST(EffectivityTest, LookupReplacesThePeriodsByTheirNormalisedForm) {
  const Shared<Operation> handle =
      Operation::new_with_scenario("Make", 0, 0, 0, {}, {}, {}, test_scenario());
  auto operation = handle->lock();
  operation->add_period(kOpen, day(2024, 1, 10), 5);
  operation->add_period(day(2024, 1, 5), day(2024, 1, 20), 2);
  const std::vector<EffectivePeriod> normalised = {period(kOpen, day(2024, 1, 5), 5),
                                                   period(day(2024, 1, 5), day(2024, 1, 10), 2),
                                                   period(day(2024, 1, 10), day(2024, 1, 20), 2)};
  // This call does the normalising. The two overlapping periods become three intervals, and 7
  // January lies in the second.
  EXPECT_EQ(operation->latest_effective_date(day(2024, 1, 7)), day(2024, 1, 7));
  EXPECT_EQ(operation->effective_periods, normalised);
  EXPECT_TRUE(operation->effectivity_processed);

  // A later period joins the normalised list and the next lookup normalises them together.
  operation->add_period(day(2024, 1, 15), kOpen, 1);
  EXPECT_FALSE(operation->effectivity_processed);
  // Three normalised intervals plus the one just added make four, so adding only appends and
  // clears the flag.
  EXPECT_EQ(operation->effective_periods.size(), 4u);
  EXPECT_EQ(operation->latest_effective_date(day(2024, 3, 1)), day(2024, 3, 1));
  // The new start on 15 January cuts the stretch from 10 to 20 January in two. Both halves keep
  // priority 2, even though the added period starts on the 15th; its priority 1 applies from 20
  // January, where it is the only cover.
  EXPECT_EQ(
      operation->effective_periods,
      (std::vector<EffectivePeriod>{
          period(kOpen, day(2024, 1, 5), 5), period(day(2024, 1, 5), day(2024, 1, 10), 2),
          period(day(2024, 1, 10), day(2024, 1, 15), 2),
          period(day(2024, 1, 15), day(2024, 1, 20), 2), period(day(2024, 1, 20), kOpen, 1)}));
}

// Runs in a child process: a poisoned registry stays poisoned for good.
// The operations of every scenario share the poisoning, whether the scenario has a network yet
// or not.
[[noreturn]] void check_poisoned_operation_registry() {
  // This first creates the network whose operations table is poisoned below. Both scenarios must
  // get their operations before that, since creating one afterwards is fatal.
  Operation::new_with_scenario("op", 0, 0, 0, {}, {}, {}, "poisoned");
  const Shared<Operation> bystander =
      Operation::new_with_scenario("op", 0, 0, 0, {}, {}, {}, "bystander");
  model_test::poison(network_for("poisoned")->operations);
  model_test::ChildFindings findings;
  // One scenario already has a network and the other has none. Normally a fetch from an unused
  // scenario gives null; here it must fail as well.
  for (const std::string_view scenario : {"bystander", "never used"}) {
    const std::string where(scenario);
    findings.expect(where + ": fetch",
                    fatal_text_of([&] { Operation::fetch_with_scenario("op", scenario); }),
                    "Failed to acquire read lock");
    findings.expect(where + ": list",
                    fatal_text_of([&] { Operation::get_all_operations_with_scenario(scenario); }),
                    "Failed to acquire read lock");
    // Creating asks for the write lock, while fetching and listing ask for the read lock, hence
    // the different texts.
    findings.expect(where + ": new", fatal_text_of([&] {
                      Operation::new_with_scenario("op2", 0, 0, 0, {}, {}, {}, scenario);
                    }),
                    "Failed to acquire write lock");
  }
  // Clearing skips the step: the operation keeps what deletion would strip.
  bystander->lock()->category = OperationCategory::Manufacturing;
  // Unlike the other calls, clearing must return without a fatal error. The category set just
  // before is the mark that shows whether the operation was stripped.
  Operation::clear_repository_for_scenario("bystander");
  findings.expect("clearing a poisoned scenario", to_string(bystander->lock()->category),
                  "Manufacturing");
  findings.expect("new", fatal_text_of([] {
                    Operation::new_with_scenario("op", 0, 0, 0, {}, {}, {}, "poisoned");
                  }),
                  "Failed to acquire write lock");
  // The name is checked before the lock is taken, so an empty name gives its own message even with
  // the registry poisoned.
  findings.expect("new with an empty name", fatal_text_of([] {
                    Operation::new_with_scenario("", 0, 0, 0, {}, {}, {}, "poisoned");
                  }),
                  "Operation name cannot be empty");
  findings.expect("fetch", fatal_text_of([] { Operation::fetch_with_scenario("op", "poisoned"); }),
                  "Failed to acquire read lock");
  findings.expect("list",
                  fatal_text_of([] { Operation::get_all_operations_with_scenario("poisoned"); }),
                  "Failed to acquire read lock");
  // Ends the child process with the collected result. The function is declared noreturn, so
  // control must not run past this call.
  findings.exit();
}

TEST(OperationPoisonedRegistryDeathTest, EveryRegistryOperationIsFatal) {
  // The threadsafe style starts the test program anew for the child, so it begins with a fresh
  // registry and its poisoning does not reach the tests in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The findings come back through the exit code, and 0 is the only one accepted.
  EXPECT_EXIT(check_poisoned_operation_registry(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace supply
