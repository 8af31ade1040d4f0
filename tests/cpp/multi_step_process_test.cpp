// Multi-step processes: get-or-create in the per-scenario registry, appending steps (order,
// parent links, lot sizes copied into every step), the quantity one run produces, clearing a
// scenario, and the multi-step kind of OperationVariant. Every test works in its own scenario.

#include "models/multi_step_process.h"

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "model_test_support.h"
#include "models/alternate_operation.h"
#include "models/flow.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/operation_variant.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "test_logger.h"

namespace supply {
namespace {

using model_test::capture_stdout;

// Base name for the scenarios used here. A test that needs several adds a suffix such as ".left"
// or a case label, so that equal process names land in separate registries.
std::string test_scenario() {
  return model_test::test_scenario("multi_step_process_test");
}

// Both lot values are compared as one pair, so a failed check shows the two together, printed by
// the stream operator as, for example, (20, 1).
struct Lots {
  int32_t min_lot;
  int32_t increment;
  friend bool operator==(const Lots&, const Lots&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Lots& lots) {
    return out << "(" << lots.min_lot << ", " << lots.increment << ")";
  }
};

// Reads both values under one lock, so the pair belongs to a single moment. It takes the lock
// itself, so don't call it while holding a guard on the same operation.
Lots lots_of(const Shared<Operation>& operation) {
  auto locked = operation->lock();
  return {locked->min_lot, locked->increment};
}

Lots lots_of(const Shared<MultiStepProcess>& process) {
  auto locked = process->lock();
  return {locked->min_lot, locked->increment};
}

// The lead time comes last here so that it can default to 1, although new_with_scenario takes it
// right after the name.
Shared<Operation> make_operation(std::string_view name, Lots lots, std::string_view scenario,
                                 int32_t lead_time = 1) {
  return Operation::new_with_scenario(name, lead_time, lots.min_lot, lots.increment, {}, {}, {},
                                      scenario);
}

void add_step(const Shared<MultiStepProcess>& process, const Shared<Operation>& operation) {
  MultiStepProcess::add_step(process, operation);
}

std::vector<std::string> step_names(const Shared<MultiStepProcess>& process) {
  // The list is copied under a guard that ends with this statement. The steps are then locked one
  // at a time while the process is no longer locked.
  const std::vector<Shared<Operation>> steps = process->lock()->steps;
  std::vector<std::string> names;
  for (const Shared<Operation>& step : steps) names.push_back(step->lock()->name);
  return names;
}

// Returns null for an operation that has no parent process. The link has to be resolved with its
// own lock() call, which yields a handle the caller can compare.
Shared<MultiStepProcess> parent_of(const Shared<Operation>& operation) {
  return operation->lock()->parent_multi_step_process.lock();
}

// With is_consume false the result is a produce flow, the kind get_process_produce_per reads.
Shared<Flow> make_flow(bool is_consume, double quantity_per, std::string_view sku_name,
                       std::string_view scenario) {
  return make_shared_locked<Flow>(Flow{.is_consume_flow = is_consume,
                                       .quantity_per = quantity_per,
                                       .sku = SKU::new_with_scenario(sku_name, scenario)});
}

// A handling load; which resource it names does not matter here.
ResourceFlowVariant make_handling_flow() {
  // The resource stays unset. The clearing test only needs a kind other than None, so that a reset
  // can be seen.
  return ResourceFlowVariant::make_single(
      make_shared_locked<ResourceFlow>(ResourceFlow{.quantity_per = 1.0}));
}

// ---- Registry ----

TEST(MultiStepProcessRegistryTest, NewProcessHoldsItsArgumentsAndNothingElse) {
  const std::string scenario = test_scenario();
  // Any name is accepted, and the internal name is always the whole of it.
  for (const std::string_view name : {"Assembly", "", "Line@Plant@Site"}) {
    SCOPED_TRACE(name);
    const Shared<MultiStepProcess> handle =
        MultiStepProcess::new_with_scenario(name, 10, 5, scenario);
    // The guard lasts until the end of the iteration, so no process is locked when the registry is
    // queried after the loop.
    auto process = handle->lock();
    EXPECT_EQ(process->process_name, name);
    EXPECT_EQ(process->internal_name, name);
    EXPECT_EQ(process->min_lot, 10);
    EXPECT_EQ(process->increment, 5);
    EXPECT_TRUE(process->steps.empty());
    EXPECT_TRUE(process->operation_plans.empty());
    EXPECT_EQ(process->in_handling_time, 0);
    EXPECT_EQ(process->out_handling_time, 0);
    EXPECT_EQ(process->inhandling_flow.kind(), ResourceFlowVariant::Kind::None);
    EXPECT_EQ(process->outhandling_flow.kind(), ResourceFlowVariant::Kind::None);
    EXPECT_EQ(process->scenario_id, scenario);
  }
  // Three entries show that the empty name is a key like the others and that the name with @ signs
  // was stored as one process.
  EXPECT_EQ(MultiStepProcess::get_all_multi_step_processes_with_scenario(scenario).size(), 3u);
}

TEST(MultiStepProcessRegistryTest, SecondCreationReturnsTheFirstProcessUnchanged) {
  const std::string scenario = test_scenario();
  const Shared<MultiStepProcess> first =
      MultiStepProcess::new_with_scenario("Assembly", 10, 5, scenario);
  // The step marks the first process: had the second creation made or reset a process, its step
  // list would be empty.
  add_step(first, make_operation("Cut", {1, 1}, scenario));

  // Lot sizes that differ from the first call would expose an overwrite: the pair would read (20,
  // 1) instead of (10, 5).
  const Shared<MultiStepProcess> again =
      MultiStepProcess::new_with_scenario("Assembly", 20, 1, scenario);
  // This compares handles, so it asks for the very same process and not merely one with equal
  // contents.
  EXPECT_EQ(again, first);
  EXPECT_EQ(lots_of(again), (Lots{10, 5}));
  EXPECT_EQ(step_names(again), std::vector<std::string>{"Cut"});
  EXPECT_EQ(MultiStepProcess::fetch_with_scenario("Assembly", scenario), first);
  EXPECT_EQ(MultiStepProcess::get_all_multi_step_processes_with_scenario(scenario),
            std::vector<Shared<MultiStepProcess>>{first});
}

TEST(MultiStepProcessRegistryTest, ScenariosHoldIndependentProcesses) {
  const std::string left = test_scenario() + ".left";
  const std::string right = test_scenario() + ".right";
  const Shared<MultiStepProcess> in_left =
      MultiStepProcess::new_with_scenario("Assembly", 10, 5, left);
  const Shared<MultiStepProcess> in_right =
      MultiStepProcess::new_with_scenario("Assembly", 20, 1, right);
  // Stops the test here if both scenarios share one process, since the checks below would then say
  // nothing about independence.
  ASSERT_NE(in_left, in_right);

  // The temporary guard is released at the end of this statement, before add_step works on the
  // same process.
  in_left->lock()->min_lot = 99;
  add_step(in_left, make_operation("Cut", {1, 1}, left));
  EXPECT_EQ(lots_of(in_right), (Lots{20, 1}));
  EXPECT_TRUE(step_names(in_right).empty());
  EXPECT_EQ(in_left->lock()->scenario_id, left);
  EXPECT_EQ(in_right->lock()->scenario_id, right);

  EXPECT_EQ(MultiStepProcess::fetch_with_scenario("Assembly", left), in_left);
  EXPECT_EQ(MultiStepProcess::fetch_with_scenario("Assembly", right), in_right);
  EXPECT_EQ(MultiStepProcess::get_all_multi_step_processes_with_scenario(right),
            std::vector<Shared<MultiStepProcess>>{in_right});
}

TEST(MultiStepProcessRegistryTest, LookupsOfUnknownScenariosOrNamesFindNothingAndCreateNothing) {
  const std::string scenario = test_scenario();
  const std::string unused = scenario + ".unused";
  MultiStepProcess::new_with_scenario("Assembly", 10, 5, scenario);

  struct Case {
    std::string_view name;
    std::string_view scenario;
  };
  // The first case has a known name in a scenario never used. The others miss within the known
  // scenario by letter case, a trailing space or an empty name, so names must match exactly.
  for (const Case& c : {Case{"Assembly", unused}, Case{"assembly", scenario},
                        Case{"Assembly ", scenario}, Case{"", scenario}}) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::string(c.scenario));
    EXPECT_EQ(MultiStepProcess::fetch_with_scenario(c.name, c.scenario), nullptr);
  }
  // Listing an unknown scenario gives an empty vector rather than an error.
  EXPECT_TRUE(MultiStepProcess::get_all_multi_step_processes_with_scenario(unused).empty());
  EXPECT_EQ(find_network(unused), nullptr);  // lookups make no network
  // Still only the process created above: the three failed lookups in this scenario added no
  // entry.
  EXPECT_EQ(MultiStepProcess::get_all_multi_step_processes_with_scenario(scenario).size(), 1u);
}

