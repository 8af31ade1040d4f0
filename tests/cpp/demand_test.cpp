// Demands and demand plans: get-or-create and its registry, adding, giving back and removing
// plans, clearing a scenario, the plan table on standard output and the resampled quantity.
// Every test works in its own scenario.

#include "models/demand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "model_test_support.h"
#include "models/network.h"
#include "models/sku.h"

namespace supply {
namespace {

using model_test::as_map;
using model_test::day;

// Every scenario name in the gtest cases comes from here. Several tests append a suffix such as
// ".other" to the result to get further scenarios of their own.
std::string test_scenario() {
  return model_test::test_scenario("demand_test");
}

// The text left-aligned in a column of `width` bytes (for ASCII expectations).
std::string col(std::string_view text, size_t width) {
  // Text already as wide as the column comes back unshortened and without a trailing blank: "abc"
  // in width 5 gains two blanks, a 20-byte id in width 20 gains none. Bytes are counted, so a row
  // with "ö" has to be padded by hand.
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::vector<bool> root_causes_of(const Shared<Demand>& demand) {
  // The guard returned by lock() is a temporary that ends with this statement, so the loop below
  // walks the local list without holding the demand.
  const DemandPlanList plans = demand->lock()->demand_plans;
  std::vector<bool> flags;
  for (const OwnDemandPlan& plan : plans) flags.push_back(plan.root_cause);
  return flags;
}

std::vector<double> quantities_of(const Shared<Demand>& demand) {
  // As in root_causes_of(), the lock lasts only for this statement. Callers compare the result
  // with ==, so the test quantities are whole numbers that a double holds exactly.
  const DemandPlanList plans = demand->lock()->demand_plans;
  std::vector<double> quantities;
  for (const OwnDemandPlan& plan : plans) quantities.push_back(plan.quantity);
  return quantities;
}

// True when both lists hold copies of the same records, in the same order.
bool same_records(std::span<const DemandPlan> a, std::span<const DemandPlan> b) {
  // The four-iterator form of std::equal returns false for lists of different length and never
  // reads past the shorter one. same_record() decides each pair, so a plan whose quantity is NaN
  // still matches its own copy.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const DemandPlan& x, const DemandPlan& y) { return same_record(x, y); });
}

std::string printed_rows(const Shared<Demand>& demand) {
  // The capture has to begin before the print and be ended by GetCapturedStdout(), because gtest
  // allows only one capture of standard output at a time. A demand without plans gives an empty
  // string.
  testing::internal::CaptureStdout();
  demand->lock()->print_demand_plan();
  return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------------
// Get-or-create and the registry

TEST(DemandRegistryTest, NewDemandStartsWithCreationValues) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> handle =
      Demand::new_with_scenario("D1", 12.5, day(2024, 3, 1), 7, sku, scenario);
  // The guard lives to the end of the test, so all fields are read under one lock.
  auto demand = handle->lock();
  EXPECT_EQ(demand->id, "D1");
  EXPECT_EQ(demand->quantity, 12.5);
  EXPECT_EQ(demand->request_date, day(2024, 3, 1));
  EXPECT_EQ(demand->max_lateness, 7);
  EXPECT_EQ(demand->sku, sku);
  // Priority is not an argument of the creation call, so 1 is the value a demand gets by itself.
  // The same goes for the plans and the two distribution fields below.
  EXPECT_EQ(demand->priority, 1);
  EXPECT_TRUE(demand->demand_plans.empty());
  EXPECT_FALSE(demand->distribution.has_value());
  EXPECT_FALSE(demand->distribution_enabled);
}

TEST(DemandRegistryTest, SecondCreationReturnsTheFirstDemandUnchanged) {
  const std::string scenario = test_scenario();
  const Shared<SKU> first_sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<SKU> other_sku = SKU::new_with_scenario("Q@L", scenario);
  // Each row repeats the id "D1" and changes one argument of the first creation (10, 10 January,
  // 5, first_sku), apart from the first row, which changes none, and the last, which changes all
  // four. A failing trace thus names the argument that got through.
  struct Case {
    const char* what;
    double quantity;
    Date request_date;
    // 65535 in the table below is the largest value this type can hold.
    uint16_t max_lateness;
    Shared<SKU> sku;
  };
  const Case cases[] = {
      {"same arguments", 10, day(2024, 1, 10), 5, first_sku},
      {"other quantity", 99, day(2024, 1, 10), 5, first_sku},
      {"other date", 10, day(2025, 6, 1), 5, first_sku},
      {"other lateness", 10, day(2024, 1, 10), 65535, first_sku},
      {"other SKU", 10, day(2024, 1, 10), 5, other_sku},
      {"everything other", -1, day(1999, 12, 31), 0, other_sku},
  };
  const Shared<Demand> first =
      Demand::new_with_scenario("D1", 10, day(2024, 1, 10), 5, first_sku, scenario);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shared<Demand> again = Demand::new_with_scenario("D1", c.quantity, c.request_date,
                                                           c.max_lateness, c.sku, scenario);
    EXPECT_EQ(again, first);
    // Reads through `first`, since the point is that the stored demand was not overwritten. The
    // guard ends with the loop body, so the next creation runs with the demand unlocked.
    auto demand = first->lock();
    EXPECT_EQ(demand->quantity, 10);
    EXPECT_EQ(demand->request_date, day(2024, 1, 10));
    EXPECT_EQ(demand->max_lateness, 5);
    EXPECT_EQ(demand->sku, first_sku);
  }
  // One entry after seven creation calls shows that none of the six repeats took a row of its own.
  EXPECT_EQ(Demand::get_all_demands_with_scenario(scenario), std::vector<Shared<Demand>>{first});
}

// The path of a caller that holds the table for many demands: a new id takes the next row and is
// found like any other demand, an id registered already answers its demand unchanged.
TEST(DemandRegistryTest, CreationInAHeldTableRegistersAsNewWithScenarioDoes) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> first =
      Demand::new_with_scenario("D1", 10, day(2024, 1, 10), 5, sku, scenario);
  // Both handles are declared outside the block so that they outlive the table lock, and the
  // checks can run after it is released.
  Shared<Demand> again;
  Shared<Demand> made;
  {
    // Declared before the write guard and therefore destroyed after it: the table is unlocked
    // first, then the access to the network ends. Both must be gone before the calls further down,
    // which go to the same table themselves.
    const NetworkAccess network(scenario, NetworkUse::Add);
    auto demands = network->demands.write();
    // A fatal assertion, because the next statements dereference the guard.
    ASSERT_TRUE(demands);
    // "D1" is registered with quantity 10, so the 99, the later date and the lateness of 0 must
    // all be ignored.
    again = Demand::new_in_table(*demands, network->slabs.demands, "D1", 99, day(2025, 6, 1), 0,
                                 sku);
    made = Demand::new_in_table(*demands, network->slabs.demands, "D2", 12.5, day(2024, 3, 1),
                                7, sku);
  }
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->lock()->quantity, 10);
  EXPECT_EQ(first->lock()->request_date, day(2024, 1, 10));
  ASSERT_NE(made, first);
  auto demand = made->lock();
  EXPECT_EQ(demand->id, "D2");
  EXPECT_EQ(demand->quantity, 12.5);
  EXPECT_EQ(demand->request_date, day(2024, 3, 1));
  EXPECT_EQ(demand->max_lateness, 7);
  EXPECT_EQ(demand->sku, sku);
  // Rows count from 0 in order of creation: "D1" has row 0 and "D2" row 1. The repeated "D1" in
  // between used up no row, otherwise this would be 2.
  EXPECT_EQ(demand->network_id, DemandId(1));
  EXPECT_EQ(made->home(), first->home());
  // The guard on `made` is still held here, so finding a registered id and listing the scenario
  // both have to finish without waiting for the lock of the demand itself.
  EXPECT_EQ(Demand::new_with_scenario("D2", 1, day(2024, 1, 1), 0, sku, scenario), made);
  EXPECT_EQ(Demand::get_all_demands_with_scenario(scenario).size(), 2u);
}

