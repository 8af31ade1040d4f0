// Scenarios: get-or-create with a parent copy, the copy on the task pool with its printed lines,
// deletion, and the memory report.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/memory.h"
#include "models/alternate_operation.h"
#include "models/demand.h"
#include "models/location.h"
#include "models/multi_step_process.h"
#include "models/product.h"
#include "models/scenario.h"
#include "models/simultaneous_flow.h"
#include "models/sku_lots.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using planning_test::capture_stdout;
using planning_test::consume;
using planning_test::jan;
using planning_test::make_load;
using planning_test::produce;
using planning_test::profile_of;

// A scenario id of this test's own, with a suffix to tell several apart.
std::string id_of(std::string_view suffix) {
  // The same suffix must give the same id within one test: several tests call this again instead
  // of keeping the first result.
  return planning_test::test_scenario("scenario") + "." + std::string(suffix);
}

// Splits at line feeds and drops them. A final line feed adds no empty last line, so "a\nb\n"
// gives two lines, while an empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Without a further line feed, substr has already taken the rest of the text. The loop must
    // stop here, because npos + 1 wraps to 0 and would start the text over without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Compares whole lines, so a count such as "Number of SKUs to clone: 1" is not satisfied by a line
// ending in 10.
bool has_line(const std::string& output, const std::string& line) {
  const auto lines = lines_of(output);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// For lines whose tail changes from run to run, such as timings and memory figures, and for
// showing that no line of a kind was printed.
bool has_line_starting(const std::string& output, const std::string& prefix) {
  for (const auto& line : lines_of(output)) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

size_t count_lines(const std::string& output, const std::string& line) {
  const auto lines = lines_of(output);
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Runs the copy with the target's record locked, as clone_scenario_from takes the locked record
// and not the handle. The lock ends with the lambda, so callers may lock the target again at once.
// The printed text is handed over for a refused copy too, which lets a test check that nothing was
// printed.
Result<void> copy_into(const Shared<Scenario>& target, std::string_view source,
                       std::string* output = nullptr) {
  Result<void> result;
  const std::string printed = capture_stdout([&] {
    auto locked = target->lock();
    result = Scenario::clone_scenario_from(*locked, source);
  });
  if (output) *output = printed;
  return result;
}

// Captures the output because a registered parent makes new_scenario run a copy, which prints its
// progress. For an id that is already registered the handle returned is the existing record's.
Shared<Scenario> quiet_new(std::string_view id, std::optional<std::string> parent,
                           std::string_view description = "") {
  Shared<Scenario> made;
  capture_stdout([&] { made = Scenario::new_scenario(id, std::move(parent), description); });
  return made;
}

// Holds the record's lock for the whole deletion, since delete_scenario takes the locked record.
// It sets up no capture of its own, so threads can call it while one capture covers them all.
void delete_quietly(const Shared<Scenario>& scenario) {
  auto locked = scenario->lock();
  Scenario::delete_scenario(*locked);
}

// The guard is a temporary that lasts to the end of the return statement, so the size is read
// under the lock and the operation is free again when the caller gets it.
size_t plan_count(const Shared<Operation>& operation) {
  return operation->lock()->operation_plans.size();
}

size_t demand_plan_count(const Shared<Demand>& demand) {
  return demand->lock()->demand_plans.size();
}

// Scans the scenario's demands and gives the first with this id, or null. Each demand is locked
// only for its own comparison, so none is held when the handle is returned.
Shared<Demand> demand_in(std::string_view id, const std::string& scenario_id) {
  for (const auto& demand : Demand::get_all_demands_with_scenario(scenario_id)) {
    if (demand->lock()->id == id) return demand;
  }
  return nullptr;
}

bool listed(const std::string& id) {
  const auto lines = Scenario::get_all_scenarios();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    // The comma after the id ends the match: without it, looking for an id ending in "t1" would
    // also accept one ending in "t10".
    return line.starts_with("Scenario Id: " + id + ", ");
  });
}

// ---- creation ----

TEST(ScenarioCreationTest, RegisteredIdIsReturnedUnchanged) {
  const std::string id = id_of("x");
  const Shared<Scenario> first = quiet_new(id, std::nullopt, "first");
  const std::string parent = id_of("parent");
  quiet_new(parent, std::nullopt);
  // Gives the parent something to copy. If the second new_scenario call did run a copy, the SKU
  // would turn up under the first id and the copy's lines in the output.
  SKU::create_with_scenario("P", "L", parent);
  Shared<Scenario> again;
  const std::string output =
      capture_stdout([&] { again = Scenario::new_scenario(id, parent, "second"); });
  EXPECT_EQ(again, first);
  EXPECT_EQ(output, "");
  auto scenario = again->lock();
  // The second call's description and parent are both dropped; the record keeps what the first
  // call gave it.
  EXPECT_EQ(scenario->description, "first");
  EXPECT_EQ(scenario->parent_id, std::nullopt);
  EXPECT_EQ(scenario->state, ScenarioState::Draft);
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(id).empty());
}

// The two parent fields mean different things: parent_id records what the caller asked for, even
// if no such scenario is registered, while cloned_from is set only once a copy has been made.
TEST(ScenarioCreationTest, MissingParentGivesAnEmptyDraftNamingIt) {
  const std::string id = id_of("x");
  const std::string parent = id_of("never_registered");
  Shared<Scenario> made;
  const std::string output =
      capture_stdout([&] { made = Scenario::new_scenario(id, parent, "no parent"); });
  EXPECT_EQ(output, "");
  {
    auto scenario = made->lock();
    EXPECT_EQ(scenario->state, ScenarioState::Draft);
    EXPECT_EQ(scenario->parent_id, parent);
    EXPECT_EQ(scenario->cloned_from, std::nullopt);
  }
  const auto lines = Scenario::get_all_scenarios();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Scenario Id: " + id + ", Parent Scenario Id: " + parent),
            lines.end());
}

TEST(ScenarioCreationTest, RegisteredParentIsCopiedBeforeReturning) {
  const std::string parent = id_of("parent");
  quiet_new(parent, std::nullopt);
  SKU::new_with_scenario("A@L", parent);
  const std::string child = id_of("child");
  std::string output;
  Shared<Scenario> made;
  output = capture_stdout([&] { made = Scenario::new_scenario(child, parent, "d"); });
  EXPECT_TRUE(has_line(output, "Reached here Scenario exists: " + child));
  // The SKU can be found as soon as new_scenario returns, so a caller never has to wait for the
  // copy's tasks.
  EXPECT_NE(SKU::fetch_with_scenario("A@L", child), nullptr);
  EXPECT_EQ(made->lock()->cloned_from, parent);
}

