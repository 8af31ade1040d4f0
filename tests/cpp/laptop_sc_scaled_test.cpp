// The sample laptop network: one chain's objects, flows, stock, buckets and producers; building
// a chain again; the planned result of one chain checked plan by plan, bucket by bucket and
// demand by demand, and of three chains as independent copies; the priority order and the
// error of planning; the two whole runs with their counts, timings and printed lines.
//
// Everything lives in "Base", which is emptied before each test (base_scenario_reset.cpp).

#include "scale/laptop_sc_scaled.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/duration_text.h"
#include "core/log.h"
#include "models/alternate_operation.h"
#include "models/demand.h"
#include "models/location.h"
#include "models/product.h"
#include "models/scenario.h"
#include "models/simultaneous_flow.h"
#include "planning/specification.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;
using laptop_sc_scaled::create_laptop_supply_chain;
using laptop_sc_scaled::plan_laptop_demands;

// Builds laptop chains or a one-SKU widget network in a single scenario, plans their demands and
// compares the stored state with values worked out by hand. Small helpers fetch objects by name
// and copy their locked contents into plain views that can be compared and printed. One shared
// routine holds the expected plans, buckets, profiles and demands of a planned chain, and the
// tests of both whole runs reuse it with their own demand ids. The tests share that scenario's
// objects, so anything made before a run stays visible to it. Log text is checked by capturing
// stdout around the call.
constexpr std::string_view kBase = kBaseScenario;

Date feb(unsigned d) {
  return day(2024, 2, d);
}

Shared<SKU> sku(const std::string& name) {
  return SKU::fetch_with_scenario(name, kBase);
}
Shared<Operation> operation(const std::string& name) {
  return Operation::fetch_with_scenario(name, kBase);
}
Shared<Resource> resource(const std::string& name) {
  return Resource::fetch_with_scenario(name, kBase);
}
std::string name_of(const Shared<SKU>& handle) {
  return handle ? handle->lock()->name : std::string("<none>");
}
// The suffix comes last, after the site: chain_name("Disk@Plant1", 3) gives "Disk@Plant1_3".
// Demand ids such as "D1_5" come out of it as well, from the stem "D1" and 5.
std::string chain_name(const std::string& stem, uint32_t chain) {
  return stem + "_" + std::to_string(chain);
}

// A flow reduced to values, so that lists of flows compare with == and print in a failed check.
// Two of memory taken at Plant1 of chain 7 print as "-Memory@Plant1_7x2".
struct FlowView {
  std::string sku;
  double quantity_per;
  bool is_consume;
  friend bool operator==(const FlowView&, const FlowView&) = default;
  friend std::ostream& operator<<(std::ostream& out, const FlowView& f) {
    return out << (f.is_consume ? "-" : "+") << f.sku << "x" << f.quantity_per;
  }
};
FlowView view_of_flow(const Shared<Flow>& flow) {
  const auto locked = flow->lock();
  return {name_of(locked->sku.lock()), locked->quantity_per, locked->is_consume_flow};
}
// Flattens both shapes of a material flow into one list: a single flow gives one entry, a
// simultaneous group one per member in the group's order, and a variant that is neither gives an
// empty list.
std::vector<FlowView> flows_of(const MaterialFlowVariant& variant) {
  if (auto single = variant.single()) return {view_of_flow(single)};
  std::vector<FlowView> views;
  if (auto group = variant.simultaneous()) {
    for (const auto& member : group->lock()->flows) views.push_back(view_of_flow(member));
  }
  return views;
}

// Locks the operations one after another and keeps their order, which the producer and ranking
// checks rely on. A caller holding a SKU's lock has to release it first, because operations are
// locked before SKUs.
std::vector<std::string> names_of(const std::vector<Shared<Operation>>& operations) {
  std::vector<std::string> names;
  for (const auto& op : operations) names.push_back(op->lock()->name);
  return names;
}

// What the tests compare of a demand. The plans keep the order of the demand's own list, and a
// plan of quantity 0 counts as an entry, so "planned with nothing" differs from "not planned".
struct DemandView {
  int32_t priority;
  double quantity;
  Date request_date;
  uint16_t max_lateness;
  std::string sku;
  std::vector<std::pair<Date, double>> plans;
  friend bool operator==(const DemandView&, const DemandView&) = default;
  friend std::ostream& operator<<(std::ostream& out, const DemandView& d) {
    out << "p" << d.priority << " " << d.quantity << "@" << d.request_date.to_string() << " "
        << d.sku << " [";
    for (const auto& [date, qty] : d.plans) out << date.to_string() << ":" << qty << " ";
    return out << "]";
  }
};
// Searches the scenario's demands by id and copies the values under the demand's lock, so the
// result stays valid after later runs.
DemandView demand_view(const std::string& id) {
  for (const auto& demand : Demand::get_all_demands_with_scenario(kBase)) {
    const auto locked = demand->lock();
    if (locked->id != id) continue;
    DemandView view{locked->priority,     locked->quantity,     locked->request_date,
                    locked->max_lateness, name_of(locked->sku), {}};
    for (const OwnDemandPlan& plan : locked->demand_plans) {
      view.plans.emplace_back(plan.date, plan.quantity);
    }
    return view;
  }
  // Marks the test as failed but lets it go on with an empty view. A missing demand therefore
  // cannot slip through a check that expects no plans: plan_count_of returns 0, yet the failure is
  // already recorded.
  ADD_FAILURE() << "no demand " << id;
  return {};
}