TEST(DemandRegistryTest, AnyIdIsAcceptedAndScenariosAreIndependent) {
  const std::string first_scenario = test_scenario() + ".first";
  const std::string second_scenario = test_scenario() + ".second";
  // The SKU is created in the first scenario only but serves the demands of both, so a demand may
  // refer to a SKU from another scenario.
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", first_scenario);
  // The empty id and the single blank are ids of their own and are not merged: four ids give four
  // demands in each scenario, which the sizes at the end confirm.
  for (const char* id : {"", " ", "D1", "Bedarf Köln"}) {
    SCOPED_TRACE(id);
    const Shared<Demand> first =
        Demand::new_with_scenario(id, 1, day(2024, 1, 1), 0, sku, first_scenario);
    const Shared<Demand> second =
        Demand::new_with_scenario(id, 2, day(2024, 1, 1), 0, sku, second_scenario);
    // Id, date and SKU are equal in both calls, so the scenario is what keeps the two demands
    // apart.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->lock()->id, id);
    EXPECT_EQ(first->lock()->quantity, 1);
    EXPECT_EQ(second->lock()->quantity, 2);
  }
  EXPECT_EQ(Demand::get_all_demands_with_scenario(first_scenario).size(), 4u);
  EXPECT_EQ(Demand::get_all_demands_with_scenario(second_scenario).size(), 4u);
}

TEST(DemandRegistryTest, ListingAnUnknownScenarioIsEmptyAndCreatesNothing) {
  const std::string scenario = test_scenario();
  EXPECT_TRUE(Demand::get_all_demands_with_scenario(scenario).empty());
  // The order counts: the listing has run already, so a network built as a side effect of the
  // lookup would be found here.
  EXPECT_EQ(find_network(scenario), nullptr);
}