// ---- the copy's lines ----

TEST(ScenarioCopyTest, BatchesFollowTheObjectCount) {
  struct Case {
    size_t skus;
    size_t batches;
  };
  // With 1, 2 and 5 SKUs each has a batch to itself. Beyond that these counts fit a batch size of
  // the square root rounded down, with the last batch taking the rest: 7 SKUs go as 2+2+2+1, four
  // batches, and 10 go as 3+3+3+1, also four.
  const Case cases[] = {{1, 1}, {2, 2}, {5, 5}, {6, 3}, {7, 4}, {9, 3}, {10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skus);
    // Each case has its own source and target, so SKUs left by an earlier case cannot add to the
    // counts of a later one.
    const std::string source = id_of("source" + std::to_string(c.skus));
    for (size_t i = 0; i < c.skus; ++i) {
      const std::string number = std::to_string(i);
      SKU::new_with_scenario("P" + number + "@L", source);
    }
    const std::string target = id_of("target" + std::to_string(c.skus));
    const Shared<Scenario> scenario = quiet_new(target, std::nullopt);
    std::string output;
    ASSERT_TRUE(copy_into(scenario, source, &output).ok());
    EXPECT_TRUE(has_line(output, "Number of SKUs to clone: " + std::to_string(c.skus)));
    EXPECT_TRUE(has_line(output, "Finished cloning " + std::to_string(c.skus) + " SKUs in " +
                                     std::to_string(c.batches) + " batches"));
    EXPECT_EQ(SKU::get_all_skus_with_scenario(target).size(), c.skus);
  }
}

// One SKU and nothing else, so the other kinds run with a count of zero. They still print that
// count, but no closing line, as there are no batches to report.
TEST(ScenarioCopyTest, EmptyKindsPrintTheirCountOnly) {
  const std::string source = id_of("source");
  SKU::new_with_scenario("A@L", source);
  const Shared<Scenario> target = quiet_new(id_of("target"), std::nullopt);
  std::string output;
  ASSERT_TRUE(copy_into(target, source, &output).ok());
  const std::string t = id_of("target");
  const std::vector<std::string> expected_in_order = {
      "Reached here Scenario exists: " + t,
      "Reached here Cloned SKU and Resources into scenario: " + t,
      "Reached here Cloned Operations and Demands into scenario: " + t,
      "Reached here Cloned Operation Plans and Generated Top Producing Operations for scenario: " +
          t,
  };
  const auto lines = lines_of(output);
  auto at = lines.begin();
  for (const auto& line : expected_in_order) {
    // Each search starts where the last one matched, which checks the order as well as the
    // presence. Once a line is missing, the position stays at the end and the lines after it are
    // reported too.
    at = std::find(at, lines.end(), line);
    EXPECT_NE(at, lines.end()) << line;
  }
  for (const char* line :
       {"Number of Resources to clone: 0", "Number of Operations to clone: 0",
        "Number of Demands to clone: 0", "Number of Operations to clone plans from: 0"}) {
    EXPECT_TRUE(has_line(output, line)) << line;
  }
  EXPECT_FALSE(has_line_starting(output, "Finished cloning 0"));
  EXPECT_FALSE(has_line_starting(output, "Finished cloning operation plans"));
  // The figures in these lines differ on each run, so only the fixed beginnings are compared.
  for (const std::string& prefix : std::vector<std::string>{
           "Time taken to clone SKU And Resources in parallel: ",
           "Time taken to clone Operations and Demands in parallel: ",
           "Time taken to clone Operation Plans and Generate Top Producing Operations: ",
           "Total time taken to clone scenario: " + t + " is ", "Total memory before cloning: \"",
           "Total memory after cloning: \""}) {
    EXPECT_TRUE(has_line_starting(output, prefix)) << prefix;
  }
  // The memory text is printed quoted: its line feeds are escaped onto the one line.
  for (const auto& line : lines) {
    // The escaping is checked only on a report that begins with VmSize; an empty report has no
    // line feeds to escape.
    if (line.starts_with("Total memory before cloning: \"VmSize:")) {
      EXPECT_NE(line.find("\\n"), std::string::npos);
      EXPECT_TRUE(line.ends_with("\""));
    }
  }
}

// ---- what a copy carries ----

struct Network {
  // Strong handles to the source's own objects, for comparing with the copy afterwards. They also
  // keep the objects alive after a deletion, so a test about lifetimes must let its Network go
  // first.
  Shared<SKU> part;
  Shared<SKU> product;
  Shared<Resource> line;
  Shared<Operation> make;
  Shared<Demand> order;
};

// A small network in `source`: a part on hand, an operation making the product from it on a
// line with a plan booked, and a demand for the product with a plan.
Network build_network(const std::string& source) {
  Network n;
  n.part = SKU::create_with_scenario("PART", "L", source);
  n.product = SKU::create_with_scenario("PROD", "L", source);
  SKU::add_on_hand(n.part, jan(1), 50.0);
  SKU::add_on_hand(n.part, jan(3), 5.0);
  n.line = Resource::from_name_with_scenario("LINE", source);
  {
    // Guards get a block of their own here and below, so that each object is unlocked again before
    // its handle is passed to another call.
    auto line = n.line->lock();
    line->set_capacity_with_line_utilization(jan(1), 100.0, 0.8);
    line->set_capacity(jan(10), 40.0);
    // Set away from a new resource's value of true, so a copy that carried the flag would be
    // noticed.
    line->is_constrained = false;
  }
  n.make = Operation::new_with_scenario(
      "MAKE", 2, 5, 1, MaterialFlowVariant::make_single(produce(1.0, n.product)),
      MaterialFlowVariant::make_single(consume(2.0, n.part)),
      ResourceFlowVariant::make_single(make_load(1.5, n.line)), source);
  {
    auto make = n.make->lock();
    // The category and the period also differ from a new operation's values, to show that the copy
    // leaves them behind.
    make->category = OperationCategory::Manufacturing;
    make->add_period(jan(1), jan(20), 1);
    // Books the plan as well as recording it. At 1.5 of LINE for each unit, 10 units take 15 from
    // the bucket of January 1, leaving 85 of 100; the 0.8 utilization does not enter into that
    // figure.
    make->create_operation_plan_and_play(jan(2), jan(4), 10.0, true);
  }
  SKU::add_producing_operation(n.product, n.make);
  {
    auto product = n.product->lock();
    // Neither value is a new SKU's, so the copy's 0 and false prove that these fields were not
    // carried over.
    product->level = 2;
    product->most_upstream = true;
  }
  n.order = Demand::new_with_scenario("ORDER", 8.0, jan(6), 3, n.product, source);
  // A new demand has priority 1, so 7 shows whether the copy takes the priority along.
  n.order->lock()->priority = 7;
  // The two plans add up to the 8 requested and differ in quantity, date and flag, so a swapped or
  // mixed-up entry would show.
  Demand::add_demand_plan(n.order, 6.0, jan(6), false);
  Demand::add_demand_plan(n.order, 2.0, jan(7), true);
  MultiStepProcess::new_with_scenario("MSP", 1, 1, source);
  return n;
}