TEST(MultiStepProcessRegistryTest, ConcurrentCreationsOfOneNameShareOneProcess) {
  const std::string scenario = test_scenario();
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes only its own slot and the vector never
  // grows. The slots need no lock, because they are read only after the joins.
  std::vector<Shared<MultiStepProcess>> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before these locals go out of scope.
    threads.emplace_back([&, i] {
      // No thread passes the latch until all eight have arrived, which makes the creations overlap
      // as much as possible.
      start.arrive_and_wait();
      // Each thread asks for different lot sizes, but which one wins is up to timing, so the
      // resulting sizes are not checked.
      results[i] = MultiStepProcess::new_with_scenario("Assembly", i, i, scenario);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (const Shared<MultiStepProcess>& result : results) EXPECT_EQ(result, results.front());
  EXPECT_EQ(MultiStepProcess::get_all_multi_step_processes_with_scenario(scenario),
            std::vector<Shared<MultiStepProcess>>{results.front()});
  // The losers of the race took no row: the next process gets the next id.
  EXPECT_EQ(results.front()->lock()->network_id, ProcessId(0));
  // If all eight threads had taken a row, ids 0 to 7 would be gone and this process would get 8
  // instead of 1.
  EXPECT_EQ(MultiStepProcess::new_with_scenario("Packing", 1, 1, scenario)->lock()->network_id,
            ProcessId(1));
}

// ---- Steps ----

TEST(MultiStepProcessStepTest, StepsKeepTheirOrderAndPointToTheirProcess) {
  const std::string scenario = test_scenario();
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Assembly", 7, 3, scenario);
  const Shared<Operation> a = make_operation("A", {1, 1}, scenario);
  const Shared<Operation> b = make_operation("B", {1, 1}, scenario);
  const Shared<Operation> c = make_operation("C", {1, 1}, scenario);
  EXPECT_EQ(parent_of(a), nullptr);

  // The order C, A, B is neither alphabetical nor the order of creation, so sorting by either
  // would fail the comparison below.
  for (const Shared<Operation>& step : {c, a, b}) add_step(process, step);

  EXPECT_EQ(process->lock()->steps, (std::vector<Shared<Operation>>{c, a, b}));
  for (const Shared<Operation>& step : {a, b, c}) EXPECT_EQ(parent_of(step), process);
  EXPECT_EQ(lots_of(process), (Lots{7, 3}));  // the process's own lot sizes never change
}

// Adding a step copies its lot sizes into the steps already listed. With A (10, 5), B (20, 1) and
// C (0, -3), the first two both become (20, 1) when B arrives, then all three become (0, -3) when
// C does. Zero and negative values are copied as they are, and lead times stay with their own
// step.
TEST(MultiStepProcessStepTest, EveryStepTakesTheLotSizesOfTheStepAddedLast) {
  struct Step {
    std::string name;
    Lots lots;
    int32_t lead_time;
  };
  struct Case {
    std::string_view label;
    std::vector<Step> added;
    std::vector<Lots> expected;  // per step, in step order
  };
  const Case cases[] = {
      {"one step keeps its own", {{"A", {10, 5}, 2}}, {{10, 5}}},
      {"two steps", {{"A", {10, 5}, 2}, {"B", {20, 1}, 4}}, {{20, 1}, {20, 1}}},
      {"three steps",
       {{"A", {10, 5}, 2}, {"B", {20, 1}, 4}, {"C", {0, -3}, 6}},
       {{0, -3}, {0, -3}, {0, -3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A scenario per case is needed because creation is get-or-create: in a shared one, "Assembly"
    // would come back with the steps of the previous case.
    const std::string scenario = test_scenario() + "." + std::string(c.label);
    // 99 and 98 occur in no step, so a copy between the process and its steps, in either
    // direction, would be noticed.
    const Shared<MultiStepProcess> process =
        MultiStepProcess::new_with_scenario("Assembly", 99, 98, scenario);
    std::vector<Shared<Operation>> steps;
    for (const Step& step : c.added) {
      steps.push_back(make_operation(step.name, step.lots, scenario, step.lead_time));
      add_step(process, steps.back());
    }
    // Checked only after the last addition, so the values are the final ones and not those each
    // step had when it was added.
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(lots_of(steps[i]), c.expected[i]) << c.added[i].name;
      EXPECT_EQ(steps[i]->lock()->lead_time, c.added[i].lead_time) << c.added[i].name;
    }
    EXPECT_EQ(lots_of(process), (Lots{99, 98}));
  }
}

// A repeat is recognised by the operation's name, not by its handle, so a different operation
// called "A" is turned away as well.
TEST(MultiStepProcessStepTest, AStepOfARepeatedNameChangesNothing) {
  const std::string scenario = test_scenario();
  const std::string elsewhere = scenario + ".elsewhere";
  struct Case {
    std::string_view label;
    // Gets the step already listed and returns the operation to add next: either that same one or
    // a different one with its name.
    std::function<Shared<Operation>(const Shared<Operation>& first)> repeat;
  };
  const Case cases[] = {
      {"the same operation", [](const Shared<Operation>& first) { return first; }},
      {"another operation of that name",
       [&](const Shared<Operation>&) {
         // Made in another scenario so that it is a separate operation. Its sizes (50, 50) would
         // show up in both steps if it were accepted.
         return make_operation("A", {50, 50}, elsewhere);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string case_scenario = scenario + "." + std::string(c.label);
    const Shared<MultiStepProcess> process =
        MultiStepProcess::new_with_scenario("Assembly", 1, 1, case_scenario);
    const Shared<Operation> a = make_operation("A", {10, 5}, case_scenario);
    const Shared<Operation> b = make_operation("B", {20, 1}, case_scenario);
    add_step(process, a);
    add_step(process, b);
    // Lot sizes that would spread if the repeated step were added.
    a->lock()->min_lot = 30;

    const Shared<Operation> repeated = c.repeat(a);
    add_step(process, repeated);

    EXPECT_EQ(process->lock()->steps, (std::vector<Shared<Operation>>{a, b}));
    // Adding B gave both steps (20, 1), and the direct change made A (30, 1). Adding A again would
    // have turned B into (30, 1), and adding the other operation would have turned both into (50,
    // 50).
    EXPECT_EQ(lots_of(a), (Lots{30, 1}));
    EXPECT_EQ(lots_of(b), (Lots{20, 1}));
    // The refused operation must not gain a parent link. The check is skipped when the same
    // operation is repeated, because that one already points to the process from its first
    // addition.
    if (repeated != a) {
      EXPECT_EQ(parent_of(repeated), nullptr);
    }
  }
}

// A step has room for one parent link, so the latest addition wins, while the step list of the
// earlier process is left alone. A step may therefore be listed by a process it no longer points
// to.
TEST(MultiStepProcessStepTest, AStepAddedToASecondProcessPointsThereButStaysListedInTheFirst) {
  const std::string scenario = test_scenario();
  const Shared<MultiStepProcess> first =
      MultiStepProcess::new_with_scenario("First", 1, 1, scenario);
  const Shared<MultiStepProcess> second =
      MultiStepProcess::new_with_scenario("Second", 1, 1, scenario);
  const Shared<Operation> shared_step = make_operation("Shared", {10, 5}, scenario);
  const Shared<Operation> other = make_operation("Other", {3, 2}, scenario);

  add_step(first, shared_step);
  add_step(second, other);
  add_step(second, shared_step);

  EXPECT_EQ(parent_of(shared_step), second);
  EXPECT_EQ(parent_of(other), second);
  EXPECT_EQ(step_names(first), std::vector<std::string>{"Shared"});
  EXPECT_EQ(step_names(second), (std::vector<std::string>{"Other", "Shared"}));
  // The step shared with the first process was added last, so its sizes replaced the original (3,
  // 2) here too.
  EXPECT_EQ(lots_of(other), (Lots{10, 5}));
}

// ---- Quantity of one run ----

TEST(MultiStepProcessProducePerTest, OneRunProducesWhatTheLastStepsSingleProduceFlowSays) {
  struct Case {
    std::string_view label;
    std::vector<MaterialFlowVariant> produce_flows;  // one per step, in step order
    double expected;
  };
  const std::string scenario = test_scenario();
  const auto single = [&](double quantity_per) {
    return MaterialFlowVariant::make_single(make_flow(false, quantity_per, "P@L", scenario));
  };
  const Case cases[] = {
      {"no steps", {}, 1.0},
      {"last step produces 2 per unit", {single(5.0), single(2.0)}, 2.0},
      {"last step produces 0.25 per unit", {single(0.25)}, 0.25},
      {"last step without produce flow", {single(5.0), MaterialFlowVariant()}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string case_scenario = scenario + "." + std::string(c.label);
    const Shared<MultiStepProcess> process =
        MultiStepProcess::new_with_scenario("Assembly", 1, 1, case_scenario);
    // A case without flows adds no step at all, which is how the empty process is tested.
    for (size_t i = 0; i < c.produce_flows.size(); ++i) {
      const Shared<Operation> step =
          make_operation("Step" + std::to_string(i), {1, 1}, case_scenario);
      step->lock()->produce_flow = c.produce_flows[i];
      add_step(process, step);
    }
    // Exact comparison of doubles works because the stored quantity is expected back without any
    // rounding arithmetic.
    EXPECT_EQ(MultiStepProcess::get_process_produce_per(process), c.expected);
  }
}

// The optional second argument names the step whose lock the caller already holds. That step is
// left unread and counts as having no produce flow.
TEST(MultiStepProcessProducePerTest, AStepTheCallerHoldsLockedIsNotLockedAgain) {
  const std::string scenario = test_scenario();
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Assembly", 1, 1, scenario);
  const Shared<Operation> first = make_operation("First", {1, 1}, scenario);
  const Shared<Operation> last = make_operation("Last", {1, 1}, scenario);
  last->lock()->produce_flow =
      MaterialFlowVariant::make_single(make_flow(false, 3.0, "P@L", scenario));
  add_step(process, first);
  add_step(process, last);

  {
    // The planner asks while planning the last step, which has no flow of its own then.
    [[maybe_unused]] auto held = last->lock();
    // The last step does have a flow of 3.0, but it is the held one, so the answer falls back to
    // 1.0.
    EXPECT_EQ(MultiStepProcess::get_process_produce_per(process, last.get()), 1.0);
  }
  {
    [[maybe_unused]] auto held = first->lock();
    // Holding an earlier step makes no difference to the result: the last step is free to be
    // locked and its 3.0 is read.
    EXPECT_EQ(MultiStepProcess::get_process_produce_per(process, first.get()), 3.0);
  }
}

TEST(MultiStepProcessProducePerTest, ASimultaneousProduceFlowIsRefusedWithAnErrorRecord) {
  // The message is checked through standard output, so the logger must be set to emit error
  // records before the call. Without it the rest would prove nothing, hence the assertion.
  ASSERT_TRUE(test_logger::use(log::Level::Error));
  const std::string scenario = test_scenario();
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Assembly", 1, 1, scenario);
  const Shared<Operation> step = make_operation("Last", {1, 1}, scenario);
  step->lock()->produce_flow = MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(
      {make_flow(false, 2.0, "P@L", scenario), make_flow(false, 3.0, "Q@L", scenario)}));
  add_step(process, step);

  // A start value the function returns in none of these tests, so the 0.0 below must come from the
  // call.
  double produced = -1.0;
  const std::string out =
      capture_stdout([&] { produced = MultiStepProcess::get_process_produce_per(process); });
  // A refusal gives 0.0, which callers can tell apart from the 1.0 of a missing flow. The two
  // quantities are not added up to 5.0 either.
  EXPECT_EQ(produced, 0.0);
  // The whole output is compared, so exactly one record is written, with nothing before or after
  // its text.
  EXPECT_EQ(out, "Simultaneous flows not yet supported\n");
}

// ---- Clearing a scenario ----

TEST(MultiStepProcessClearTest, ClearingResetsTheScenariosProcessesAndForgetsThem) {
  const std::string scenario = test_scenario();
  const std::string other = scenario + ".other";
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Assembly", 10, 5, scenario);
  // A process without steps has nothing to reset but must still leave the registry.
  const Shared<MultiStepProcess> empty =
      MultiStepProcess::new_with_scenario("Empty", 1, 1, scenario);
  // Has the same name in another scenario, to show that clearing goes by scenario and not by
  // process name.
  const Shared<MultiStepProcess> kept =
      MultiStepProcess::new_with_scenario("Assembly", 3, 2, other);
  const Shared<Operation> a = make_operation("A", {1, 1}, scenario);
  const Shared<Operation> b = make_operation("B", {1, 1}, scenario);
  add_step(process, a);
  add_step(process, b);
  add_step(kept, make_operation("K", {1, 1}, other));
  {
    // Fills each field that clearing should reset, so that the empty values found later are not
    // just the initial ones. The block releases the guard before the clearing call, which has to
    // change this same process.
    auto locked = process->lock();
    locked->operation_plans.emplace_back();
    locked->in_handling_time = 2;
    locked->out_handling_time = 3;
    locked->inhandling_flow = make_handling_flow();
    locked->outhandling_flow = make_handling_flow();
  }

  MultiStepProcess::clear_repository_for_scenario(scenario);

  {
    // A holder of the handle, such as a Python object, sees an emptied process.
    auto locked = process->lock();
    EXPECT_TRUE(locked->steps.empty());
    EXPECT_TRUE(locked->operation_plans.empty());
    EXPECT_EQ(locked->in_handling_time, 0);
    EXPECT_EQ(locked->out_handling_time, 0);
    EXPECT_EQ(locked->inhandling_flow.kind(), ResourceFlowVariant::Kind::None);
    EXPECT_EQ(locked->outhandling_flow.kind(), ResourceFlowVariant::Kind::None);
    EXPECT_EQ(locked->process_name, "Assembly");
    // The pair is built from the guard already held, because lots_of would lock the process a
    // second time. Name and lot sizes survive the clearing.
    EXPECT_EQ((Lots{locked->min_lot, locked->increment}), (Lots{10, 5}));
  }
  // The link can still be resolved because this test's own handle keeps the process alive after
  // the registry has dropped it.
  EXPECT_EQ(parent_of(a), process);  // the steps keep their link
  EXPECT_EQ(parent_of(b), process);
  EXPECT_EQ(MultiStepProcess::fetch_with_scenario("Assembly", scenario), nullptr);
  EXPECT_EQ(MultiStepProcess::fetch_with_scenario("Empty", scenario), nullptr);
  EXPECT_TRUE(MultiStepProcess::get_all_multi_step_processes_with_scenario(scenario).empty());
  // The network itself remains after clearing; only its table of processes is empty.
  EXPECT_TRUE(find_network(scenario)->processes.read()->empty());

  EXPECT_EQ(MultiStepProcess::fetch_with_scenario("Assembly", other), kept);
  EXPECT_EQ(step_names(kept), std::vector<std::string>{"K"});

  // The name is free again, so this creates a process with the new sizes instead of returning the
  // old one with (10, 5). The old handle is still held, so the two are sure to be different
  // objects.
  const Shared<MultiStepProcess> renewed =
      MultiStepProcess::new_with_scenario("Assembly", 20, 1, scenario);
  EXPECT_NE(renewed, process);
  EXPECT_EQ(lots_of(renewed), (Lots{20, 1}));
}

TEST(MultiStepProcessClearTest, ClearingAScenarioWithoutProcessesChangesNothing) {
  const std::string scenario = test_scenario();
  const Shared<MultiStepProcess> kept =
      MultiStepProcess::new_with_scenario("Assembly", 3, 2, scenario);
  add_step(kept, make_operation("K", {1, 1}, scenario));

  // Clearing a scenario that has no network must not create one, and must leave the processes of
  // other scenarios alone, even where the name shares a prefix.
  MultiStepProcess::clear_repository_for_scenario(scenario + ".unused");

  EXPECT_EQ(find_network(scenario + ".unused"), nullptr);
  EXPECT_EQ(MultiStepProcess::fetch_with_scenario("Assembly", scenario), kept);
  EXPECT_EQ(step_names(kept), std::vector<std::string>{"K"});
}

// ---- The multi-step kind of an operation variant ----

TEST(OperationVariantTest, EachKindHandsBackOnlyItsOwnHandle) {
  const std::string scenario = test_scenario();
  const Shared<Operation> operation = make_operation("Make", {1, 1}, scenario);
  const auto alternate = make_shared_locked<AlternateOperation>(AlternateOperation{.name = "P@L"});
  const Shared<MultiStepProcess> process =
      MultiStepProcess::new_with_scenario("Assembly", 1, 1, scenario);

  struct Case {
    std::string_view label;
    OperationVariant variant;
    OperationVariant::Kind kind;
    // At most one of these is true in each case, and the none case has all three false.
    bool holds_alternate, holds_basic, holds_multi_step;
  };
  const Case cases[] = {
      {"none", OperationVariant(), OperationVariant::Kind::None, false, false, false},
      {"alternate", OperationVariant::make_alternate(alternate), OperationVariant::Kind::Alternate,
       true, false, false},
      {"basic", OperationVariant::make_basic(operation), OperationVariant::Kind::Basic, false, true,
       false},
      {"multi-step", OperationVariant::make_multi_step(process), OperationVariant::Kind::MultiStep,
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The checks run on a copy, so they also show that copying keeps the kind and refers to the
    // same object.
    const OperationVariant copy = c.variant;
    EXPECT_EQ(copy.kind(), c.kind);
    EXPECT_EQ(copy.is_none(), c.kind == OperationVariant::Kind::None);
    // Asking for a handle of another kind gives null rather than an error, so callers can test the
    // result instead of checking the kind first.
    EXPECT_EQ(copy.alternate(), c.holds_alternate ? alternate : nullptr);
    EXPECT_EQ(copy.basic(), c.holds_basic ? operation : nullptr);
    EXPECT_EQ(copy.multi_step(), c.holds_multi_step ? process : nullptr);
  }
}

}  // namespace
}  // namespace supply