TEST(DemandRegistryTest, ThreadsCreatingOneIdAllGetTheRegisteredDemand) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  // Each round takes a new id, because an id can be raced for only once. After the first
  // registration every further call is a plain lookup.
  for (int round = 0; round < kRounds; ++round) {
    const std::string id = "D" + std::to_string(round);
    // Sized before the threads start, so that each thread writes its own element and the vector
    // never grows under them. That is why the writes need no lock.
    std::vector<Shared<Demand>> results(kThreads);
    // Holds the threads back until all eight have arrived, so that their creation calls overlap.
    // Without it the first thread could be done before the last one exists.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = Demand::new_with_scenario(id, i, day(2024, 1, 1), 0, sku, scenario);
      });
    }
    // The joins must come before the results are read. They also end the use of `start`, `results`
    // and `id`, which the threads capture by reference.
    for (std::thread& thread : threads) thread.join();
    for (const Shared<Demand>& result : results) ASSERT_EQ(result, results.front()) << id;
  }
  const std::vector<Shared<Demand>> listed = Demand::get_all_demands_with_scenario(scenario);
  // 25 ids give 25 demands although 200 calls were made. A demand registered twice for one id
  // would raise the number.
  EXPECT_EQ(listed.size(), static_cast<size_t>(kRounds));
}

// The demand planner keeps the listing's order among demands of one priority, so the listing
// keeps the order of the hash map demands were always kept in, not the order of creation.
TEST(DemandRegistryTest, DemandsKnowTheirRowsAndListInTheHashMapsOrder) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) {
    std::string id = "D";
    // 37 and 100 have no common factor, so the 60 numbers are all different and come in a
    // scattered order: 0, 37, 74, 11 and so on. Each id therefore takes a new row, and the
    // creation order is not the order of the numbers.
    id += std::to_string(i * 37 % 100);
    ids.push_back(std::move(id));
  }
  // The reference for the expected order. It receives the same keys in the same sequence as the
  // registry, since the iteration order of a hash map can depend on the insertions as well as on
  // the keys.
  TextMap<Shared<Demand>> map_of_old;
  for (uint32_t i = 0; i < ids.size(); ++i) {
    const Shared<Demand> made =
        Demand::new_with_scenario(ids[i], 1, day(2024, 1, 1), 0, sku, scenario);
    EXPECT_EQ(made->lock()->network_id, DemandId(i)) << ids[i];
    // Asking again for an id between two creations must not take a row. If it did, the second id
    // would get row 2 and the row check above would fail in the next pass.
    EXPECT_EQ(Demand::new_with_scenario(ids[i], 2, day(2024, 1, 1), 0, sku, scenario), made);
    map_of_old.emplace(ids[i], made);
  }
  std::vector<Shared<Demand>> in_map_order;
  for (const auto& entry : map_of_old) in_map_order.push_back(entry.second);
  EXPECT_EQ(Demand::get_all_demands_with_scenario(scenario), in_map_order);

  // Clearing also restarts the row numbers: ids[5], which is "D85", had row 5 before and gets row
  // 0 when it is created again.
  Demand::clear_repository_for_scenario(scenario);
  const Shared<Demand> again =
      Demand::new_with_scenario(ids[5], 1, day(2024, 1, 1), 0, sku, scenario);
  EXPECT_EQ(again->lock()->network_id, DemandId(0));
}

// Runs in a child process, since a poisoned registry stays poisoned for good. Prints each
// finding that differs from the expected one and exits with 0 only when there is none.
[[noreturn]] void check_poisoned_demand_registry() {
  // A fixed name is enough here, because the child process ends with this function and shares no
  // registry with the other tests.
  const std::string scenario = "poisoned";
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> registered =
      Demand::new_with_scenario("kept", 10, day(2024, 1, 1), 0, sku, scenario);
  // Gives the clearing at the end something to remove, so that its having no effect can be seen.
  Demand::add_demand_plan(registered, 4, day(2024, 1, 2), false);
  // Registered while the registry still works, so that an empty listing of "bystander" later on
  // can only come from the poisoning.
  Demand::new_with_scenario("elsewhere", 1, day(2024, 1, 1), 0, sku, "bystander");
  // The exception leaves this block while `writer` is alive, so the guard is destroyed during
  // unwinding, and that marks the demands as poisoned. The guard must therefore be declared inside
  // the try block.
  try {
    auto writer = network_for(scenario)->demands.write();
    fatal("failure inside the write lock");
  } catch (const FatalError&) {
  }
  int mismatches = 0;
  // Counts the differences instead of stopping at the first, so one run reports all of them. The
  // count decides the exit code.
  auto expect = [&](const char* what, bool holds) {
    if (holds) return;
    ++mismatches;
    std::fprintf(stderr, "poisoned registry: %s\n", what);
  };
  expect("the registry is poisoned", network_for(scenario)->demands.poisoned());
  // Poisoned demands stand for every scenario's.
  expect("another scenario lists nothing",
         Demand::get_all_demands_with_scenario("bystander").empty());

  // The lookup counts as not found and the new demand is handed out unregistered.
  const Shared<Demand> again =
      Demand::new_with_scenario("kept", 20, day(2024, 2, 1), 3, sku, scenario);
  // Quantity 20 and lateness 3 differ from the 10 and 0 of `registered`, so the check below can
  // tell a new demand from the old one.
  expect("a new demand is returned", again != nullptr && again != registered);
  if (again) {
    auto fresh = again->lock();
    expect("the new demand has the new values", fresh->quantity == 20 && fresh->max_lateness == 3);
  }
  const Shared<Demand> other =
      Demand::new_with_scenario("other", 1, day(2024, 1, 1), 0, sku, scenario);
  expect("a demand of a new id is returned", other != nullptr);

  expect("the listing is empty", Demand::get_all_demands_with_scenario(scenario).empty());

  Demand::clear_repository_for_scenario(scenario);
  // With a working registry the clearing would empty this list. Here it does not reach the
  // demands, and the one plan added before the poisoning is still there.
  expect("clearing leaves the plans", registered->lock()->demand_plans.size() == 1);
  // std::_Exit() runs no exit handlers or static destructors and need not flush streams, so the
  // findings are pushed out first.
  std::fflush(stderr);
  std::_Exit(mismatches == 0 ? 0 : 1);
}