// The copied SKU is a new object under the target's id with the source's inventory profile and
// on-hand receipts. Its links to product and location stay null, and planning fields start as on
// any new SKU.
TEST(ScenarioCopyTest, SkusCarryStockAndReceiptsOnly) {
  const std::string source = id_of("source");
  const Network n = build_network(source);
  const std::string t = id_of("target");
  ASSERT_TRUE(copy_into(quiet_new(t, std::nullopt), source).ok());

  const Shared<SKU> part = SKU::fetch_with_scenario("PART@L", t);
  const Shared<SKU> product = SKU::fetch_with_scenario("PROD@L", t);
  ASSERT_NE(part, nullptr);
  ASSERT_NE(product, nullptr);
  EXPECT_NE(part, n.part);
  // The whole profile, the booked plan's effect included, and the stock is not counted twice.
  EXPECT_EQ(profile_of(part), profile_of(n.part));
  EXPECT_EQ(profile_of(product), profile_of(n.product));
  {
    auto copied = part->lock();
    EXPECT_EQ(copied->scenario_id, t);
    // Products and locations are not copied, so the new SKU links to neither.
    EXPECT_EQ(copied->product, nullptr);
    EXPECT_EQ(copied->location, nullptr);
    EXPECT_EQ(Product::fetch_with_scenario("PART", t), nullptr);
    EXPECT_EQ(Location::fetch_with_scenario("L", t), nullptr);
    EXPECT_TRUE(MultiStepProcess::get_all_multi_step_processes_with_scenario(t).empty());
    ASSERT_TRUE(copied->on_hand_flows.has_value());
    const auto& on_hand = *copied->on_hand_flows;
    {
      auto flow = on_hand.produce_flow->lock();
      EXPECT_FALSE(flow->is_consume_flow);
      EXPECT_EQ(flow->quantity_per, 1.0);
      // There are two kinds of lock() in these tests: on a weak link such as sku it yields a
      // strong handle, or null if the object is gone; on a strong handle it takes the object's
      // guard. The link must lead to the copied SKU, not back to the source's.
      EXPECT_EQ(flow->sku.lock(), part);
    }
    ASSERT_EQ(on_hand.in_flows.size(), 2u);
    const std::pair<Date, double> receipts[] = {{jan(1), 50.0}, {jan(3), 5.0}};
    for (size_t i = 0; i < 2; ++i) {
      const FlowPlan& receipt = on_hand.in_flows[i];
      EXPECT_EQ(receipt.date, receipts[i].first);
      EXPECT_EQ(receipt.quantity, receipts[i].second);
      // Both receipts name the one on-hand flow of the copied SKU, not a flow each and not the
      // source's flow.
      EXPECT_EQ(receipt.flow, on_hand.produce_flow);
    }
  }
  // Fields the copy leaves at a new SKU's values.
  auto made = product->lock();
  EXPECT_EQ(made->level, 0);
  EXPECT_FALSE(made->most_upstream);
  EXPECT_TRUE(made->demand_plans.empty());
  // PROD never had a receipt in the source, so the copy must not invent an empty on-hand record
  // for it.
  EXPECT_FALSE(made->on_hand_flows.has_value());
}

TEST(ScenarioCopyTest, ResourceBucketsTakeTheSourcesAvailableCapacity) {
  const std::string source = id_of("source");
  const Network n = build_network(source);
  const std::string t = id_of("target");
  const Shared<Scenario> target = quiet_new(t, std::nullopt);
  // A bucket the target had at the same date is replaced; one at another date stays.
  const Shared<Resource> existing = Resource::from_name_with_scenario("LINE", t);
  {
    // January 1 clashes with a source bucket and January 5 does not, which covers both ways a
    // bucket can fare when the copy merges by date.
    auto line = existing->lock();
    line->set_capacity(jan(1), 999.0);
    line->set_capacity(jan(5), 77.0);
  }
  ASSERT_TRUE(copy_into(target, source).ok());
  // A resource the target already has under that name is filled in and kept as the same object, so
  // handles taken before the copy stay good.
  EXPECT_EQ(Resource::fetch_with_scenario("LINE", t), existing);
  struct Row {
    Date date;
    double available;
    double original;
    double utilization;
  };
  // The booked plan took 15 from the first bucket: the copy starts from 85 as its original.
  const Row expected[] = {
      {jan(1), 85.0, 85.0, 0.8}, {jan(5), 77.0, 77.0, 1.0}, {jan(10), 40.0, 40.0, 1.0}};
  auto line = existing->lock();
  // Three buckets: January 1 and 10 from the source and January 5 from the target. A copy that
  // cleared the target first would leave two.
  ASSERT_EQ(line->capacities.size(), std::size(expected));
  for (const Row& row : expected) {
    SCOPED_TRACE(row.date.to_string());
    const auto& bucket = line->capacities.at(row.date);
    EXPECT_EQ(bucket.available_capacity, row.available);
    EXPECT_EQ(bucket.original_capacity, row.original);
    // The 0.8 comes over with the bucket of January 1 and ends there: on January 5 the target's
    // own bucket puts 1.0 in force.
    EXPECT_EQ(line->line_utilization_in_force(row.date), row.utilization);
  }
  // Not copied: the target's resource keeps its own flag.
  EXPECT_TRUE(line->is_constrained);
  // The source still has its original 100; only the copy takes 85 as both its available and its
  // original capacity.
  EXPECT_EQ(n.line->lock()->capacities.at(jan(1)).original_capacity, 100.0);
}