size_t plan_count_of(const std::string& demand_id) {
  return demand_view(demand_id).plans.size();
}

// One run of a make operation (lead time 0): disk, CPU and twice the memory in, a laptop out,
// one unit of line capacity per laptop, all on its day.
PlanView make_run(Date date, double quantity) {
  return {date,
          date,
          quantity,
          {{date, quantity}, {date, quantity}, {date, 2 * quantity}},
          {{date, quantity}},
          {{date, quantity}}};
}
// One laptop taken at the plant and one added at the DC per unit moved, both on the same day. The
// capacity list is empty because moves carry no resource flow, so the line limit of 100 a day does
// not split them.
PlanView move_run(Date date, double quantity) {
  return {date, date, quantity, {{date, quantity}}, {{date, quantity}}, {}};
}

// The planned state of chain j after its ten demands D_j_d (125 on February d, no lateness):
// Plant1 meets the first eight from its 1000 sets of material, filling the line backwards from
// the last bucket (which also serves February); Plant2 meets the last two.
void expect_planned_chain(uint32_t j, const std::string& demand_prefix,
                          size_t dc_demand_plans = 10) {
  // Adds the chain number to each failure below, since the same checks run for several chains.
  SCOPED_TRACE("chain " + std::to_string(j));
  // Each demand needs 125 but a bucket holds 100, so production spills into January. The 100 on
  // February 1 draw on the January 30 bucket, and the nine days from January 29 back to 21 give
  // 900 more: 1000 laptops, exactly the disks in stock. A day whose output serves two demands is
  // still expected as one plan.
  std::vector<PlanView> make1 = {make_run(feb(1), 100)};
  for (unsigned d = 29; d >= 21; --d) make1.push_back(make_run(jan(d), 100));
  EXPECT_EQ(plans_of(operation(chain_name("Make_Laptop@Plant1", j))), make1);
  // The last two demands need 2 x 125 = 250 laptops: 100 on February 9 from the January 30 bucket,
  // 100 on January 29 and the remaining 50 on January 28. The order in the list counts too, with
  // the latest run first.
  EXPECT_EQ(plans_of(operation(chain_name("Make_Laptop@Plant2", j))),
            (std::vector<PlanView>{make_run(feb(9), 100), make_run(jan(29), 100),
                                   make_run(jan(28), 50)}));
  std::vector<PlanView> move1;
  // Moves follow the demands one to one: 8 x 125 = 1000 uses up what Plant1 can make, which is why
  // the ninth demand turns to Plant2.
  for (unsigned d = 1; d <= 8; ++d) move1.push_back(move_run(feb(d), 125));
  EXPECT_EQ(plans_of(operation(chain_name("Move_Laptop@Plant1-to-DC", j))), move1);
  EXPECT_EQ(plans_of(operation(chain_name("Move_Laptop@Plant2-to-DC", j))),
            (std::vector<PlanView>{move_run(feb(9), 125), move_run(feb(10), 125)}));

  // Capacity left per bucket, not capacity used. Plant1 empties the ten buckets of January 21 to
  // 30 for its 1000 laptops; Plant2 empties January 29 and 30 and takes half of January 28 for its
  // 250. February runs show up in the January 30 bucket, so no February key is expected.
  std::map<Date, double> line1, line2;
  for (unsigned d = 15; d <= 30; ++d) {
    line1[jan(d)] = d <= 20 ? 100 : 0;
    line2[jan(d)] = d <= 27 ? 100 : d == 28 ? 50 : 0;
  }
  EXPECT_EQ(buckets_of(resource(chain_name("Assemble_Laptop@Plant1", j))), line1);
  EXPECT_EQ(buckets_of(resource(chain_name("Assemble_Laptop@Plant2", j))), line2);

  // Profiles hold the net change of each day, not a running level. The disks start with +1000 and
  // lose 100 on each of ten days, which ends at 0; memory moves at twice that rate.
  std::map<Date, double> disk1{{jan(15), 1000}, {feb(1), -100}};
  std::map<Date, double> memory1{{jan(15), 2000}, {feb(1), -200}};
  // On February 1 Plant1 makes 100 and ships 125, a net of -25. Together with nine times +100 in
  // January and seven times -125 from February 2 to 8 the profile sums to 0, so no laptop is left
  // at the plant.
  std::map<Date, double> laptop1{{feb(1), -25}};
  for (unsigned d = 21; d <= 29; ++d) {
    disk1[jan(d)] = -100;
    memory1[jan(d)] = -200;
    laptop1[jan(d)] = 100;
  }
  for (unsigned d = 2; d <= 8; ++d) laptop1[feb(d)] = -125;
  std::map<Date, double> dc;
  // The zero entries have to be present: a map without these ten days would not compare equal.
  for (unsigned d = 1; d <= 10; ++d) dc[feb(d)] = 0;  // made and taken on the same day
  // Plant2 uses only 250 of its 1000 disks, so 750 remain when the entries are summed. The CPU
  // profile is compared with the same map because both parts go in one per laptop.
  const std::map<Date, double> disk2{
      {jan(15), 1000}, {jan(28), -50}, {jan(29), -100}, {feb(9), -100}};
  const std::map<Date, double> memory2{
      {jan(15), 2000}, {jan(28), -100}, {jan(29), -200}, {feb(9), -200}};
  EXPECT_EQ(profile_of(sku(chain_name("Disk@Plant1", j))), disk1);
  EXPECT_EQ(profile_of(sku(chain_name("CPU@Plant1", j))), disk1);
  EXPECT_EQ(profile_of(sku(chain_name("Memory@Plant1", j))), memory1);
  EXPECT_EQ(profile_of(sku(chain_name("Disk@Plant2", j))), disk2);
  EXPECT_EQ(profile_of(sku(chain_name("CPU@Plant2", j))), disk2);
  EXPECT_EQ(profile_of(sku(chain_name("Memory@Plant2", j))), memory2);
  EXPECT_EQ(profile_of(sku(chain_name("Laptop@Plant1", j))), laptop1);
  // Builds up 150 in January, then February 9 nets 100 made against 125 shipped and February 10
  // ships 125 with nothing made: 50 + 100 - 25 - 125 = 0.
  EXPECT_EQ(
      profile_of(sku(chain_name("Laptop@Plant2", j))),
      (std::map<Date, double>{{jan(28), 50}, {jan(29), 100}, {feb(9), -25}, {feb(10), -125}}));
  EXPECT_EQ(profile_of(sku(chain_name("Laptop@DC", j))), dc);

  for (unsigned d = 1; d <= 10; ++d) {
    // The prefix carries the difference between the two runs: "D_" gives ids like "D_1_5", while
    // "D" gives "D1_5".
    const std::string id = demand_prefix + std::to_string(j) + "_" + std::to_string(d);
    // Priorities run on across chains, ten to each: day 7 of chain 3 has 7 + 10 x 2 = 27. Each
    // demand has one plan for its full 125 on the day it was asked for, as no lateness is allowed.
    EXPECT_EQ(demand_view(id), (DemandView{static_cast<int32_t>(d + 10 * (j - 1)),
                                           125,
                                           feb(d),
                                           0,
                                           chain_name("Laptop@DC", j),
                                           {{feb(d), 125}}}))
        << id;
  }
  // The SKU's own list survives resets.
  EXPECT_EQ(sku(chain_name("Laptop@DC", j))->lock()->demand_plans.size(), dc_demand_plans);
}