TEST(DemandPoisonedRegistryDeathTest, NothingIsFatal) {
  // In this style the child starts the test binary afresh and runs only this test, instead of
  // going on from a fork of a process in which earlier tests may have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern matches whatever the child prints, so the exit code alone decides. A crash
  // or an exit with 1 fails the test.
  EXPECT_EXIT(check_poisoned_demand_registry(), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// Clearing a scenario

TEST(DemandClearTest, ClearingEmptiesPlansAndRemovesTheScenario) {
  const std::string scenario = test_scenario();
  // The name begins with the cleared scenario's name, so a clearing that matched by prefix would
  // wrongly take this scenario along.
  const std::string other_scenario = scenario + ".other";
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> d1 = Demand::new_with_scenario("D1", 10, day(2024, 1, 1), 0, sku, scenario);
  const Shared<Demand> d2 = Demand::new_with_scenario("D2", 20, day(2024, 1, 1), 0, sku, scenario);
  const Shared<Demand> elsewhere =
      Demand::new_with_scenario("D1", 10, day(2024, 1, 1), 0, sku, other_scenario);
  const DemandPlan plan = Demand::add_demand_plan(d1, 10, day(2024, 1, 3), false);
  Demand::add_demand_plan(d2, 5, day(2024, 1, 4), true);
  Demand::add_demand_plan(elsewhere, 7, day(2024, 1, 5), false);
  // Adding a plan does not enter it in the SKU's list, so the test does that by hand to have
  // something there that the clearing must leave alone.
  sku->lock()->demand_plans.push_back(plan);

  Demand::clear_repository_for_scenario(scenario);

  EXPECT_TRUE(Demand::get_all_demands_with_scenario(scenario).empty());
  {
    // The network can still be found after the clearing, with an empty demand table. The block
    // ends the read guard before the later creation in this scenario, which has to write to the
    // same table.
    auto demands = find_network(scenario)->demands.read();
    ASSERT_TRUE(demands);
    EXPECT_TRUE(demands->empty());
  }
  // Holders of the demands see empty plan lists; the SKU's own list is not touched.
  EXPECT_TRUE(d1->lock()->demand_plans.empty());
  EXPECT_TRUE(d2->lock()->demand_plans.empty());
  EXPECT_TRUE(same_records(sku->lock()->demand_plans, std::vector<DemandPlan>{plan}));
  // Another scenario keeps its demands and plans.
  EXPECT_EQ(Demand::get_all_demands_with_scenario(other_scenario),
            std::vector<Shared<Demand>>{elsewhere});
  EXPECT_EQ(quantities_of(elsewhere), std::vector<double>{7});
  // The id is free again: a later creation builds a new demand.
  const Shared<Demand> recreated =
      Demand::new_with_scenario("D1", 99, day(2024, 1, 1), 0, sku, scenario);
  EXPECT_NE(recreated, d1);
  // 99 instead of the 10 of the old "D1" shows that the arguments of this call were used, which a
  // mere lookup would have ignored.
  EXPECT_EQ(recreated->lock()->quantity, 99);
}

TEST(DemandClearTest, ClearingAnUnknownScenarioChangesNothing) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> demand =
      Demand::new_with_scenario("D1", 10, day(2024, 1, 1), 0, sku, scenario);
  Demand::add_demand_plan(demand, 3, day(2024, 1, 2), false);

  Demand::clear_repository_for_scenario(scenario + ".never-used");

  EXPECT_EQ(Demand::get_all_demands_with_scenario(scenario), std::vector<Shared<Demand>>{demand});
  EXPECT_EQ(quantities_of(demand), std::vector<double>{3});
  // Clearing looks the scenario up without creating it, so an unused name leaves no empty network
  // behind.
  EXPECT_EQ(find_network(scenario + ".never-used"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Adding and giving back plans

TEST(DemandPlanTest, AddedPlansKeepOrderAndTouchNoInventory) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> demand =
      Demand::new_with_scenario("D1", 50, day(2024, 1, 1), 0, sku, scenario);
  struct Case {
    double quantity;
    Date date;
    bool root_cause;
  };
  // The dates run backwards and the quantities include 0 and -4, so sorting by date or dropping
  // such quantities would show in the list comparison after the loop.
  const Case cases[] = {
      {30, day(2024, 1, 5), false},
      {20, day(2024, 1, 2), true},
      {0, day(2024, 1, 1), false},
      {-4, day(2023, 12, 1), true},
  };
  std::vector<DemandPlan> added;
  for (const Case& c : cases) {
    const DemandPlan plan = Demand::add_demand_plan(demand, c.quantity, c.date, c.root_cause);
    EXPECT_EQ(plan.quantity, c.quantity);
    EXPECT_EQ(plan.date, c.date);
    EXPECT_EQ(plan.root_cause, c.root_cause);
    // This lock() is called on the plan's reference to its demand and gives back a handle to
    // compare. It does not lock the demand's fields as demand->lock() does.
    EXPECT_EQ(plan.demand.lock(), demand);
    added.push_back(plan);
  }
  // The plans handed out by the calls must match those stored in the demand, field by field and in
  // call order.
  EXPECT_TRUE(same_records(Demand::demand_plans_of(demand), added));
  auto locked_sku = sku->lock();
  // The plan is recorded in the demand alone. Callers that want it in the SKU's list or taken from
  // stock do so themselves, as the unplan tests below do.
  EXPECT_TRUE(locked_sku->inventory_profile.profile().empty());
  EXPECT_TRUE(locked_sku->demand_plans.empty());
}

TEST(DemandPlanTest, SameRecordMeansEveryFieldAndTheSameDemand) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> d1 = Demand::new_with_scenario("D1", 5, day(2024, 1, 1), 0, sku, scenario);
  const Shared<Demand> d2 = Demand::new_with_scenario("D2", 5, day(2024, 1, 1), 0, sku, scenario);
  // NaN is unequal to itself under ==, so the row that compares `unknown` with itself passes only
  // if same_record() does not rely on plain equality of the quantities.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DemandPlan plan{.quantity = 5, .date = day(2024, 1, 2), .root_cause = false, .demand = d1};
  const DemandPlan unknown{.quantity = nan, .date = day(2024, 1, 2), .demand = d1};
  struct Case {
    const char* what;
    DemandPlan a;
    DemandPlan b;
    bool same;
  };
  // Returns a copy of `plan` after `change` has altered it, so each row that uses it once differs
  // from `plan` in a single field. The negative zero row uses it twice: == calls 0.0 and -0.0
  // equal, yet they count as different records.
  auto with = [&](auto change) {
    DemandPlan changed = plan;
    change(changed);
    return changed;
  };
  const Case cases[] = {
      {"a copy", plan, plan, true},
      {"a copy of a plan without a number", unknown, unknown, true},
      {"another quantity", plan, with([](DemandPlan& p) { p.quantity = 6; }), false},
      {"zero against negative zero", with([](DemandPlan& p) { p.quantity = 0.0; }),
       with([](DemandPlan& p) { p.quantity = -0.0; }), false},
      {"another date", plan, with([&](DemandPlan& p) { p.date = day(2024, 1, 3); }), false},
      {"another flag", plan, with([](DemandPlan& p) { p.root_cause = true; }), false},
      {"another demand", plan, with([&](DemandPlan& p) { p.demand = d2; }), false},
      {"no demand", plan, with([](DemandPlan& p) { p.demand.reset(); }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(same_record(c.a, c.b), c.same);
    // Asked both ways round, since the answer must not depend on the order. For the plan without a
    // demand this puts the missing demand on either side.
    EXPECT_EQ(same_record(c.b, c.a), c.same);
  }
}

TEST(DemandPlanTest, PlannedQuantitySumsPlansFromNegativeZero) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> demand =
      Demand::new_with_scenario("D1", 50, day(2024, 1, 1), 0, sku, scenario);
  const double none = demand->lock()->planned_quantity();
  EXPECT_EQ(none, 0.0);
  // The comparison with 0.0 above also holds for -0.0, so the sign has to be tested separately. A
  // sum that started from +0.0 would fail here.
  EXPECT_TRUE(std::signbit(none));

  Demand::add_demand_plan(demand, 30, day(2024, 1, 2), false);
  Demand::add_demand_plan(demand, 20, day(2024, 1, 3), true);
  // 30 + 20 = 50: the plan flagged as a root cause counts like the other one.
  EXPECT_EQ(demand->lock()->planned_quantity(), 50);
}

TEST(DemandUnplanTest, PlansGoBackToTheSkuInventory) {
  const std::string scenario = test_scenario();
  struct Plan {
    double quantity;
    Date date;
  };
  struct Case {
    const char* what;
    std::vector<Plan> plans;
    // Net quantity expected per date after the plans are given back. Two plans of 30 and 20 on one
    // date make a single entry of 50. An amount of 1e-7 or 0 leaves no entry, while -5 does, so it
    // is the size of the amount that counts and not its sign.
    std::map<Date, double> expected_profile;
  };
  const std::vector<Case> cases = {
      {"two dates",
       {{30, day(2024, 1, 5)}, {20, day(2024, 1, 9)}},
       {{day(2024, 1, 5), 30}, {day(2024, 1, 9), 20}}},
      {"one date", {{30, day(2024, 1, 5)}, {20, day(2024, 1, 5)}}, {{day(2024, 1, 5), 50}}},
      {"no plans", {}, {}},
      {"within the tolerance", {{1e-7, day(2024, 1, 5)}}, {}},
      {"zero and negative", {{0, day(2024, 1, 5)}, {-5, day(2024, 1, 6)}}, {{day(2024, 1, 6), -5}}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own SKU ("P@L0", "P@L1" and so on), because stock given back in one case
    // would otherwise still be in the profile of the next.
    const Shared<SKU> sku = SKU::new_with_scenario("P@L" + std::to_string(index++), scenario);
    const Shared<Demand> demand =
        Demand::new_with_scenario(c.what, 50, day(2024, 1, 1), 0, sku, scenario);
    for (const Plan& plan : c.plans) {
      const DemandPlan added = Demand::add_demand_plan(demand, plan.quantity, plan.date, false);
      sku->lock()->demand_plans.push_back(added);
    }

    // unplan() changes the SKU's profile itself, so the test holds no guard on the SKU during the
    // call and takes one only afterwards.
    demand->lock()->unplan();

    EXPECT_TRUE(demand->lock()->demand_plans.empty());
    auto locked_sku = sku->lock();
    EXPECT_EQ(as_map(locked_sku->inventory_profile.profile()), c.expected_profile);
    // The SKU's own list keeps every plan.
    EXPECT_EQ(locked_sku->demand_plans.size(), c.plans.size());
  }
}

TEST(DemandUnplanTest, GivingBackRestoresConsumedStock) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  sku->lock()->inventory_profile.add_inventory(day(2024, 1, 1), 100);
  // Adding a plan takes nothing from stock, so the consumption is entered by hand: 100 - 30 leaves
  // 70 on 5 January. Giving back the plan of 30 brings the total to 100 again.
  sku->lock()->inventory_profile.add_inventory(day(2024, 1, 5), -30);
  const Shared<Demand> demand =
      Demand::new_with_scenario("D1", 30, day(2024, 1, 5), 0, sku, scenario);
  Demand::add_demand_plan(demand, 30, day(2024, 1, 5), false);

  demand->lock()->unplan();

  EXPECT_EQ(sku->lock()->inventory_profile.running_total(day(2024, 1, 5)), 100);
  // A second call has nothing left to give back.
  demand->lock()->unplan();
  // If the first call had left the plan in the list, this total would be 130.
  EXPECT_EQ(sku->lock()->inventory_profile.running_total(day(2024, 1, 5)), 100);
}

TEST(DemandUnplanTest, RootCauseRemovalTakesTheFirstRootCausePlanPerCall) {
  const std::string scenario = test_scenario();
  using Flags = std::vector<bool>;
  struct Case {
    const char* what;
    Flags initial;
    // The flags left after each call; the number of inner lists is also the number of calls made.
    // From {true, false, true} the first call takes the plan at index 0 and leaves {false, true},
    // the second leaves {false}, and the third finds no root cause and changes nothing.
    std::vector<Flags> after_each_call;
  };
  const std::vector<Case> cases = {
      {"false true true", {false, true, true}, {{false, true}, {false}, {false}}},
      {"true false true", {true, false, true}, {{false, true}, {false}, {false}}},
      {"no root cause", {false, false}, {{false, false}}},
      {"no plans", {}, {{}}},
      {"only root causes", {true, true}, {{true}, {}, {}}},
  };
  // All cases can share one SKU because this kind of removal gives nothing back to stock, which
  // the empty profile at the end of each case confirms.
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shared<Demand> demand =
        Demand::new_with_scenario(c.what, 10, day(2024, 1, 1), 0, sku, scenario);
    // Quantities number the plans so that the survivors' order can be checked too.
    for (size_t i = 0; i < c.initial.size(); ++i) {
      Demand::add_demand_plan(demand, static_cast<double>(i), day(2024, 1, 2), c.initial[i]);
    }
    std::vector<double> expected_quantities;
    for (size_t i = 0; i < c.initial.size(); ++i) expected_quantities.push_back(i);
    for (const Flags& expected : c.after_each_call) {
      demand->lock()->unplan_demand_plan_with_rc();
      EXPECT_EQ(root_causes_of(demand), expected);
    }
    EXPECT_TRUE(sku->lock()->inventory_profile.profile().empty());
  }

  // The plans that stay keep their order.
  const Shared<Demand> demand =
      Demand::new_with_scenario("order", 10, day(2024, 1, 1), 0, sku, scenario);
  const double quantities[] = {1, 2, 3, 4};
  const bool flags[] = {false, true, false, true};
  for (int i = 0; i < 4; ++i)
    Demand::add_demand_plan(demand, quantities[i], day(2024, 1, 2), flags[i]);
  // Takes out the plan of 2, the first one flagged, and leaves 1, 3, 4. Filling the gap with the
  // last plan would give 1, 4, 3 instead.
  demand->lock()->unplan_demand_plan_with_rc();
  EXPECT_EQ(quantities_of(demand), (std::vector<double>{1, 3, 4}));
}

// ---------------------------------------------------------------------------------------------
// The plan table

TEST(DemandPrintTest, HeadingHasTheTitlesInFixedWidths) {
  // Column widths are 20, 20, 20, 15, 20 and 15, so the heading has 110 characters, trailing
  // blanks included. demand_plan_heading() returns it without a line end; the printing function
  // adds that. The rows tested below use the same widths.
  const std::string expected =
      "Demand ID           SKU                 Request Date        "
      "Request Qty    Satisfied Date      Planned Qty    ";
  EXPECT_EQ(demand_plan_heading(), expected);
  testing::internal::CaptureStdout();
  print_demand_plan_heading();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected + "\n");
}

TEST(DemandPrintTest, RowsArePaddedAndLongValuesShiftTheLine) {
  const std::string scenario = test_scenario();
  struct Case {
    const char* what;
    std::string id;
    std::string sku_name;
    double quantity;
    double plan_quantity;
    // The row without its line end, which the loop adds.
    std::string expected;
  };
  // Exactly 20 characters, so the SKU name follows with no blank between. The next id has 25 and
  // pushes the rest of its line five places to the right. Nothing is cut off: likewise 1e15 prints
  // as 19 characters in a column of 15.
  const std::string id_20 = "D234567890123456789X";
  const std::string id_25 = "Demand-with-a-very-long-1";
  const std::vector<Case> cases = {
      {"plain", "D1", "P@L", 125, 30,
       col("D1", 20) + col("P@L", 20) + col("2024-03-01", 20) + col("125.00", 15) +
           col("2024-03-05", 20) + col("30.00", 15)},
      {"id of exactly the width", id_20, "P@L", 125, 30,
       id_20 + col("P@L", 20) + col("2024-03-01", 20) + col("125.00", 15) + col("2024-03-05", 20) +
           col("30.00", 15)},
      {"id longer than the width", id_25, "P@L", 125, 30,
       id_25 + col("P@L", 20) + col("2024-03-01", 20) + col("125.00", 15) + col("2024-03-05", 20) +
           col("30.00", 15)},
      {"empty id", "", "P@L", 1, 1,
       col("", 20) + col("P@L", 20) + col("2024-03-01", 20) + col("1.00", 15) +
           col("2024-03-05", 20) + col("1.00", 15)},
      // Padded by characters: "ö" takes two bytes but one column.
      {"multi-byte SKU name", "D1", "Stahl@Köln", 1, 1,
       col("D1", 20) + "Stahl@Köln" + std::string(10, ' ') + col("2024-03-01", 20) +
           col("1.00", 15) + col("2024-03-05", 20) + col("1.00", 15)},
      {"rounded quantities", "D1", "P@L", 1234.5678, 0.004,
       col("D1", 20) + col("P@L", 20) + col("2024-03-01", 20) + col("1234.57", 15) +
           col("2024-03-05", 20) + col("0.00", 15)},
      {"negative quantities", "D1", "P@L", -3, -0.5,
       col("D1", 20) + col("P@L", 20) + col("2024-03-01", 20) + col("-3.00", 15) +
           col("2024-03-05", 20) + col("-0.50", 15)},
      {"quantity wider than its column", "D1", "P@L", 1e15, 2.999,
       col("D1", 20) + col("P@L", 20) + col("2024-03-01", 20) + "1000000000000000.00" +
           col("2024-03-05", 20) + col("3.00", 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Most cases reuse the id "D1". In one common scenario the second creation would return the
    // demand of the first case, with its quantity of 125 and its plan.
    const std::string case_scenario = scenario + "." + c.what;
    const Shared<SKU> sku = SKU::new_with_scenario(c.sku_name, case_scenario);
    const Shared<Demand> demand =
        Demand::new_with_scenario(c.id, c.quantity, day(2024, 3, 1), 0, sku, case_scenario);
    Demand::add_demand_plan(demand, c.plan_quantity, day(2024, 3, 5), false);
    EXPECT_EQ(printed_rows(demand), c.expected + "\n");
  }
}

TEST(DemandPrintTest, OneRowPerPlanInListOrderAndNoneWithoutPlans) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> demand =
      Demand::new_with_scenario("D1", 50, day(2024, 3, 1), 0, sku, scenario);
  // Without plans nothing is printed at all, neither a heading nor an empty line.
  EXPECT_EQ(printed_rows(demand), "");

  Demand::add_demand_plan(demand, 30, day(2024, 3, 9), false);
  Demand::add_demand_plan(demand, 20, day(2024, 3, 2), true);
  // Each row repeats the demand's own columns. 50.00 is the full requested quantity in both rows,
  // not what the first plan left open.
  const std::string prefix =
      col("D1", 20) + col("P@L", 20) + col("2024-03-01", 20) + col("50.00", 15);
  // The plan of 9 March was added first and stays ahead of the one of 2 March: rows follow the
  // list, not the date.
  EXPECT_EQ(printed_rows(demand), prefix + col("2024-03-09", 20) + col("30.00", 15) + "\n" +
                                      prefix + col("2024-03-02", 20) + col("20.00", 15) + "\n");
}

// ---------------------------------------------------------------------------------------------
// The resampled quantity

TEST(DemandResampleTest, DrawsAreRoundedHalfAwayFromZero) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  // Each distribution can draw only one value, so the rounding is seen exactly.
  struct Case {
    const char* what;
    // A normal distribution with deviation 0 yields its mean. A uniform one includes its minimum
    // and excludes its maximum, so with the next larger double as maximum only the minimum is
    // left. For -2.5 that neighbour lies towards 0, hence the 0.0 given to std::nextafter.
    DistributionType distribution;
    // The value the property holds after the draw. For the normal distribution around -3 this is
    // already 0, while the uniform draw of -2.5 stays negative and rounds to -3.
    double drawn;
    // The halves tell the rounding rules apart: 2.5 gives 3 and 0.5 gives 1, where rounding halves
    // to the even number would give 2 and 0.
    double expected_quantity;
  };
  const std::vector<Case> cases = {
      {"whole normal", Normal{10.0, 0.0}, 10.0, 10.0},
      {"half up", Normal{2.5, 0.0}, 2.5, 3.0},
      {"half up from an even number", Normal{0.5, 0.0}, 0.5, 1.0},
      {"below half", Normal{2.4999, 0.0}, 2.4999, 2.0},
      {"normal below zero becomes zero", Normal{-3.0, 0.0}, 0.0, 0.0},
      {"uniform half", Uniform{2.5, std::nextafter(2.5, 3.0)}, 2.5, 3.0},
      {"negative half goes away from zero", Uniform{-2.5, std::nextafter(-2.5, 0.0)}, -2.5, -3.0},
      {"negative half from an even number", Uniform{-0.5, std::nextafter(-0.5, 0.0)}, -0.5, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shared<Demand> demand =
        Demand::new_with_scenario(c.what, 77, day(2024, 1, 1), 0, sku, scenario);
    auto locked = demand->lock();
    // Starts with no drawn value, so the one checked below must come from this call.
    locked->distribution = DemandDistribution{StochasticProperty{c.distribution, std::nullopt}};
    const Result<double> result = locked->resample_quantity();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), c.expected_quantity);
    EXPECT_EQ(locked->quantity, c.expected_quantity);
    // The property keeps the draw itself, not the rounded quantity.
    EXPECT_EQ(locked->distribution->quantity->value, std::optional<double>(c.drawn));
    // The draw took place although this flag was false, and it did not switch the flag on.
    // resample_quantity() goes by the distribution alone.
    EXPECT_FALSE(locked->distribution_enabled);
  }
}