// Lot sizes, lead time and flow quantities are carried over, but every flow must point to the
// target's SKU or resource of the same name. A link left on the source's object would make
// planning in one scenario change the other.
TEST(ScenarioCopyTest, OperationsAreRebuiltAgainstTheTarget) {
  const std::string source = id_of("source");
  const Network n = build_network(source);
  const std::string t = id_of("target");
  ASSERT_TRUE(copy_into(quiet_new(t, std::nullopt), source).ok());
  const Shared<Operation> make = Operation::fetch_with_scenario("MAKE", t);
  ASSERT_NE(make, nullptr);
  const Shared<SKU> part = SKU::fetch_with_scenario("PART@L", t);
  const Shared<SKU> product = SKU::fetch_with_scenario("PROD@L", t);
  const Shared<Resource> line = Resource::fetch_with_scenario("LINE", t);
  {
    auto op = make->lock();
    EXPECT_EQ(op->lead_time, 2);
    EXPECT_EQ(op->min_lot, 5);
    EXPECT_EQ(op->increment, 1);
    EXPECT_EQ(op->scenario_id, t);
    // Not copied: these are a new operation's.
    EXPECT_EQ(op->category, OperationCategory::Unspecified);
    EXPECT_TRUE(op->effective_periods.empty());
    const Shared<Flow> out = op->produce_flow.single();
    const Shared<Flow> in = op->consume_flow.single();
    const Shared<ResourceFlow> load = op->resource_flow.single();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(out->lock()->sku.lock(), product);
    EXPECT_EQ(in->lock()->sku.lock(), part);
    EXPECT_TRUE(in->lock()->is_consume_flow);
    EXPECT_EQ(in->lock()->quantity_per, 2.0);
    EXPECT_EQ(load->lock()->resource, line);
    EXPECT_EQ(load->lock()->quantity_per, 1.5);
  }
  auto made = product->lock();
  // The copy also enters the operation as its product's producer. With a single producer the top
  // producing operation is that operation itself, read with basic(); with two or more it is a
  // group, read with alternate().
  ASSERT_EQ(made->producing_operations.size(), 1u);
  EXPECT_EQ(made->producing_operations.front(), make);
  EXPECT_EQ(made->top_producing_operation.basic(), make);
  // The source's operation is untouched.
  EXPECT_EQ(n.make->lock()->category, OperationCategory::Manufacturing);
}

TEST(ScenarioCopyTest, GroupsAreRebuiltMemberByMember) {
  const std::string source = id_of("source");
  const Shared<SKU> a = SKU::new_with_scenario("A@L", source);
  const Shared<SKU> b = SKU::new_with_scenario("B@L", source);
  const Shared<SKU> c = SKU::new_with_scenario("C@L", source);
  const Shared<Resource> r1 = Resource::from_name_with_scenario("R1", source);
  const Shared<Resource> r2 = Resource::from_name_with_scenario("R2", source);
  // The resource group is put together by hand, its flows assigned under its lock before the
  // handle is wrapped in a variant. The quantities 1.0 and 3.0 differ so that the order of members
  // can be checked.
  auto loads = make_shared_locked<SimultaneousResourceFlow>();
  loads->lock()->flows = {make_load(1.0, r1), make_load(3.0, r2)};
  Operation::new_with_scenario("CO", 1, 1, 1,
                               MaterialFlowVariant::make_simultaneous(
                                   SimultaneousFlow::create({produce(1.0, a), produce(0.5, b)})),
                               MaterialFlowVariant::make_single(consume(1.0, c)),
                               ResourceFlowVariant::make_simultaneous(loads), source);
  const std::string t = id_of("target");
  std::string output;
  ASSERT_TRUE(copy_into(quiet_new(t, std::nullopt), source, &output).ok());
  // The operation has one produce flow variant, a group of two, and so the warning comes once for
  // the operation and not once for each member.
  EXPECT_EQ(count_lines(output, "Warning: Produce flow is not a single flow"), 1u);
  Shared<SimultaneousFlow> group;
  std::vector<Shared<ResourceFlow>> copied_loads;
  {
    // Released before the lookups below: registries are locked before the objects they hold.
    auto op = Operation::fetch_with_scenario("CO", t)->lock();
    group = op->produce_flow.simultaneous();
    copied_loads = op->resource_flow.flows();
  }
  ASSERT_NE(group, nullptr);
  // Copies the list of member handles out, so the group is not locked while the members are locked
  // and the registries searched.
  const auto members = group->lock()->flows;
  ASSERT_EQ(members.size(), 2u);
  // Members keep their order: A is still first, and the 0.5 still belongs to B.
  EXPECT_EQ(members[0]->lock()->sku.lock(), SKU::fetch_with_scenario("A@L", t));
  EXPECT_EQ(members[1]->lock()->sku.lock(), SKU::fetch_with_scenario("B@L", t));
  EXPECT_EQ(members[1]->lock()->quantity_per, 0.5);
  ASSERT_EQ(copied_loads.size(), 2u);
  EXPECT_EQ(copied_loads[0]->lock()->resource, Resource::fetch_with_scenario("R1", t));
  EXPECT_EQ(copied_loads[1]->lock()->resource, Resource::fetch_with_scenario("R2", t));
  EXPECT_EQ(copied_loads[1]->lock()->quantity_per, 3.0);
  // A co-product group makes the operation no SKU's producer.
  EXPECT_TRUE(SKU::fetch_with_scenario("A@L", t)->lock()->producing_operations.empty());
}