// Building one chain.

TEST(LaptopNetworkBuildTest, ChainSevenHasItsObjectsFlowsProducersStockAndBuckets) {
  // The call returns the DC's laptop SKU, the one that demands are placed on. Using 7 rather than
  // 1 shows that the suffix comes from the argument.
  const Shared<SKU> dc = create_laptop_supply_chain(7);
  ASSERT_EQ(dc, sku("Laptop@DC_7"));

  std::vector<std::string> sku_names;
  for (const auto& handle : SKU::get_all_skus_with_scenario(kBase)) {
    const auto locked = handle->lock();
    sku_names.push_back(locked->name);
    // from_name links the product and the internal location named by the SKU.
    ASSERT_NE(locked->product, nullptr) << locked->name;
    ASSERT_NE(locked->location, nullptr) << locked->name;
    EXPECT_EQ(locked->product->lock()->id + "@" + locked->location->lock()->id, locked->name);
    EXPECT_EQ(locked->location->lock()->category, LocationCategory::Internal);
    // Holds even for disks, CPUs and memory, which the make operations consume: the consumers of a
    // SKU are to be found through the operations' consume flows, not through this list.
    EXPECT_TRUE(locked->consuming_operations.empty()) << locked->name;
    EXPECT_FALSE(locked->on_hand_flows.has_value()) << locked->name;
  }
  // Sorted so that the check does not depend on the order in which the scenario lists its SKUs.
  std::sort(sku_names.begin(), sku_names.end());
  EXPECT_EQ(sku_names,
            (std::vector<std::string>{"CPU@Plant1_7", "CPU@Plant2_7", "Disk@Plant1_7",
                                      "Disk@Plant2_7", "Laptop@DC_7", "Laptop@Plant1_7",
                                      "Laptop@Plant2_7", "Memory@Plant1_7", "Memory@Plant2_7"}));
  // Products carry no chain suffix and are shared by all chains, whereas each chain has its own DC
  // and plants.
  for (const char* product : {"Laptop", "Disk", "CPU", "Memory"}) {
    EXPECT_NE(Product::fetch_with_scenario(product, kBase), nullptr) << product;
  }
  for (const char* location : {"DC_7", "Plant1_7", "Plant2_7"}) {
    EXPECT_NE(Location::fetch_with_scenario(location, kBase), nullptr) << location;
  }
  EXPECT_EQ(Operation::get_all_operations_with_scenario(kBase).size(), 4u);
  EXPECT_EQ(Resource::get_all_resources_with_scenario(kBase).size(), 2u);

  struct OperationCase {
    std::string name;
    std::vector<FlowView> produce;
    std::vector<FlowView> consume;
    std::string line;  // empty: no resource flow
  };
  const std::vector<OperationCase> cases = {
      {"Make_Laptop@Plant1_7",
       {{"Laptop@Plant1_7", 1, false}},
       {{"Disk@Plant1_7", 1, true}, {"CPU@Plant1_7", 1, true}, {"Memory@Plant1_7", 2, true}},
       "Assemble_Laptop@Plant1_7"},
      {"Make_Laptop@Plant2_7",
       {{"Laptop@Plant2_7", 1, false}},
       {{"Disk@Plant2_7", 1, true}, {"CPU@Plant2_7", 1, true}, {"Memory@Plant2_7", 2, true}},
       "Assemble_Laptop@Plant2_7"},
      {"Move_Laptop@Plant1-to-DC_7",
       {{"Laptop@DC_7", 1, false}},
       {{"Laptop@Plant1_7", 1, true}},
       ""},
      {"Move_Laptop@Plant2-to-DC_7",
       {{"Laptop@DC_7", 1, false}},
       {{"Laptop@Plant2_7", 1, true}},
       ""},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Shared<Operation> handle = operation(c.name);
    ASSERT_NE(handle, nullptr);
    const auto op = handle->lock();
    EXPECT_EQ(op->lead_time, 0);
    EXPECT_EQ(op->min_lot, 1);
    EXPECT_EQ(op->increment, 1);
    EXPECT_EQ(op->produce_flow.kind(), MaterialFlowVariant::Kind::Single);
    // Three inputs have to form a simultaneous group, while the lone input of a move stays a plain
    // single flow.
    EXPECT_EQ(op->consume_flow.kind(), c.consume.size() > 1
                                           ? MaterialFlowVariant::Kind::Simultaneous
                                           : MaterialFlowVariant::Kind::Single);
    EXPECT_EQ(flows_of(op->produce_flow), c.produce);
    EXPECT_EQ(flows_of(op->consume_flow), c.consume);
    if (c.line.empty()) {
      EXPECT_TRUE(op->resource_flow.is_none());
    } else {
      ASSERT_EQ(op->resource_flow.kind(), ResourceFlowVariant::Kind::SingleResource);
      const auto load = op->resource_flow.single()->lock();
      EXPECT_EQ(load->quantity_per, 1.0);
      EXPECT_EQ(load->resource, resource(c.line));
    }
  }

  // Producers: a basic top producer at each plant, an alternate of both moves at the DC.
  for (const char* plant : {"Plant1", "Plant2"}) {
    const Shared<SKU> laptop = sku(std::string("Laptop@") + plant + "_7");
    const std::string make = std::string("Make_Laptop@") + plant + "_7";
    // Copied in a statement of its own, so the SKU's lock is gone before names_of locks the
    // operations.
    const std::vector<Shared<Operation>> producers = laptop->lock()->producing_operations;
    EXPECT_EQ(names_of(producers), std::vector<std::string>{make});
    const OperationVariant top = laptop->lock()->top_producing_operation;
    ASSERT_EQ(top.kind(), OperationVariant::Kind::Basic);
    EXPECT_EQ(top.basic(), operation(make));
  }
  const std::vector<std::string> moves = {"Move_Laptop@Plant1-to-DC_7",
                                          "Move_Laptop@Plant2-to-DC_7"};
  // Declared outside the blocks because it is read under the SKU's lock but used after that lock
  // has ended, first to open the group and then to compare it with each move's parent.
  Shared<AlternateOperation> alternate;
  {
    std::vector<Shared<Operation>> producers;
    {
      const auto locked = dc->lock();
      producers = locked->producing_operations;
      ASSERT_EQ(locked->top_producing_operation.kind(), OperationVariant::Kind::Alternate);
      alternate = locked->top_producing_operation.alternate();
    }
    // Named with the SKU released: operations are locked before SKUs.
    EXPECT_EQ(names_of(producers), moves);
  }
  {
    const auto group = alternate->lock();
    EXPECT_EQ(group->name, "Laptop@DC_7");
    EXPECT_EQ(names_of(group->alternates), moves);
    // A single period holds the ranking, with Plant1's move before Plant2's. That order matches
    // the planned result, where Plant2 is used only once Plant1 has run out of disks.
    ASSERT_EQ(group->period_effective_operation_map.size(), 1u);
    std::vector<std::string> ranked;
    for (const auto& [op, priority] : group->period_effective_operation_map[0].operation_priority)
      ranked.push_back(op->lock()->name);
    EXPECT_EQ(ranked, moves);
  }
  for (const std::string& move : moves) {
    // The link also has to lead back: both moves name the same alternate group as their parent
    // that the DC's SKU holds as its top producer.
    EXPECT_EQ(operation(move)->lock()->parent_operation.lock().alternate(), alternate);
  }
  for (const char* component : {"Disk", "CPU", "Memory"}) {
    EXPECT_TRUE(sku(std::string(component) + "@Plant1_7")->lock()->producing_operations.empty());
  }

  // Stock straight in the profiles; sixteen day buckets of 100 on each line.
  for (const char* plant : {"Plant1", "Plant2"}) {
    const std::string at = std::string("@") + plant + "_7";
    EXPECT_EQ(profile_of(sku("Disk" + at)), (std::map<Date, double>{{jan(15), 1000}}));
    EXPECT_EQ(profile_of(sku("CPU" + at)), (std::map<Date, double>{{jan(15), 1000}}));
    EXPECT_EQ(profile_of(sku("Memory" + at)), (std::map<Date, double>{{jan(15), 2000}}));
    EXPECT_EQ(available_stock(sku("Memory" + at), jan(15)), 2000);
    EXPECT_TRUE(profile_of(sku("Laptop" + at)).empty());
    const auto line = resource("Assemble_Laptop" + at)->lock();
    // January 15 to 30, both days included, makes 16 buckets.
    ASSERT_EQ(line->capacities.size(), 16u);
    EXPECT_EQ(line->capacities.begin()->first, jan(15));
    EXPECT_EQ(line->capacities.rbegin()->first, jan(30));
    for (auto bucket = line->capacities.begin(); bucket != line->capacities.end(); ++bucket) {
      EXPECT_EQ(bucket->second.available_capacity, 100);
      EXPECT_EQ(bucket->second.original_capacity, 100);
      // A bucket with its full 100 still available gives 1.0, so this value is not the share
      // already used.
      EXPECT_EQ(line->capacities.line_utilization(bucket), 1.0);
    }
  }
  EXPECT_TRUE(profile_of(dc).empty());
}