TEST(DemandResampleTest, WideRangesGiveWholeNumbersInRange) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const Shared<Demand> demand =
      Demand::new_with_scenario("D1", 77, day(2024, 1, 1), 0, sku, scenario);
  auto locked = demand->lock();
  // A range wholly below zero, so a limit at zero would show: uniform draws may be negative.
  locked->distribution = DemandDistribution{StochasticProperty{Uniform{-10, -5}, std::nullopt}};
  for (int i = 0; i < 200; ++i) {
    const Result<double> result = locked->resample_quantity();
    ASSERT_TRUE(result.ok());
    // Each call overwrites this value, so it is read before the next draw.
    const double drawn = *locked->distribution->quantity->value;
    EXPECT_GE(drawn, -10);
    // -5 itself is never drawn, but the quantity can still become -5, for example when -5.2 is
    // rounded.
    EXPECT_LT(drawn, -5);
    EXPECT_EQ(locked->quantity, std::round(drawn));
    EXPECT_EQ(result.value(), locked->quantity);
  }
}

TEST(DemandResampleTest, NothingToDrawOrAFailedDrawKeepsTheQuantity) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario);
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    // Rows with faulty parameters carry 41.0 as an earlier draw, so that a failed call that
    // overwrote or cleared it would be noticed. Equal limits, as in Uniform{5, 5}, are refused
    // just like reversed ones.
    std::optional<DemandDistribution> distribution;
    std::string expected_error;  // "" for no draw at all
  };
  const std::vector<Case> cases = {
      {"no distribution", std::nullopt, ""},
      {"distribution without a quantity", DemandDistribution{}, ""},
      {"empty uniform range", DemandDistribution{StochasticProperty{Uniform{5, 5}, 41.0}},
       "Minimum value must be less than maximum value"},
      {"reversed uniform range", DemandDistribution{StochasticProperty{Uniform{7, 5}, 41.0}},
       "Minimum value must be less than maximum value"},
      {"negative deviation", DemandDistribution{StochasticProperty{Normal{100, -1}, 41.0}},
       "Standard deviation must be non-negative"},
      {"infinite deviation", DemandDistribution{StochasticProperty{Normal{100, kInf}, 41.0}},
       "Failed to create normal distribution: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shared<Demand> demand =
        Demand::new_with_scenario(c.what, 12.5, day(2024, 1, 1), 0, sku, scenario);
    auto locked = demand->lock();
    locked->distribution = c.distribution;
    const Result<double> result = locked->resample_quantity();
    // Holds for success and failure alike. 12.5 is not a whole number, so rounding the quantity
    // without a draw would show up as 13.
    EXPECT_EQ(locked->quantity, 12.5);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(result.ok());
      // With nothing to draw the call succeeds and returns the quantity the demand already has.
      EXPECT_EQ(result.value(), 12.5);
    } else {
      ASSERT_FALSE(result.ok());
      // Only the beginning is compared, because the message about the infinite deviation goes on
      // after the colon with text that the test leaves open.
      EXPECT_EQ(result.error().substr(0, c.expected_error.size()), c.expected_error);
      // The earlier draw stays in the property.
      EXPECT_EQ(locked->distribution->quantity->value, std::optional<double>(41.0));
    }
  }
}

}  // namespace
}  // namespace supply