// Each plan becomes a new object with its own id, attached to the target's operation, with the
// same dates, quantity and flows. Stock and capacity must not move again, since the copied SKUs
// and resources already include what the source's plans took.
TEST(ScenarioCopyTest, PlansAreMadeAgainWithoutBooking) {
  const std::string source = id_of("source");
  const Network n = build_network(source);
  const std::string t = id_of("target");
  std::string output;
  ASSERT_TRUE(copy_into(quiet_new(t, std::nullopt), source, &output).ok());
  EXPECT_TRUE(has_line(output, "Finished cloning operation plans for 1 operations in 1 batches"));
  const Shared<Operation> make = Operation::fetch_with_scenario("MAKE", t);
  ASSERT_EQ(plan_count(make), 1u);
  const Shared<OperationPlan> original = n.make->lock()->operation_plans.front();
  const Shared<OperationPlan> copy = make->lock()->operation_plans.front();
  // Compares plain views of both plans, because the handles inside them lead to objects of
  // different scenarios and could not be equal.
  const auto was = planning_test::view_of(original);
  const auto now = planning_test::view_of(copy);
  EXPECT_EQ(now.start, was.start);
  EXPECT_EQ(now.end, was.end);
  EXPECT_EQ(now.quantity, was.quantity);
  EXPECT_EQ(now.in_flows, was.in_flows);
  EXPECT_EQ(now.out_flows, was.out_flows);
  EXPECT_EQ(now.loads, was.loads);
  EXPECT_NE(copy->lock()->id, original->lock()->id);
  EXPECT_EQ(copy->lock()->operation.lock(), make);
  // Booking again would have moved the profiles and the bucket a second time.
  EXPECT_EQ(profile_of(SKU::fetch_with_scenario("PART@L", t)), profile_of(n.part));
  // The bucket was copied at 85. Booking the plan's 10 × 1.5 once more would leave 70.
  EXPECT_EQ(
      Resource::fetch_with_scenario("LINE", t)->lock()->capacities.at(jan(1)).available_capacity,
      85.0);
}

TEST(ScenarioCopyTest, DemandsComeWithTheirPlans) {
  const std::string source = id_of("source");
  const Network n = build_network(source);
  const std::string t = id_of("target");
  ASSERT_TRUE(copy_into(quiet_new(t, std::nullopt), source).ok());
  const Shared<Demand> order = demand_in("ORDER", t);
  ASSERT_NE(order, nullptr);
  EXPECT_NE(order, n.order);
  std::vector<std::tuple<double, Date, bool>> plans;
  {
    auto demand = order->lock();
    EXPECT_EQ(demand->quantity, 8.0);
    EXPECT_EQ(demand->request_date, jan(6));
    EXPECT_EQ(demand->max_lateness, 3);
    // The demand is tied to the target's SKU of the same name, while the priority falls back to 1
    // although the source has 7.
    EXPECT_EQ(demand->sku, SKU::fetch_with_scenario("PROD@L", t));
    EXPECT_EQ(demand->priority, 1);
    for (const OwnDemandPlan& plan : demand->demand_plans) {
      plans.emplace_back(plan.quantity, plan.date, plan.root_cause);
    }
  }
  // Called after the guard above is released, as it is given the handle. Each plan it returns must
  // name the copied demand as its owner.
  for (const DemandPlan& plan : Demand::demand_plans_of(order)) {
    EXPECT_EQ(plan.demand.lock(), order);
  }
  const std::vector<std::tuple<double, Date, bool>> expected = {{6.0, jan(6), false},
                                                                {2.0, jan(7), true}};
  EXPECT_EQ(plans, expected);
}

// Plans are appended to what the target already has: one operation plan and one more make 2, two
// demand plans and two more make 4. The sum on a single demand also shows that the second copy
// reused the demand and did not add another beside it.
TEST(ScenarioCopyTest, SecondCopyDoublesPlansAndDemandPlans) {
  const std::string source = id_of("source");
  build_network(source);
  const std::string t = id_of("target");
  const Shared<Scenario> target = quiet_new(t, std::nullopt);
  ASSERT_TRUE(copy_into(target, source).ok());
  ASSERT_TRUE(copy_into(target, source).ok());
  EXPECT_EQ(plan_count(Operation::fetch_with_scenario("MAKE", t)), 2u);
  EXPECT_EQ(demand_plan_count(demand_in("ORDER", t)), 4u);
  // Still one producer: an operation of the same name is not listed twice.
  EXPECT_EQ(SKU::fetch_with_scenario("PROD@L", t)->lock()->producing_operations.size(), 1u);
}

TEST(ScenarioCopyTest, MissingNamesakesAreSkippedWithWarnings) {
  const std::string source = id_of("source");
  const std::string elsewhere = id_of("elsewhere");
  // Objects of another scenario, reachable from the source only through links.
  const Shared<SKU> foreign = SKU::new_with_scenario("FOREIGN@L", elsewhere);
  const Shared<Resource> foreign_line = Resource::from_name_with_scenario("FLINE", elsewhere);
  const Shared<SKU> local = SKU::new_with_scenario("LOCAL@L", source);
  // Has no produce flow to begin with, which is a different case from the next operation, whose
  // produce flow is lost because its SKU has no namesake in the target.
  Operation::new_with_scenario("NO_OUT", 1, 1, 1, {},
                               MaterialFlowVariant::make_single(consume(1.0, local)), {}, source);
  Operation::new_with_scenario(
      "FOREIGN_OUT", 1, 1, 1, MaterialFlowVariant::make_single(produce(1.0, foreign)),
      MaterialFlowVariant::make_simultaneous(
          SimultaneousFlow::create({consume(1.0, foreign), consume(2.0, local)})),
      ResourceFlowVariant::make_single(make_load(1.0, foreign_line)), source);
  Demand::new_with_scenario("D_FOREIGN", 1.0, jan(5), 0, foreign, source);
  Demand::new_with_scenario("D_LOCAL", 1.0, jan(5), 0, local, source);
  const std::string t = id_of("target");
  std::string output;
  ASSERT_TRUE(copy_into(quiet_new(t, std::nullopt), source, &output).ok());

  // Two dropped flows and the dropped demand name the SKU; the load names its resource.
  EXPECT_EQ(count_lines(output, "Warning: Could not find SKU FOREIGN@L in scenario " + t), 3u);
  EXPECT_EQ(count_lines(output, "Warning: Could not find resource FLINE in scenario " + t), 1u);
  // One warning is for NO_OUT, which never had a produce flow, the other for FOREIGN_OUT, whose
  // only one was dropped.
  EXPECT_EQ(count_lines(output, "Warning: Produce flow is not a single flow"), 2u);

  Shared<SimultaneousFlow> group;
  {
    auto op = Operation::fetch_with_scenario("FOREIGN_OUT", t)->lock();
    // An operation outlives the loss of its flows: it is still registered, with the variant empty.
    // A demand whose SKU is missing is left out altogether, as D_FOREIGN shows below.
    EXPECT_TRUE(op->produce_flow.is_none());
    EXPECT_TRUE(op->resource_flow.is_none());
    group = op->consume_flow.simultaneous();
  }
  ASSERT_NE(group, nullptr);
  const auto members = group->lock()->flows;
  // The group shrinks from two members to one and remains a group; it is not turned into a single
  // flow.
  ASSERT_EQ(members.size(), 1u);
  // Looked up with no object held: registries are locked before the objects they hold.
  EXPECT_EQ(members[0]->lock()->sku.lock(), SKU::fetch_with_scenario("LOCAL@L", t));
  EXPECT_NE(Operation::fetch_with_scenario("NO_OUT", t), nullptr);
  EXPECT_EQ(demand_in("D_FOREIGN", t), nullptr);
  EXPECT_NE(demand_in("D_LOCAL", t), nullptr);
  EXPECT_EQ(SKU::fetch_with_scenario("FOREIGN@L", t), nullptr);
}