TEST(LaptopNetworkBuildTest, BuildingAChainAgainReusesItsObjectsAddsStockAndRenewsBuckets) {
  const Shared<SKU> first = create_laptop_supply_chain(1);
  const Shared<Operation> make = operation("Make_Laptop@Plant1_1");
  const Shared<Resource> line = resource("Assemble_Laptop@Plant1_1");
  // Leaves 40 of the 100 on January 20. Without this, the check for full buckets below would pass
  // even if the second build left the buckets alone.
  ASSERT_TRUE(line->lock()->add_capacity(jan(20), -60).ok());

  const Shared<SKU> second = create_laptop_supply_chain(1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(operation("Make_Laptop@Plant1_1"), make);
  EXPECT_EQ(resource("Assemble_Laptop@Plant1_1"), line);
  EXPECT_EQ(SKU::get_all_skus_with_scenario(kBase).size(), 9u);
  EXPECT_EQ(Operation::get_all_operations_with_scenario(kBase).size(), 4u);
  EXPECT_EQ(Resource::get_all_resources_with_scenario(kBase).size(), 2u);
  // Stock is added, not replaced: 1000 + 1000 disks and 2000 + 2000 memory, each still in one
  // entry on January 15. Calling the builder twice without a reset therefore doubles the material
  // but not the capacity.
  EXPECT_EQ(profile_of(sku("Disk@Plant1_1")), (std::map<Date, double>{{jan(15), 2000}}));
  EXPECT_EQ(profile_of(sku("Memory@Plant2_1")), (std::map<Date, double>{{jan(15), 4000}}));
  std::map<Date, double> full;
  for (unsigned d = 15; d <= 30; ++d) full[jan(d)] = 100;
  // Read through the handle taken before the second build, so the buckets were renewed inside the
  // existing resource.
  EXPECT_EQ(buckets_of(line), full);
  // The producer lists stay unique; the flows of the first build are kept.
  EXPECT_EQ(first->lock()->producing_operations.size(), 2u);
  EXPECT_EQ(sku("Laptop@Plant1_1")->lock()->producing_operations.size(), 1u);
  EXPECT_EQ(flows_of(make->lock()->consume_flow).size(), 3u);
}

// Planning.

TEST(LaptopPlanningTest, OneChainIsPlannedPlanByPlanAndLogsItsTotals) {
  // The two total lines are compared as text, so the logger is set to the Info level before the
  // run.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  laptop_sc_scaled::ScaledRunResult result;
  const std::string out = capture_stdout(
      [&] { result = laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = 1}); });
  EXPECT_EQ(out,
            "Total quantity planned across all demands: 1250\n"
            "Average quantity planned per demand: 125\n");
  EXPECT_TRUE(result.planning_success());
  EXPECT_EQ(result.num_chains, 1u);
  EXPECT_EQ(result.total_demands, 10u);
  EXPECT_EQ(result.skus_created, 9u);
  EXPECT_EQ(result.operations_created, 4u);
  EXPECT_EQ(result.demands_created, 10u);
  // The milliseconds are cut once, after adding. Times of 1.6 ms and 1.7 ms give 3, whereas
  // cutting each of them first would give 2.
  EXPECT_EQ(result.execution_time_ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          result.creation_time + result.planning_time)
                                          .count());
  expect_planned_chain(1, "D_");
}