TEST(ScenarioCopyTest, RefusedCopiesChangeNothing) {
  const std::string source = id_of("source");
  build_network(source);
  // Registers the record after its objects exist. Objects are filed under the scenario id alone,
  // so the record picks up the network already built.
  const Shared<Scenario> self = quiet_new(source, std::nullopt);
  const Shared<Scenario> gone = quiet_new(id_of("gone"), std::nullopt);
  delete_quietly(gone);
  struct Case {
    const char* name;
    Shared<Scenario> target;
    std::string error;
  };
  const Case cases[] = {
      {"into itself", self, "Source and target scenario are the same"},
      {"into a deleted scenario", gone, "Scenario does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    const Result<void> result = copy_into(c.target, source, &output);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    // No progress line appears, so the refusal comes before any copying begins, and cloned_from
    // stays unset as well.
    EXPECT_EQ(output, "");
    EXPECT_EQ(c.target->lock()->cloned_from, std::nullopt);
  }
  // A copy of the source into itself would have doubled these, to 2 operation plans and 4 demand
  // plans.
  EXPECT_EQ(plan_count(Operation::fetch_with_scenario("MAKE", source)), 1u);
  EXPECT_EQ(demand_plan_count(demand_in("ORDER", source)), 2u);
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(id_of("gone")).empty());
}

// The copy does not ask whether the source is registered; it looks up objects by id and may find
// none. That counts as success, and cloned_from still takes the id that was asked for.
TEST(ScenarioCopyTest, MissingSourceCopiesNothingButIsRecorded) {
  const std::string t = id_of("target");
  const Shared<Scenario> target = quiet_new(t, std::nullopt);
  std::string output;
  ASSERT_TRUE(copy_into(target, id_of("no_source"), &output).ok());
  EXPECT_TRUE(has_line(output, "Number of SKUs to clone: 0"));
  EXPECT_EQ(target->lock()->cloned_from, id_of("no_source"));
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(t).empty());
}

TEST(ScenarioCopyTest, TopProducersAreRegeneratedForEveryTargetSku) {
  const std::string source = id_of("source");
  const Shared<SKU> out = SKU::new_with_scenario("OUT@L", source);
  // Two producers are the fewest that need choosing between, so the copied SKU gets an alternate
  // group, named after the SKU, in place of a plain operation.
  for (const char* name : {"M1", "M2"}) {
    auto op = Operation::new_with_scenario(
        name, 1, 1, 1, MaterialFlowVariant::make_single(produce(1.0, out)), {}, {}, source);
    SKU::add_producing_operation(out, op);
  }
  const std::string t = id_of("target");
  ASSERT_TRUE(copy_into(quiet_new(t, std::nullopt), source).ok());
  auto sku = SKU::fetch_with_scenario("OUT@L", t)->lock();
  const auto alternate = sku->top_producing_operation.alternate();
  ASSERT_NE(alternate, nullptr);
  auto group = alternate->lock();
  EXPECT_EQ(group->name, "OUT@L");
  ASSERT_EQ(group->alternates.size(), 2u);
}

// Every SKU of the target regenerates its top producing operation, those it held before the
// copy too. Where SKUs share a producer, each sets the producer's parent to its own group, and
// the SKU listed last wins, as when they are served one by one in listing order. Enough pairs
// of SKUs that the work is spread over several tasks.
TEST(ScenarioCopyTest, ASharedProducerTakesTheGroupOfTheLastSkuListed) {
  const std::string t = id_of("target");
  const Shared<Scenario> target = quiet_new(t, std::nullopt);
  // Each SKU has a producer of its own besides the shared one. That gives it two producers and
  // therefore a group, and its own producer shows which group that is.
  struct Pair {
    Shared<SKU> first, second;
    Shared<Operation> own_first, own_second, shared;
  };
  std::vector<Pair> pairs;
  for (int index = 0; index < 400; ++index) {
    const std::string number = std::to_string(index);
    const auto operation = [&](const std::string& name) {
      return Operation::new_with_scenario(name + number, 1, 1, 1, {}, {}, {}, t);
    };
    Pair pair{.first = SKU::new_with_scenario("X" + number + "@L", t),
              .second = SKU::new_with_scenario("Y" + number + "@L", t),
              .own_first = operation("A"),
              .own_second = operation("B"),
              .shared = operation("S")};
    SKU::add_producing_operation(pair.first, pair.own_first);
    SKU::add_producing_operation(pair.first, pair.shared);
    SKU::add_producing_operation(pair.second, pair.own_second);
    SKU::add_producing_operation(pair.second, pair.shared);
    pairs.push_back(std::move(pair));
  }
  // The source holds nothing, so the only work done is the regeneration for the 800 SKUs the
  // target already has.
  ASSERT_TRUE(copy_into(target, id_of("no-such-source")).ok());

  // Ranks each SKU by where the listing puts it, keyed by object address, so the test does not
  // assume that listing follows creation. The listing is taken again after the copy, so its order
  // must hold steady while no SKU is added or removed.
  std::map<Locked<SKU>*, size_t> position;
  const auto listing = SKU::get_all_skus_with_scenario(t);
  for (size_t index = 0; index < listing.size(); ++index) position[listing[index].get()] = index;
  const auto group_of = [](const Shared<SKU>& sku) {
    return sku->lock()->top_producing_operation.alternate();
  };
  const auto parent_of = [](const Shared<Operation>& operation) {
    // The parent is a weak link too: lock() first turns it into a usable variant, and alternate()
    // then gives the group.
    return operation->lock()->parent_operation.lock().alternate();
  };
  for (const Pair& pair : pairs) {
    ASSERT_NE(group_of(pair.first), nullptr);
    ASSERT_NE(group_of(pair.second), nullptr);
    EXPECT_EQ(parent_of(pair.own_first), group_of(pair.first));
    EXPECT_EQ(parent_of(pair.own_second), group_of(pair.second));
    const Shared<SKU>& last =
        position.at(pair.first.get()) > position.at(pair.second.get()) ? pair.first : pair.second;
    // Nothing but the shared producer depends on the order of work. If tasks finishing in a
    // different order decided the parent, this check would fail for some pairs.
    EXPECT_EQ(parent_of(pair.shared), group_of(last)) << pair.first->lock()->name;
  }
}

// ---- deletion ----

TEST(ScenarioDeletionTest, EverythingButProductsLeavesTheRegistries) {
  const std::string id = id_of("x");
  const Shared<Scenario> scenario = quiet_new(id, std::nullopt);
  // These handles keep the objects alive through the deletion, so the checks below are about the
  // registries alone.
  const Network n = build_network(id);
  Location::new_with_category("V", LocationCategory::Vendor, id);
  delete_quietly(scenario);

  EXPECT_FALSE(listed(id));
  EXPECT_EQ(Scenario::fetch(id), nullptr);
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(id).empty());
  EXPECT_TRUE(Resource::get_all_resources_with_scenario(id).empty());
  EXPECT_TRUE(Operation::get_all_operations_with_scenario(id).empty());
  EXPECT_TRUE(Demand::get_all_demands_with_scenario(id).empty());
  EXPECT_TRUE(MultiStepProcess::get_all_multi_step_processes_with_scenario(id).empty());
  EXPECT_TRUE(Location::get_all_locations_with_scenario(id).empty());
  // Products are the exception: they can still be fetched under the deleted scenario's id.
  EXPECT_NE(Product::fetch_with_scenario("PART", id), nullptr);
  EXPECT_NE(Product::fetch_with_scenario("PROD", id), nullptr);
  // The record itself is left as it was.
  EXPECT_EQ(scenario->lock()->id, id);
}

// Deletion clears the links and plans inside the objects besides unregistering them, so a handle
// kept elsewhere sees an object with its identity and lot sizes but no flows, plans or periods.
TEST(ScenarioDeletionTest, HeldHandlesLiveOnStripped) {
  const std::string id = id_of("x");
  const Shared<Scenario> scenario = quiet_new(id, std::nullopt);
  const Network n = build_network(id);
  // Must be taken before the deletion, which empties the operation's list of plans.
  const Shared<OperationPlan> plan = n.make->lock()->operation_plans.front();
  delete_quietly(scenario);

  {
    auto op = n.make->lock();
    EXPECT_EQ(op->name, "MAKE");
    EXPECT_EQ(op->lead_time, 2);
    EXPECT_EQ(op->min_lot, 5);
    EXPECT_EQ(op->scenario_id, id);
    EXPECT_TRUE(op->operation_plans.empty());
    EXPECT_TRUE(op->produce_flow.is_none());
    EXPECT_TRUE(op->consume_flow.is_none());
    EXPECT_TRUE(op->resource_flow.is_none());
    EXPECT_TRUE(op->parent_operation.lock().is_none());
    EXPECT_TRUE(op->effective_periods.empty());
    EXPECT_EQ(op->category, OperationCategory::Unspecified);
    EXPECT_EQ(op->internal_name(), "");
  }
  {
    auto run = plan->lock();
    // The operation is still alive through n.make, so a null here means that the link was reset,
    // not merely that its target had gone.
    EXPECT_EQ(run->operation.lock(), nullptr);
    EXPECT_TRUE(run->in_flows().empty());
    EXPECT_TRUE(run->out_flows().empty());
    EXPECT_TRUE(run->in_resource_flows.empty());
  }
  {
    auto part = n.part->lock();
    EXPECT_TRUE(part->inventory_profile.profile().empty());
    // Other fields and links stay.
    EXPECT_TRUE(part->on_hand_flows.has_value());
    EXPECT_NE(part->product, nullptr);
  }
  EXPECT_EQ(n.product->lock()->producing_operations.size(), 1u);
  EXPECT_TRUE(n.order->lock()->demand_plans.empty());
  EXPECT_TRUE(n.line->lock()->capacities.empty());
  // The wrapper-held objects still take ordinary calls.
  SKU::add_on_hand(n.part, jan(2), 4.0);
  // The profile was emptied, so January 2 shows just the new 4.0. The earlier receipt of 50 is no
  // longer part of it, even though the on-hand record remains.
  EXPECT_EQ(profile_of(n.part).at(jan(2)), 4.0);
  n.line->lock()->set_capacity(jan(1), 3.0);
  EXPECT_EQ(n.line->lock()->capacities.size(), 1u);
}

// Weak handles to what a scenario's objects hold of each other, taken before the strong ones
// are dropped.
template <class T>
using Watched = std::vector<std::weak_ptr<Locked<T>>>;

template <class T>
size_t alive(const Watched<T>& watched) {
  // A weak handle expires when the last strong one goes. Counting the survivors, rather than
  // asking whether there are any, lets a failure show how many remain.
  return static_cast<size_t>(std::count_if(watched.begin(), watched.end(),
                                           [](const auto& handle) { return !handle.expired(); }));
}