TEST(LaptopPlanningTest, ThreeChainsAreIndependentCopies) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  laptop_sc_scaled::ScaledRunResult result;
  const std::string out = capture_stdout(
      [&] { result = laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = 3}); });
  EXPECT_EQ(out,
            "Total quantity planned across all demands: 3750\n"
            "Average quantity planned per demand: 125\n");
  EXPECT_EQ(result.num_chains, 3u);
  EXPECT_EQ(result.total_demands, 30u);
  // Nine SKUs, four operations and ten demands per chain, times three. Lines and locations grow
  // likewise to 6 and 9, but the products stay at 4 because the chains share them.
  EXPECT_EQ(result.skus_created, 27u);
  EXPECT_EQ(result.operations_created, 12u);
  EXPECT_EQ(result.demands_created, 30u);
  EXPECT_EQ(Resource::get_all_resources_with_scenario(kBase).size(), 6u);
  EXPECT_EQ(Product::get_all_products_with_scenario(kBase).size(), 4u);
  EXPECT_EQ(Location::get_all_locations_with_scenario(kBase).size(), 9u);
  for (uint32_t j = 1; j <= 3; ++j) expect_planned_chain(j, "D_");
  // No plan of a chain touches another chain's SKUs or lines.
  for (const auto& handle : Operation::get_all_operations_with_scenario(kBase)) {
    // The plan handles are copied under the operation's lock and opened after it is released, so
    // no plan is locked while its operation is held.
    std::vector<Shared<OperationPlan>> plans;
    std::string suffix;
    {
      const auto op = handle->lock();
      plans = op->operation_plans.all();
      // Searching from the right matters because the names contain an earlier underscore:
      // "Move_Laptop@Plant1-to-DC_3" gives "_3". Keeping the underscore stops "_3" from matching a
      // name that ends in "_13".
      suffix = op->name.substr(op->name.rfind('_'));
    }
    for (const auto& plan : plans) {
      const auto locked = plan->lock();
      for (const auto& flows : {locked->in_flows(), locked->out_flows()}) {
        for (const FlowPlan& flow_plan : flows) {
          const std::string name = name_of(flow_plan.flow->lock()->sku.lock());
          EXPECT_TRUE(name.ends_with(suffix)) << name << " in a plan of chain " << suffix;
        }
      }
    }
  }
  EXPECT_EQ(demand_view("D_3_7").priority, 27);
  EXPECT_EQ(demand_view("D_3_7").request_date, feb(7));
}

// A widget with 15 in stock and three demands of 10 on one day: who comes first gets 10, the
// next 5, the last nothing.
struct ScarceWidget {
  // No operation is linked to this SKU, so the 15 in stock are all there is to plan with.
  Shared<SKU> widget = SKU::new_with_scenario("Widget@W", kBase);
  ScarceWidget() { add_stock(widget, jan(1), 15); }
  // Accepts a null SKU, which is how a test gets a demand that cannot be planned. The priority is
  // set after creation, so it has to be in place before planning starts.
  Shared<Demand> demand(const std::string& id, int32_t priority, Shared<SKU> on) const {
    Shared<Demand> made = Demand::new_with_scenario(id, 10, jan(10), 0, std::move(on), kBase);
    made->lock()->priority = priority;
    return made;
  }
  Shared<Demand> demand(const std::string& id, int32_t priority) const {
    return demand(id, priority, widget);
  }
};

// Sums the plan quantities. The result is 0 both for a demand with no plans and for one planned
// with quantity 0; tests that must tell these apart look at the list itself.
double planned(const Shared<Demand>& demand) {
  double total = 0;
  for (const OwnDemandPlan& plan : demand->lock()->demand_plans) total += plan.quantity;
  return total;
}

TEST(LaptopPlanningTest, DemandsArePlannedByAscendingPriority) {
  const ScarceWidget network;
  // Ids and creation both run A, B, C while the priorities are 3, 1, 2, so planning in either of
  // those orders would give A the first 10 and fail the checks.
  const Shared<Demand> third = network.demand("A", 3);
  const Shared<Demand> first = network.demand("B", 1);
  const Shared<Demand> second = network.demand("C", 2);
  Specification spec(2, 0);
  ASSERT_TRUE(plan_laptop_demands(spec).ok());
  EXPECT_EQ(planned(first), 10);
  EXPECT_EQ(planned(second), 5);
  EXPECT_EQ(planned(third), 0);
  // The index counts from 0, so after three demands it rests on 2.
  EXPECT_EQ(spec.current_demand_index, 2);
}

TEST(LaptopPlanningTest, TheFirstFailingDemandEndsTheRunWithItsPosition) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const ScarceWidget network;
  const Shared<Demand> one = network.demand("One", 1);
  const Shared<Demand> two = network.demand("Two", 2);
  const Shared<Demand> orphan = network.demand("Orphan", 3, nullptr);
  const Shared<Demand> four = network.demand("Four", 4);
  Specification spec(2, 0);
  Result<void> result = Result<void>();
  const std::string out = capture_stdout([&] { result = plan_laptop_demands(spec); });
  ASSERT_FALSE(result.ok());
  // The message counts from 1 while the index kept in the specification counts from 0, hence
  // demand 3 here and 2 below.
  EXPECT_EQ(result.error(),
            "Failed to plan demand 3: Demand \"Orphan\" does not have an associated SKU");
  // Plans made before the failure are kept and not rolled back: 10 and then the remaining 5.
  EXPECT_EQ(planned(one), 10);
  EXPECT_EQ(planned(two), 5);
  // Checks for an empty list rather than a sum of 0, because a demand that was reached may also
  // end with a quantity of 0.
  EXPECT_TRUE(four->lock()->demand_plans.empty());
  EXPECT_EQ(spec.current_demand_index, 2);
  EXPECT_EQ(out, "");  // no totals after a failure
}

// Without demands the average is zero divided by zero, which is logged as "NaN". The run still
// counts as a success.
TEST(LaptopPlanningTest, NoDemandsLogsAZeroTotalAndANaNAverage) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Specification spec(2, 0);
  Result<void> result = Result<void>();
  const std::string out = capture_stdout([&] { result = plan_laptop_demands(spec); });
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(out,
            "Total quantity planned across all demands: 0\n"
            "Average quantity planned per demand: NaN\n");
}

// The Python function's run.

TEST(ScaledLaptopRunTest, SizeNamesMapToChainCounts) {
  const std::vector<std::pair<std::string, uint32_t>> valid = {
      {"SMALL", 1000}, {"MEDIUM", 10000}, {"LARGE", 100000}};
  for (const auto& [name, chains] : valid) {
    const Result<uint32_t> mapped = laptop_sc_scaled::chains_for_size(name);
    ASSERT_TRUE(mapped.ok()) << name;
    EXPECT_EQ(mapped.value(), chains);
  }
  // Names are matched exactly: another case or a leading space is refused, and the message repeats
  // the name as it was given.
  for (const std::string name : {"small", "Large", "", " SMALL", "HUGE"}) {
    const Result<uint32_t> mapped = laptop_sc_scaled::chains_for_size(name);
    ASSERT_FALSE(mapped.ok()) << name;
    EXPECT_EQ(mapped.error(), "Invalid size: " + name + ". Must be one of: SMALL, MEDIUM, LARGE");
  }
}