TEST(ScenarioDeletionTest, NothingOfTheScenarioOutlivesItsDeletion) {
  const std::string id = id_of("x");
  const Shared<Scenario> scenario = quiet_new(id, std::nullopt);
  Watched<SKU> skus;
  Watched<Operation> operations;
  Watched<OperationPlan> plans;
  Watched<Flow> flows;
  Watched<SKULotMapping> mappings;
  Watched<Demand> demands;
  Watched<Resource> resources;
  Watched<MultiStepProcess> processes;
  Watched<AlternateOperation> alternates;
  {
    // On-hand receipts, a booked plan, demand plans, a process with a step, and a second
    // producer that makes an alternate group: every kind of link the model has.
    const Network n = build_network(id);
    const Shared<Operation> buy = Operation::new_with_scenario(
        "BUY", 1, 1, 1, MaterialFlowVariant::make_single(produce(1.0, n.product)), {}, {}, id);
    SKU::add_producing_operation(n.product, buy);
    // PROD now has MAKE and BUY as producers, so this call builds the alternate group that is
    // watched below.
    SKU::generate_top_producing_operation(n.product);
    const Shared<MultiStepProcess> process = MultiStepProcess::fetch_with_scenario("MSP", id);
    MultiStepProcess::add_step(process, buy);
    for (const Shared<SKU>& sku : {n.part, n.product}) {
      // Only a weak handle is kept, so the mapping lives on just because the model itself holds
      // it. The check after the loop confirms that it does, and that it has lots.
      mappings.push_back(SKU::create_peggings(sku));
      auto locked = sku->lock();
      if (locked->on_hand_flows) {
        flows.push_back(locked->on_hand_flows->produce_flow);  // its receipts are held in the SKU
      }
    }
    ASSERT_FALSE(mappings.front().lock()->lock()->lots.empty());
    for (const Shared<Operation>& operation : {n.make, buy}) {
      auto locked = operation->lock();
      flows.push_back(locked->produce_flow.single());
      for (const Shared<OperationPlan>& plan : locked->operation_plans) {
        plans.push_back(plan);
        // Its flow plans are held inside it; the flows they name must go too.
        auto run = plan->lock();
        for (const FlowPlan& flow_plan : run->flow_plans) flows.push_back(flow_plan.flow);
      }
    }
    // Only MAKE has a plan. Were the list empty, the later count of zero would prove nothing.
    ASSERT_EQ(plans.size(), 1u);
    skus = {n.part, n.product};
    operations = {n.make, buy};
    demands = {n.order};  // its demand plans are held inside it
    resources = {n.line};
    processes = {process};
    alternates = {n.product->lock()->top_producing_operation.alternate()};
    ASSERT_FALSE(alternates.front().expired());
  }
  EXPECT_EQ(alive(skus), 2u);  // the registries still hold the scenario

  delete_quietly(scenario);
  // Leaving the registries is not enough to reach zero: two objects holding strong handles to each
  // other would keep themselves alive. Any new strong link between model objects must therefore be
  // one that deletion breaks, or one of these counts stays above zero.
  EXPECT_EQ(alive(skus), 0u);
  EXPECT_EQ(alive(operations), 0u);
  EXPECT_EQ(alive(plans), 0u);
  EXPECT_EQ(alive(flows), 0u);
  EXPECT_EQ(alive(mappings), 0u);
  EXPECT_EQ(alive(demands), 0u);
  EXPECT_EQ(alive(resources), 0u);
  EXPECT_EQ(alive(processes), 0u);
  EXPECT_EQ(alive(alternates), 0u);
}

TEST(ScenarioDeletionTest, ScenarioWithoutOperationsAndReuseOfTheId) {
  const std::string id = id_of("x");
  const Shared<Scenario> scenario = quiet_new(id, std::nullopt, "old");
  const Shared<SKU> sku = SKU::create_with_scenario("P", "L", id);
  Resource::from_name_with_scenario("R", id);
  Demand::new_with_scenario("D", 1.0, jan(1), 0, sku, id);
  MultiStepProcess::new_with_scenario("M", 1, 1, id);
  delete_quietly(scenario);
  EXPECT_FALSE(listed(id));
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(id).empty());
  EXPECT_TRUE(Demand::get_all_demands_with_scenario(id).empty());

  const Shared<Scenario> again = quiet_new(id, "Base", "new");
  // After a deletion the id is free, so the call makes a new record with its own description. For
  // an id still registered it would have returned the old one.
  EXPECT_NE(again, scenario);
  EXPECT_EQ(again->lock()->description, "new");
  EXPECT_TRUE(listed(id));
  // Deleting a second time through the old record runs on whatever the id holds now.
  delete_quietly(scenario);
  EXPECT_FALSE(listed(id));
}

TEST(ScenarioDeletionTest, ConcurrentCopiesAndDeletionsFinish) {
  const auto thread_id = [](int i) {
    std::string id = "t";
    id += std::to_string(i);
    return id;
  };
  const std::string source = id_of("source");
  build_network(source);
  std::vector<std::thread> threads;
  // One capture is set up around all the threads, because standard output belongs to the whole
  // process and googletest allows one capture of it at a time. The threads therefore call
  // new_scenario directly and not through quiet_new.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value: the loop changes it, and ends its life, while the threads
    // are still running.
    threads.emplace_back([&, i] {
      const std::string id = id_of(thread_id(i));
      // Each thread keeps to its own id and deletes the scenario before the next round, so every
      // round starts with an unregistered id.
      for (int round = 0; round < 3; ++round) {
        const Shared<Scenario> made = Scenario::new_scenario(id, source, "");
        delete_quietly(made);
      }
    });
  }
  // The source itself is deleted while copies from it may run.
  threads.emplace_back([&] { delete_quietly(Scenario::new_scenario(source, std::nullopt, "")); });
  // All threads must be joined before the capture ends, or their late lines would reach the real
  // output. What a round finds to copy depends on timing, so the test asks only that all of them
  // finish and leave no id listed.
  for (auto& thread : threads) thread.join();
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(listed(id_of(thread_id(i))));
}

// ---- memory report ----

TEST(MemoryUsageTest, KeepsTheTwoSizeLinesTrimmed) {
  struct Case {
    const char* status;
    const char* expected;
  };
  // Lines keep their order and inner spacing; only the end is trimmed. In the second case the
  // carriage return goes and the missing last line feed is added. A line counts only if it begins
  // with the label, so the indented VmRSS is dropped, and VmHWM is not one of the two.
  const Case cases[] = {
      {"Name:\tx\nVmSize:\t  100 kB\nVmLck:\t0 kB\nVmRSS:\t  20 kB\n",
       "VmSize:\t  100 kB\nVmRSS:\t  20 kB\n"},
      {"VmRSS:\t5 kB\r\nVmSize:\t9 kB", "VmRSS:\t5 kB\nVmSize:\t9 kB\n"},
      {"  VmRSS: indented\nVmHWM:\t1 kB\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(memory::memory_lines_of(c.status), c.expected) << c.status;
  }
  // Reads the running process's own report, so this part needs a system that supplies status text
  // of this form, as Linux does.
  const std::string own = memory::get_memory_usage();
  EXPECT_TRUE(own.starts_with("VmSize:")) << own;
  // The leading line feed requires VmRSS to begin a line of its own after VmSize.
  EXPECT_NE(own.find("\nVmRSS:"), std::string::npos) << own;
  EXPECT_TRUE(own.ends_with(" kB\n")) << own;
}

}  // namespace
}  // namespace supply