TEST(ScaledLaptopRunTest, ResetsBaseFirstAndRunsTheHookBeforePlanning) {
  // A user's demand and stock from before the run: the reset takes both plans and stock.
  const ScarceWidget network;
  const Shared<Demand> user = network.demand("User", 0);
  Specification spec(2, 0);
  // Plans the user's demand once, so that the reset has both a plan and used stock to clear.
  ASSERT_TRUE(plan_laptop_demands(spec).ok());
  ASSERT_EQ(planned(user), 10);

  size_t hook_calls = 0;
  const auto result = laptop_sc_scaled::create_scaled_laptop_supply_chain(
      {.chains = 1, .before_planning = [&] {
         ++hook_calls;
         // The hook sees the finished setup: ten sample demands plus the user's one exist, the old
         // plan is gone, and no sample demand has been planned yet.
         EXPECT_EQ(Demand::get_all_demands_with_scenario(kBase).size(), 11u);
         EXPECT_TRUE(user->lock()->demand_plans.empty());
         EXPECT_EQ(plan_count_of("D_1_1"), 0u);
       }});
  EXPECT_EQ(hook_calls, 1u);
  EXPECT_TRUE(result.planning_success());
  // Only the sample's own demands count here, whereas the created counts cover the whole scenario:
  // 9 + 1 SKUs with the widget and 10 + 1 demands with the user's.
  EXPECT_EQ(result.total_demands, 10u);
  EXPECT_EQ(result.skus_created, 10u);
  EXPECT_EQ(result.demands_created, 11u);
  // Planned again first (priority 0), but the widget's stock went with the reset.
  EXPECT_EQ(demand_view("User").plans, (std::vector<std::pair<Date, double>>{{jan(10), 0}}));
  expect_planned_chain(1, "D_");
}

TEST(ScaledLaptopRunTest, WithoutPlanningNothingIsPlannedAndARepeatCountsTheSame) {
  const auto first =
      laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = 2, .plan_demands = false});
  // Success means that no error was recorded, so a run that skips planning also reports it.
  EXPECT_TRUE(first.planning_success());
  EXPECT_EQ(first.total_demands, 20u);
  EXPECT_EQ(first.skus_created, 18u);
  EXPECT_EQ(first.operations_created, 8u);
  EXPECT_EQ(first.demands_created, 20u);
  for (const auto& demand : Demand::get_all_demands_with_scenario(kBase)) {
    EXPECT_TRUE(demand->lock()->demand_plans.empty());
  }
  // Planned, then run again: the reset clears plans, stock and capacity use before the chains
  // are built again, so the repeat plans exactly as the first planned run did.
  (void)laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = 2});
  const auto again = laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = 2});
  EXPECT_TRUE(again.planning_success());
  EXPECT_EQ(again.total_demands, 20u);
  EXPECT_EQ(again.skus_created, 18u);
  EXPECT_EQ(again.operations_created, 8u);
  EXPECT_EQ(again.demands_created, 20u);
  // The DC's SKU collects ten entries from each of the two planned runs, and the first run added
  // none: 20. The demands themselves have one plan each, as the reset empties their lists.
  for (uint32_t j = 1; j <= 2; ++j) expect_planned_chain(j, "D_", 20);
}

TEST(ScaledLaptopRunTest, APlanningErrorIsReturnedWithTheCounts) {
  // An existing demand of a sample id is reused as it is, here without SKU, and only gets its
  // priority: it fails in fifth place.
  const Shared<Demand> orphan = Demand::new_with_scenario("D_1_5", 7, jan(10), 3, nullptr, kBase);
  const auto result = laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = 1});
  EXPECT_FALSE(result.planning_success());
  EXPECT_EQ(result.planning_error,
            "Failed to plan demand 5: Demand \"D_1_5\" does not have an associated SKU");
  // The reused demand is counted with the nine new ones, and the failure does not lower either
  // count.
  EXPECT_EQ(result.demands_created, 10u);
  EXPECT_EQ(result.total_demands, 10u);
  {
    const auto locked = orphan->lock();
    // Only the priority comes from the sample. Quantity 7, January 10 and lateness 3 stay, where a
    // newly made D_1_5 would have 125, February 5 and 0.
    EXPECT_EQ(locked->priority, 5);
    EXPECT_EQ(locked->quantity, 7);
    EXPECT_EQ(locked->request_date, jan(10));
    EXPECT_EQ(locked->max_lateness, 3);
  }
  for (unsigned d = 1; d <= 10; ++d) {
    // The first four keep their plans, the fifth fails and ends the run, and six to ten are never
    // reached.
    EXPECT_EQ(plan_count_of("D_1_" + std::to_string(d)), d <= 4 ? 1u : 0u) << d;
  }
}

TEST(ScaledLaptopRunTest, TraceLevelOneTracesThePlanning) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  // The untraced run comes first to show that the trace text is absent by default, so finding it
  // in the second run is the effect of the trace level alone.
  const std::string quiet = capture_stdout(
      [] { (void)laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = 1}); });
  EXPECT_EQ(quiet.find("JIT Planning"), std::string::npos);
  const std::string traced = capture_stdout([] {
    (void)laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = 1, .trace_level = 1});
  });
  EXPECT_NE(traced.find("JIT Planning  Demand Id: \"D_1_1\" for Quantity: 125.0 on Date: "
                        "2024-02-01"),
            std::string::npos)
      << traced;
}

// The HTTP route's run.

TEST(BaseSupplyChainRunTest, PrintsBothTimingLinesAndPlansDemandsDjd) {
  laptop_sc_scaled::BaseRunResult result;
  const std::string out =
      capture_stdout([&] { result = laptop_sc_scaled::create_base_supply_chain(1); });
  ASSERT_TRUE(result.planning_success());
  ASSERT_TRUE(result.planning_time.has_value());
  // The expected text is built from the durations in the result, so it matches whatever the run
  // took. The whole capture is compared, so any further line would fail the test.
  EXPECT_EQ(
      out, "Time taken to create 1 laptop supply chains: " + format_duration(result.creation_time) +
               "\nTime taken till planning all demands: " + format_duration(*result.planning_time) +
               "\n");
  // The planning time here is measured from the start of the run and includes the creation, so the
  // three values can only grow. In the scaled run's result, creation and planning are separate and
  // are added up.
  EXPECT_LE(result.creation_time, *result.planning_time);
  EXPECT_LE(*result.planning_time, result.total_time);
  EXPECT_EQ(Demand::get_all_demands_with_scenario(kBase).size(), 10u);
  expect_planned_chain(1, "D");
}

TEST(BaseSupplyChainRunTest, ARepeatBuildsOnWhatTheFirstLeft) {
  // A demand of priority 0 made beforehand goes first and takes Plant1's last bucket.
  const Shared<Demand> early =
      Demand::new_with_scenario("Early", 100, feb(1), 0, create_laptop_supply_chain(1), kBase);
  // The sample's priorities start at 1 for day 1 of chain 1, so 0 comes before all of them.
  early->lock()->priority = 0;
  (void)capture_stdout([] { (void)laptop_sc_scaled::create_base_supply_chain(1); });
  EXPECT_EQ(demand_view("Early").plans, (std::vector<std::pair<Date, double>>{{feb(1), 100}}));
  // The first plan in the list is Early's. Its 100 fill the January 30 bucket, so the sample
  // demand for February 1 has to be made on earlier days.
  EXPECT_EQ(plans_of(operation("Make_Laptop@Plant1_1")).front(), make_run(feb(1), 100));

  // No reset: the second run finds every demand met and plans nothing more.
  const auto before = plans_of(operation("Make_Laptop@Plant2_1"));
  (void)capture_stdout([] { (void)laptop_sc_scaled::create_base_supply_chain(1); });
  EXPECT_EQ(Demand::get_all_demands_with_scenario(kBase).size(), 11u);
  // The repeat finds the demands by id and reuses them, and as they are already met in full, none
  // gets a second plan.
  for (unsigned d = 1; d <= 10; ++d) EXPECT_EQ(plan_count_of("D1_" + std::to_string(d)), 1u);
  EXPECT_EQ(plans_of(operation("Make_Laptop@Plant2_1")), before);
}

TEST(BaseSupplyChainRunTest, APlanningErrorSkipsTheSecondLine) {
  (void)Demand::new_with_scenario("D1_3", 125, feb(3), 0, nullptr, kBase);
  laptop_sc_scaled::BaseRunResult result;
  const std::string out =
      capture_stdout([&] { result = laptop_sc_scaled::create_base_supply_chain(1); });
  EXPECT_EQ(result.planning_error,
            "Failed to plan demand 3: Demand \"D1_3\" does not have an associated SKU");
  // The time is left unset rather than zero when planning fails, so it has to be tested before it
  // is read.
  EXPECT_FALSE(result.planning_time.has_value());
  EXPECT_EQ(out, "Time taken to create 1 laptop supply chains: " +
                     format_duration(result.creation_time) + "\n");
  // The demand before the failing one keeps its plan; the one after it is not reached.
  EXPECT_EQ(plan_count_of("D1_2"), 1u);
  EXPECT_EQ(plan_count_of("D1_4"), 0u);
}

// What two concurrent requests of the route do: one thread links producers to SKUs and groups
// them (SKU, then its operations) while another plans (an operation or an alternate group,
// then the SKUs it books). Every run must finish, whatever the interleaving.
TEST(BaseSupplyChainRunTest, ConcurrentRunsAllFinishAndPlanEveryDemand) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  constexpr uint32_t kChains = 3;
  // Sized for all runs up front, so threads write to separate elements and the vector never moves:
  // thread 2 in round 1 writes element 2 x 3 + 1 = 7.
  std::vector<laptop_sc_scaled::BaseRunResult> results(kThreads * kRounds);
  (void)capture_stdout([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop goes on changing t. The results
      // may be captured by reference, as the threads are joined before the vector goes out of
      // scope.
      threads.emplace_back([&results, t] {
        for (int round = 0; round < kRounds; ++round) {
          results[t * kRounds + round] = laptop_sc_scaled::create_base_supply_chain(kChains);
        }
      });
    }
    // Joined inside the capture, so all output falls within it. A thread object destroyed while
    // still joinable would end the program.
    for (std::thread& thread : threads) thread.join();
  });
  for (const auto& result : results) EXPECT_TRUE(result.planning_success());
  // All twelve runs use the same ids, so 30 demands must remain, with no duplicates from two
  // threads creating the same one at once.
  EXPECT_EQ(Demand::get_all_demands_with_scenario(kBase).size(), kChains * 10u);
  for (uint32_t chain = 1; chain <= kChains; ++chain) {
    for (unsigned d = 1; d <= 10; ++d) {
      std::string id = "D";
      id += std::to_string(chain);
      id = chain_name(id, d);
      // At least one, not exactly one: the number of plans a demand gets may depend on how the
      // runs interleave.
      EXPECT_GE(plan_count_of(id), 1u) << id;
    }
  }
}

}  // namespace
}  // namespace supply
