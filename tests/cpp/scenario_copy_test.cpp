// A scenario copy's two ways of making the target's objects: rows made from the source's rows
// when the target holds nothing of a kind, get-or-create by name when it does. Both must carry
// the same; the first also numbers and lists the target's objects exactly as the source does.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "models/alternate_operation.h"
#include "models/demand.h"
#include "models/network.h"
#include "models/scenario.h"
#include "models/simultaneous_flow.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using planning_test::capture_stdout;
using planning_test::consume;
using planning_test::jan;
using planning_test::make_load;
using planning_test::produce;

// Every scenario id in these tests is built here, so within one test the suffix alone keeps its
// scenarios apart.
std::string id_of(std::string_view suffix) {
  return planning_test::test_scenario("scenario_copy") + "." + std::string(suffix);
}

// Numbers are not padded, so names in text order are not in creation order: "M10" sorts before
// "M2".
std::string numbered(std::string_view stem, int number) {
  std::string text(stem);
  text += std::to_string(number);
  return text;
}

// A source with enough objects of every kind for several batches and for hash orders that are
// not the order of creation: parts in stock with receipts, products made by one operation or by
// two (an alternate group), bills of material, a co-product group, single and simultaneous
// loads, an operation without output, booked plans, and demands with plans.
void build_source(const std::string& s) {
  // The 24 parts are spread over locations L0 to L2. Each has one receipt of 100 to 123 in the
  // first five days, and every fourth part has a second one on the 9th, so receipt lists of length
  // one and two are both copied.
  std::vector<Shared<SKU>> parts;
  for (int i = 0; i < 24; ++i) {
    parts.push_back(SKU::create_with_scenario(numbered("PART", i), numbered("L", i % 3), s));
    SKU::add_on_hand(parts.back(), jan(1 + i % 5), 100.0 + i);
    if (i % 4 == 0) SKU::add_on_hand(parts.back(), jan(9), 7.0);
  }
  std::vector<Shared<Resource>> lines;
  for (int i = 0; i < 9; ++i) {
    lines.push_back(Resource::from_name_with_scenario(numbered("LINE", i), s));
    auto line = lines.back()->lock();
    // Utilization runs from 0.5 for LINE0 to 0.9 for LINE8. The later bucket is set without one,
    // so each line has a bucket of either sort.
    line->set_capacity_with_line_utilization(jan(1), 200.0 + i, 0.5 + 0.05 * i);
    line->set_capacity(jan(8), 90.0);
  }
  std::vector<Shared<SKU>> products;
  for (int i = 0; i < 16; ++i) {
    const Shared<SKU> product = SKU::create_with_scenario(numbered("PROD", i), "L0", s);
    products.push_back(product);
    // PROD0, PROD4, PROD8 and PROD12 get two makers and so an alternate group; the other products
    // get one.
    const int makers = i % 4 == 0 ? 2 : 1;
    for (int m = 0; m < makers; ++m) {
      // Every third product consumes two parts at once: PROD3 takes 1.0 of PART3 and 2.5 of
      // PART10. The flows are made anew for each maker, so two makers of one product share no flow
      // object.
      MaterialFlowVariant inputs =
          i % 3 == 0 ? MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(
                           {consume(1.0, parts[i]), consume(2.5, parts[(i + 7) % 24])}))
                     : MaterialFlowVariant::make_single(consume(1.5, parts[i]));
      ResourceFlowVariant loads = ResourceFlowVariant::make_single(make_load(1.0, lines[i % 9]));
      // Every fifth product loads two lines: PROD5 puts 1.0 on LINE5 and 0.5 on LINE6. PROD0 and
      // PROD15 fall under both rules and have grouped inputs as well as grouped loads.
      if (i % 5 == 0) {
        auto group = make_shared_locked<SimultaneousResourceFlow>();
        group->lock()->flows = {make_load(1.0, lines[i % 9]), make_load(0.5, lines[(i + 1) % 9])};
        loads = ResourceFlowVariant::make_simultaneous(group);
      }
      // The letter keeps the makers of one product apart, as in MAKE0a and MAKE0b. Operations are
      // matched by name when a target already holds some, so names must not repeat within a
      // scenario.
      std::string name = numbered("MAKE", i);
      name += static_cast<char>('a' + m);
      const Shared<Operation> make = Operation::new_with_scenario(
          name, 1 + m, 1, 1, MaterialFlowVariant::make_single(produce(1.0, product)),
          std::move(inputs), std::move(loads), s);
      SKU::add_producing_operation(product, make);
      auto op = make->lock();
      op->create_operation_plan_and_play(jan(2 + i % 3), jan(4 + i % 3), 3.0 + i, true);
      // The first maker has two plans and the second only one, so the plan lists in an alternate
      // group differ in length.
      if (m == 0) op->create_operation_plan_and_play(jan(10), jan(11), 1.0, true);
    }
    // Comes after the loop over the makers so that the top choice is worked out with all of the
    // product's producers added.
    SKU::generate_top_producing_operation(product);
  }
  // The co-product case: one operation yields PROD1 and PROD2 through a grouped produce flow. The
  // empty braces give it no loads.
  Operation::new_with_scenario("SPLIT", 1, 1, 1,
                               MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(
                                   {produce(1.0, products[1]), produce(0.5, products[2])})),
                               MaterialFlowVariant::make_single(consume(1.0, parts[3])), {}, s);
  // The empty produce flow makes this the operation without output, which a copy has to carry
  // without finding a flow there.
  Operation::new_with_scenario("SINK", 0, 1, 1, {},
                               MaterialFlowVariant::make_single(consume(1.0, parts[5])), {}, s);
  // With 40 demands on 16 products, PROD0 to PROD7 are ordered three times and the others twice.
  // Each demand gets one plan, and every third a second one on the 12th.
  for (int i = 0; i < 40; ++i) {
    const Shared<Demand> demand =
        Demand::new_with_scenario(numbered("ORDER", i), 5.0 + i, jan(5 + i % 9),
                                  static_cast<uint16_t>(i % 4), products[i % 16], s);
    demand->lock()->priority = 3;
    Demand::add_demand_plan(demand, 2.0 + i, jan(6 + i % 9), i % 2 == 0);
    if (i % 3 == 0) Demand::add_demand_plan(demand, 1.0, jan(12), false);
  }
}

// What a scenario's objects carry, as text keyed by kind and name: everything a copy carries
// (with the names of what each object links to) and the fields it leaves at a new object's.
// Orders a copy by name does not keep (an SKU's producers, an alternate group's members) are
// sorted.
std::map<std::string, std::string> carried(const std::string& scenario) {
  // The kind in front of each key keeps, say, a resource and an operation of the same name apart.
  // A map sorts its keys, so the order in which a scenario lists its objects drops out of the
  // comparison; listings_of covers that order.
  std::map<std::string, std::string> texts;
  // Gives "-" for a null handle, which is also what a weak link to a destroyed SKU yields. The
  // name is returned by value, so it outlives the SKU's lock.
  const auto sku_name = [](const Shared<SKU>& sku) { return sku ? sku->lock()->name : "-"; };
  const auto flow_text = [&](const Shared<Flow>& flow) {
    // Copies the flow so that its lock is gone before sku_name locks the SKU. Two calls named
    // lock() meet here: on a Shared handle it locks the object, on the weak sku link it only gives
    // back a handle.
    const Flow copy = *flow->lock();
    std::ostringstream out;
    out << (copy.is_consume_flow ? "-" : "+") << copy.quantity_per << " "
        << sku_name(copy.sku.lock()) << ";";
    return out.str();
  };
  // An empty variant gives an empty text. The members of a group keep their order, so a copy that
  // reorders them gives a different text.
  const auto material_text = [&](const MaterialFlowVariant& variant) {
    std::string text;
    if (const Shared<Flow> flow = variant.single()) text = flow_text(flow);
    if (const Shared<SimultaneousFlow> group = variant.simultaneous()) {
      text = "group:";
      // The vector is copied while the group is locked. Looping over the member itself would go on
      // after the temporary lock had ended.
      for (const Shared<Flow>& flow : std::vector<Shared<Flow>>(group->lock()->flows)) {
        text += flow_text(flow);
      }
    }
    return text;
  };
  const auto operation_names = [](std::vector<Shared<Operation>> operations) {
    std::vector<std::string> names;
    for (const Shared<Operation>& operation : operations) names.push_back(operation->lock()->name);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + ",";
    return text;
  };
  for (const Shared<SKU>& handle : SKU::get_all_skus_with_scenario(scenario)) {
    std::ostringstream out;
    std::vector<Shared<Operation>> producers;
    // Producers and top choice are taken out of the block below as copies, so the operations and
    // the alternate group are locked only after the SKU's lock is released.
    OperationVariant top;
    {
      auto sku = handle->lock();
      out << "profile:";
      for (const auto& [date, change] : sku->inventory_profile.profile()) {
        out << date.to_string() << "=" << change << ",";
      }
      out << " receipts:";
      if (sku->on_hand_flows) {
        // Compares handles, so the SKU is not locked a second time. A copy whose on-hand flow
        // still led to the source's SKU would read "other" here, even though the names agree.
        out << (sku->on_hand_flows->produce_flow->lock()->sku.lock() == handle ? "own" : "other");
        for (const FlowPlan& receipt : sku->on_hand_flows->in_flows) {
          // A question mark shows a receipt whose flow is not the one flow that the SKU's receipts
          // share.
          out << "," << receipt.date.to_string() << "=" << receipt.quantity
              << (receipt.flow == sku->on_hand_flows->produce_flow ? "" : "?");
        }
      }
      // The conversion to int makes the level print as a number even if its type is a character
      // type.
      out << " level:" << int{sku->level} << " linked:" << (sku->product != nullptr)
          << (sku->location != nullptr) << " demand plans:" << sku->demand_plans.size();
      producers = sku->producing_operations;
      top = sku->top_producing_operation;
    }
    // The kind is written next to the names because an alternate group with a single member would
    // otherwise read the same as a basic choice.
    out << " producers:" << operation_names(producers) << " top:" << static_cast<int>(top.kind());
    if (const auto basic = top.basic()) out << operation_names({basic});
    if (const auto group = top.alternate()) out << operation_names(group->lock()->alternates);
    texts["sku " + handle->lock()->name] = out.str();
  }
  for (const Shared<Resource>& handle : Resource::get_all_resources_with_scenario(scenario)) {
    std::ostringstream out;
    auto resource = handle->lock();
    out << "constrained:" << resource->is_constrained;
    // A copy takes what the source has left as its original capacity, so a source with booked
    // capacity and its copy differ in this text. The tests therefore compare one copy with another
    // copy, not with the source.
    for (const CapacityBucket& bucket : resource->capacity_buckets()) {
      out << " " << bucket.start_date.to_string() << "=" << bucket.available_capacity << "/"
          << bucket.original_capacity << "/" << bucket.line_utilization;
    }
    texts["resource " + resource->resource_name] = out.str();
  }
  for (const Shared<Operation>& handle : Operation::get_all_operations_with_scenario(scenario)) {
    std::ostringstream out;
    // Flows, loads and plans are copied out under the operation's lock and described after it is
    // released, since each of them has a lock of its own.
    MaterialFlowVariant produce_flow, consume_flow;
    std::vector<Shared<ResourceFlow>> loads;
    std::vector<Shared<OperationPlan>> plans;
    std::string name;
    {
      auto operation = handle->lock();
      name = operation->name;
      out << operation->lead_time << "/" << operation->min_lot << "/" << operation->increment
          << " category:" << static_cast<int>(operation->category)
          << " periods:" << operation->effective_periods.size();
      produce_flow = operation->produce_flow;
      consume_flow = operation->consume_flow;
      loads = operation->resource_flow.flows();
      plans = operation->operation_plans.all();
    }
    out << " out:" << material_text(produce_flow) << " in:" << material_text(consume_flow)
        << " loads:";
    for (const Shared<ResourceFlow>& load : loads) {
      const ResourceFlow copy = *load->lock();
      out << copy.quantity_per << " " << copy.resource->lock()->resource_name << ";";
    }
    for (const Shared<OperationPlan>& plan : plans) {
      out << " plan:" << planning_test::view_of(plan);
      std::vector<Shared<Flow>> flows;
      {
        auto run = plan->lock();
        // Only the flow handles are gathered while the plan is locked; the SKU names behind them
        // are read after the block.
        for (const FlowPlan& flow_plan : run->in_flows()) flows.push_back(flow_plan.flow);
        for (const FlowPlan& flow_plan : run->out_flows()) flows.push_back(flow_plan.flow);
        // Compares the plan's link back with this very operation, so a copied plan that still
        // belongs to the source's operation is told apart although the names agree.
        out << (run->operation.lock() == handle ? "" : " (other operation)");
      }
      for (const Shared<Flow>& flow : flows) out << sku_name(flow->lock()->sku.lock()) << ",";
    }
    texts["operation " + name] = out.str();
  }
  for (const Shared<Demand>& handle : Demand::get_all_demands_with_scenario(scenario)) {
    std::ostringstream out;
    // Stays null for a demand without a SKU, which then prints as "-".
    Shared<SKU> sku;
    std::string id;
    {
      auto demand = handle->lock();
      id = demand->id;
      sku = demand->sku;
      out << demand->quantity << " " << demand->request_date.to_string() << " "
          << demand->max_lateness << " priority:" << demand->priority << " plans:";
    }
    for (const auto& [quantity, date, root_cause] :
         planning_test::demand_plan_rows(handle->lock()->demand_plans)) {
      out << quantity << "@" << date.to_string() << (root_cause ? "!" : "") << ",";
    }
    out << " sku:" << sku_name(sku);
    texts["demand " + id] = out.str();
  }
  return texts;
}

// Names of each kind in the order the scenario lists them. The defaulted comparison goes element
// by element, so it fails on a changed order that carried would not notice.
struct Listings {
  std::vector<std::string> skus;
  std::vector<std::string> resources;
  std::vector<std::string> operations;
  std::vector<std::string> demands;

  friend bool operator==(const Listings&, const Listings&) = default;
};

Listings listings_of(const std::string& scenario) {
  Listings listed;
  for (const auto& sku : SKU::get_all_skus_with_scenario(scenario)) {
    listed.skus.push_back(sku->lock()->name);
  }
  for (const auto& resource : Resource::get_all_resources_with_scenario(scenario)) {
    listed.resources.push_back(resource->lock()->resource_name);
  }
  for (const auto& operation : Operation::get_all_operations_with_scenario(scenario)) {
    listed.operations.push_back(operation->lock()->name);
  }
  for (const auto& demand : Demand::get_all_demands_with_scenario(scenario)) {
    listed.demands.push_back(demand->lock()->id);
  }
  return listed;
}

// An object's network_id is the index of its row in its scenario's table of that kind. The check
// compares handles, so an object from another scenario fails even if its id is in range and its
// name is the same. The fatal assertions end only this helper, not the test that calls it.
template <class T>
void expect_own_row(const Shared<T>& object, const std::string& scenario) {
  ASSERT_NE(object, nullptr);
  std::shared_ptr<Network> network = find_network(scenario);
  ASSERT_NE(network, nullptr);
  if constexpr (std::is_same_v<T, SKU>) {
    // The id is copied out first, so the object's lock is no longer held when the table is opened
    // for reading. The other branches do the same.
    const SkuId id = object->lock()->network_id;
    // The table is only available inside the callback, so a failed assertion there leaves the
    // callback and not this function.
    SKU::read_table_with_scenario(scenario, [&](const SKU::Rows& skus) {
      ASSERT_LT(id.index(), skus.size());
      EXPECT_EQ(skus.row(id), object);
    });
  } else if constexpr (std::is_same_v<T, Resource>) {
    const ResourceId id = object->lock()->network_id;
    // The read guard is a local variable so that it covers both the size check and the row lookup.
    auto resources = network->resources.read();
    ASSERT_LT(id.index(), resources->size());
    EXPECT_EQ(resources->row(id), object);
  } else if constexpr (std::is_same_v<T, Operation>) {
    const OperationId id = object->lock()->network_id;
    auto operations = network->operations.read();
    ASSERT_LT(id.index(), operations->size());
    EXPECT_EQ(operations->row(id), object);
  } else {
    const DemandId id = object->lock()->network_id;
    auto demands = network->demands.read();
    ASSERT_LT(id.index(), demands->size());
    EXPECT_EQ(demands->row(id), object);
  }
}

// Every object of the scenario is the row its id names, and every link of the scenario's
// objects (flows, loads, on-hand receipts, plans, a demand's SKU if any) leads to one of its
// own rows.
void expect_links_to_own_rows(const std::string& scenario) {
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(scenario)) {
    expect_own_row(sku, scenario);
    // Taken out under the SKU's lock and followed afterwards. It stays null for a SKU without
    // receipts, and the check below is then skipped.
    Shared<Flow> on_hand;
    {
      auto locked = sku->lock();
      EXPECT_EQ(locked->scenario_id, scenario);
      if (locked->on_hand_flows) on_hand = locked->on_hand_flows->produce_flow;
    }
    if (on_hand) {
      EXPECT_EQ(on_hand->lock()->sku.lock(), sku);
    }
  }
  for (const Shared<Resource>& resource : Resource::get_all_resources_with_scenario(scenario)) {
    expect_own_row(resource, scenario);
  }
  for (const Shared<Operation>& operation : Operation::get_all_operations_with_scenario(scenario)) {
    expect_own_row(operation, scenario);
    std::vector<Shared<Flow>> flows;
    std::vector<Shared<ResourceFlow>> loads;
    std::vector<Shared<OperationPlan>> plans;
    {
      auto locked = operation->lock();
      EXPECT_EQ(locked->scenario_id, scenario);
      // Pointers let one loop walk both variants without copying them; they are valid only while
      // the operation is locked, which lasts to the end of this block.
      for (const MaterialFlowVariant* variant : {&locked->produce_flow, &locked->consume_flow}) {
        if (const auto flow = variant->single()) flows.push_back(flow);
        if (const auto group = variant->simultaneous()) {
          // One copy, made under the group's lock, supplies both ends of the range. Reading the
          // member twice would take the lock twice and could see two states.
          const auto members = group->lock()->flows;
          flows.insert(flows.end(), members.begin(), members.end());
        }
      }
      loads = locked->resource_flow.flows();
      plans = locked->operation_plans.all();
    }
    // A weak link whose SKU is gone gives a null handle, and expect_own_row reports that as a
    // failure.
    for (const Shared<Flow>& flow : flows) expect_own_row(flow->lock()->sku.lock(), scenario);
    for (const Shared<ResourceFlow>& load : loads) {
      expect_own_row(Shared<Resource>(load->lock()->resource), scenario);
    }
    for (const Shared<OperationPlan>& plan : plans) {
      std::vector<Shared<Flow>> planned;
      {
        auto run = plan->lock();
        EXPECT_EQ(run->operation.lock(), operation);
        for (const FlowPlan& flow_plan : run->in_flows()) planned.push_back(flow_plan.flow);
        for (const FlowPlan& flow_plan : run->out_flows()) planned.push_back(flow_plan.flow);
      }
      for (const Shared<Flow>& flow : planned) {
        // A plan must use the operation's own flow objects, not merely flows to the same SKU. A
        // plan that kept the source's flows is caught here by its handles.
        EXPECT_NE(std::find(flows.begin(), flows.end(), flow), flows.end());
      }
    }
  }
  for (const Shared<Demand>& demand : Demand::get_all_demands_with_scenario(scenario)) {
    expect_own_row(demand, scenario);
    const Shared<SKU> sku = demand->lock()->sku;
    if (sku) expect_own_row(sku, scenario);
  }
}

// Copies source into target and drops whatever is printed. The target is expected to exist
// already, so new_scenario_quietly comes first in the tests. The target scenario stays locked for
// the whole copy, because clone_scenario_from works on the locked object and takes the source only
// by id.
void copy_quietly(const std::string& target, const std::string& source) {
  const Shared<Scenario> scenario = Scenario::fetch(target);
  ASSERT_NE(scenario, nullptr);
  capture_stdout([&] {
    auto locked = scenario->lock();
    ASSERT_TRUE(Scenario::clone_scenario_from(*locked, source).ok());
  });
}

// A source need not go through this: build_source makes objects under its id without calling it,
// and copying from that id still succeeds.
void new_scenario_quietly(const std::string& id) {
  capture_stdout([&] { Scenario::new_scenario(id, std::nullopt, ""); });
}

// The target holds nothing before the copy, so all four kinds are made row by row from the
// source's rows.
TEST(ScenarioCopyPathsTest, NewScenarioNumbersAndListsAsTheSource) {
  const std::string source = id_of("source");
  build_source(source);
  const std::string target = id_of("target");
  new_scenario_quietly(target);
  copy_quietly(target, source);

  // Checked first because the loops below pair the objects of both scenarios by their position in
  // the lists.
  EXPECT_EQ(listings_of(target), listings_of(source));
  // Row i was made from row i.
  const std::vector<Shared<SKU>> source_skus = SKU::get_all_skus_with_scenario(source);
  const std::vector<Shared<SKU>> target_skus = SKU::get_all_skus_with_scenario(target);
  ASSERT_EQ(target_skus.size(), source_skus.size());
  for (size_t i = 0; i < source_skus.size(); ++i) {
    EXPECT_EQ(target_skus[i]->lock()->network_id, source_skus[i]->lock()->network_id);
  }
  const auto source_demands = Demand::get_all_demands_with_scenario(source);
  const auto target_demands = Demand::get_all_demands_with_scenario(target);
  ASSERT_EQ(target_demands.size(), source_demands.size());
  for (size_t i = 0; i < source_demands.size(); ++i) {
    EXPECT_EQ(target_demands[i]->lock()->network_id, source_demands[i]->lock()->network_id);
  }
  expect_links_to_own_rows(target);
  // A name added later is found and listed like any other.
  const Shared<SKU> added = SKU::new_with_scenario("LATE@L0", target);
  EXPECT_EQ(SKU::fetch_with_scenario("LATE@L0", target), added);
  EXPECT_EQ(added->lock()->network_id, SkuId(static_cast<uint32_t>(source_skus.size())));
  EXPECT_EQ(SKU::get_all_skus_with_scenario(target).size(), source_skus.size() + 1);
}

// Each case puts one extra object of some kinds into the target, which sends those kinds through
// the copy by name while the others are still made from rows. Links between kinds then run from
// objects made one way to objects made the other way, and the result must still equal that of a
// copy into an empty target.
TEST(ScenarioCopyPathsTest, KindsHeldBeforeAreCopiedByNameWithTheSameResult) {
  const std::string source = id_of("source");
  build_source(source);
  const std::string fresh = id_of("fresh");
  new_scenario_quietly(fresh);
  copy_quietly(fresh, source);
  // The yardstick is a copy into an empty target, because capacities change on the first copy and
  // the source's own text could not be used.
  const std::map<std::string, std::string> expected = carried(fresh);
  const Listings fresh_listed = listings_of(fresh);

  // The flags say which kinds the target holds beforehand. The name is also the suffix of the
  // target's id, so the cases do not share a target.
  struct Case {
    const char* name;
    bool skus, resources, operations, demands;
  };
  const Case cases[] = {
      {"skus", true, false, false, false},       {"resources", false, true, false, false},
      {"operations", false, false, true, false}, {"demands", false, false, false, true},
      {"all", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = id_of(c.name);
    new_scenario_quietly(target);
    // One object of each such kind that is no namesake of the source's.
    if (c.skus) SKU::new_with_scenario("EXTRA@L", target);
    if (c.resources) Resource::from_name_with_scenario("EXTRA", target);
    if (c.operations) Operation::new_with_scenario("EXTRA", 1, 1, 1, {}, {}, {}, target);
    // The extra demand has no SKU, which is why expect_links_to_own_rows follows a demand's SKU
    // only when there is one.
    if (c.demands) Demand::new_with_scenario("EXTRA", 1.0, jan(3), 0, nullptr, target);
    copy_quietly(target, source);

    std::map<std::string, std::string> copied = carried(target);
    // All four keys are erased in every case, since erasing a key that is not there does nothing.
    for (const char* extra : {"sku EXTRA@L", "resource EXTRA", "operation EXTRA", "demand EXTRA"}) {
      copied.erase(extra);
    }
    EXPECT_EQ(copied, expected);
    expect_links_to_own_rows(target);

    // A kind held before lists the extra object and the copied ones; the others list as the
    // source does.
    const Listings listed = listings_of(target);
    // For a kind held before, only the names and how often each occurs are compared; a multiset
    // also catches a name listed twice. The wanted names are passed by value because the extra one
    // is appended to them.
    const auto expect_listing = [](bool held, std::vector<std::string> names,
                                   std::vector<std::string> wanted, const char* extra) {
      if (!held) {
        EXPECT_EQ(names, wanted);
        return;
      }
      wanted.push_back(extra);
      EXPECT_EQ(std::multiset(names.begin(), names.end()),
                std::multiset(wanted.begin(), wanted.end()));
    };
    expect_listing(c.skus, listed.skus, fresh_listed.skus, "EXTRA@L");
    expect_listing(c.resources, listed.resources, fresh_listed.resources, "EXTRA");
    expect_listing(c.operations, listed.operations, fresh_listed.operations, "EXTRA");
    expect_listing(c.demands, listed.demands, fresh_listed.demands, "EXTRA");
  }
}

// A resource the target held before keeps its own buckets and takes the source's over them,
// each with what the source has left as its original capacity and with its line utilization.
TEST(ScenarioCopyPathsTest, ANamesakeResourceTakesTheSourcesBucketsOverItsOwn) {
  // The braces around each setup drop the lock on the line before the copy reads or changes it.
  const std::string source = id_of("line source");
  new_scenario_quietly(source);
  {
    auto line = Resource::from_name_with_scenario("LINE", source)->lock();
    line->set_capacity_with_line_utilization(jan(1), 50.0, 0.75);
    line->set_capacity(jan(2), 40.0);
    // Lowers only what is available and leaves the original capacity at 40, so the result shows
    // which of the two the copy takes.
    line->capacities.at(jan(2)).available_capacity = 15.0;  // booked in part
  }
  const std::string target = id_of("line target");
  new_scenario_quietly(target);
  {
    auto line = Resource::from_name_with_scenario("LINE", target)->lock();
    // One bucket shares its date with the source and one does not, to show replacing and keeping
    // side by side.
    line->set_capacity_with_line_utilization(jan(1), 10.0, 0.25);
    line->set_capacity_with_line_utilization(jan(5), 20.0, 0.5);
  }
  copy_quietly(target, source);

  std::vector<std::string> buckets;
  for (const CapacityBucket& bucket :
       Resource::from_name_with_scenario("LINE", target)->lock()->capacity_buckets()) {
    std::ostringstream out;
    out << bucket.start_date.to_string() << "=" << bucket.available_capacity << "/"
        << bucket.original_capacity << "/" << bucket.line_utilization;
    buckets.push_back(out.str());
  }
  // On the 1st the source's 50 at 0.75 replaces the target's 10 at 0.25. On the 2nd the 15 left of
  // 40 becomes both the available and the original capacity. The 5th is known only to the target
  // and stays as it was.
  EXPECT_EQ(buckets, (std::vector<std::string>{"2024-01-01=50/50/0.75", "2024-01-02=15/15/1",
                                               "2024-01-05=20/20/0.5"}));
}

// Makes the first copy itself a source, so whatever a copy holds must be complete enough to be
// copied again.
TEST(ScenarioCopyPathsTest, CopyOfACopyCarriesTheSameAndListsAsTheFirst) {
  const std::string source = id_of("source");
  build_source(source);
  const std::string first = id_of("first");
  const std::string second = id_of("second");
  new_scenario_quietly(first);
  copy_quietly(first, source);
  new_scenario_quietly(second);
  copy_quietly(second, first);
  // Order is compared with the original source, content with the first copy: capacities turn into
  // what was left on the first copy and stay the same on the second.
  EXPECT_EQ(listings_of(second), listings_of(source));
  EXPECT_EQ(carried(second), carried(first));
  expect_links_to_own_rows(second);
  // The copies share no object with each other or with the source.
  const auto first_skus = SKU::get_all_skus_with_scenario(first);
  const auto second_skus = SKU::get_all_skus_with_scenario(second);
  const auto source_skus = SKU::get_all_skus_with_scenario(source);
  for (size_t i = 0; i < source_skus.size(); ++i) {
    EXPECT_NE(second_skus[i], first_skus[i]);
    EXPECT_NE(first_skus[i], source_skus[i]);
  }
}

// The source's producer list runs from M6 down to M0, yet the copy's runs from M0 up to M6. The
// order in a new scenario comes from the operations' ids, not from the list in the source's SKU.
TEST(ScenarioCopyPathsTest, ProducersOfANewScenarioFollowTheSourcesOperationOrder) {
  const std::string source = id_of("source");
  const Shared<SKU> out = SKU::new_with_scenario("OUT@L", source);
  // Added as producers in the reverse of their creation order.
  std::vector<Shared<Operation>> makers;
  for (int i = 0; i < 7; ++i) {
    makers.push_back(Operation::new_with_scenario(
        numbered("M", i), 1, 1, 1, MaterialFlowVariant::make_single(produce(1.0, out)), {}, {},
        source));
  }
  for (auto maker = makers.rbegin(); maker != makers.rend(); ++maker) {
    SKU::add_producing_operation(out, *maker);
  }
  const std::string target = id_of("target");
  new_scenario_quietly(target);
  copy_quietly(target, source);
  std::vector<std::string> producers;
  // The list is copied under the SKU's lock, and the operations are then locked one at a time
  // without it.
  for (const auto& producer : std::vector<Shared<Operation>>(
           SKU::fetch_with_scenario("OUT@L", target)->lock()->producing_operations)) {
    producers.push_back(producer->lock()->name);
  }
  EXPECT_EQ(producers, (std::vector<std::string>{"M0", "M1", "M2", "M3", "M4", "M5", "M6"}));
}

// Producers of many SKUs, their operations interleaved in id order and listed in reverse: each
// SKU of the copy lists its own producers, in id order.
TEST(ScenarioCopyPathsTest, ProducersOfSeveralSkusEachFollowTheSourcesOperationOrder) {
  // 600 operations for five SKUs make a list that has to be sorted out by SKU, where a mix-up
  // between neighbours would show as a foreign name or a wrong order.
  const std::string source = id_of("source");
  std::vector<Shared<SKU>> outs;
  for (int k = 0; k < 5; ++k)
    outs.push_back(SKU::new_with_scenario(numbered("OUT", k) + "@L", source));
  std::vector<std::vector<Shared<Operation>>> makers(outs.size());
  std::vector<std::vector<std::string>> expected(outs.size());
  for (int i = 0; i < 600; ++i) {
    // SKU k makes with operations i = k, k + 5, ... and the last one with a few more.
    const size_t k = i % 7 < 5 ? i % 7 : 4;
    makers[k].push_back(Operation::new_with_scenario(
        numbered("M", i), 1, 1, 1, MaterialFlowVariant::make_single(produce(1.0, outs[k])), {}, {},
        source));
    // Noted in creation order, which is id order, whereas the loop below adds the producers to the
    // SKU backwards.
    expected[k].push_back(numbered("M", i));
  }
  for (size_t k = 0; k < outs.size(); ++k) {
    for (auto maker = makers[k].rbegin(); maker != makers[k].rend(); ++maker) {
      SKU::add_producing_operation(outs[k], *maker);
    }
  }
  const std::string target = id_of("target");
  new_scenario_quietly(target);
  copy_quietly(target, source);
  for (size_t k = 0; k < outs.size(); ++k) {
    SCOPED_TRACE(k);
    // Looked up by name in the target, so a SKU that was not copied stops the test here and is not
    // dereferenced below.
    const Shared<SKU> out = SKU::fetch_with_scenario(numbered("OUT", k) + "@L", target);
    ASSERT_NE(out, nullptr);
    std::vector<std::string> producers;
    for (const auto& producer : std::vector<Shared<Operation>>(out->lock()->producing_operations)) {
      producers.push_back(producer->lock()->name);
    }
    EXPECT_EQ(producers, expected[k]);
  }
}

// A copy numbers its plans as if copied one after another, operation by operation in id order
// and each operation's plans in their order, from ids no other plan took, however the work is
// spread. Enough operations for many ranges of work, with 0 to 3 plans each.
TEST(ScenarioCopyPathsTest, PlansOfACopyAreNumberedOperationAfterOperation) {
  const std::string source = id_of("source");
  const Shared<SKU> out = SKU::new_with_scenario("OUT@L", source);
  for (int i = 0; i < 900; ++i) {
    const Shared<Operation> make = Operation::new_with_scenario(
        numbered("M", i), 1, 1, 1, MaterialFlowVariant::make_single(produce(1.0, out)), {}, {},
        source);
    auto op = make->lock();
    // The number of plans goes 0, 1, 2, 3 and starts again, so operations without plans lie
    // between the others and must not leave a gap in the numbers.
    for (int p = 0; p < i % 4; ++p) {
      op->create_operation_plan_and_play(jan(1 + p), jan(2 + p), 1.0 + p, false);
    }
  }
  // Asking for an id is taken to use it up, so the lowest id the copy may give out is one above
  // the answer.
  const uint64_t before = OperationPlan::next_op_plan_id() + 1;
  const std::string target = id_of("target");
  new_scenario_quietly(target);
  copy_quietly(target, source);
  // Read straight after the copy, before anything else can take an id, so that it shows how many
  // ids the copy used.
  const uint64_t after = OperationPlan::next_op_plan_id();

  std::vector<uint64_t> ids;
  for (const Shared<Operation>& operation : Operation::get_all_operations_with_scenario(target)) {
    for (const auto& plan : operation->lock()->operation_plans.all()) {
      ids.push_back(plan->lock()->id);
    }
  }
  // 900 operations make 225 rounds of 0, 1, 2 and 3 plans, so 1350 plans. The check is fatal
  // because the next lines need a list that is not empty.
  ASSERT_EQ(ids.size(), 900u / 4 * (0 + 1 + 2 + 3));
  ASSERT_GE(ids.front(), before);
  for (size_t index = 0; index < ids.size(); ++index) {
    // Each id must be one above that of the plan before it, across the border between two
    // operations as well as within one.
    ASSERT_EQ(ids[index], ids.front() + index) << index;
  }
  // The next free id follows directly on the last plan, so the copy took no ids that it left
  // unused.
  EXPECT_EQ(after, ids.back() + 1);
}

// The SKU of D4 belongs to a third scenario, so the target has no SKU of that name and the copy
// leaves the demand out. The rows after it must close up.
TEST(ScenarioCopyPathsTest, ADemandLeftOutLeavesNoGapInTheIds) {
  const std::string source = id_of("source");
  const Shared<SKU> local = SKU::new_with_scenario("LOCAL@L", source);
  const Shared<SKU> foreign = SKU::new_with_scenario("FOREIGN@L", id_of("elsewhere"));
  for (int i = 0; i < 9; ++i) {
    Demand::new_with_scenario(numbered("D", i), 1.0, jan(2), 0, i == 4 ? foreign : local, source);
  }
  const std::string target = id_of("target");
  new_scenario_quietly(target);
  copy_quietly(target, source);
  std::set<std::string> ids;
  for (const Shared<Demand>& demand : Demand::get_all_demands_with_scenario(target)) {
    ids.insert(demand->lock()->id);
  }
  EXPECT_EQ(ids, (std::set<std::string>{"D0", "D1", "D2", "D3", "D5", "D6", "D7", "D8"}));
  // Has to come before D9 is made: that demand is given the source's SKU and would fail this
  // check.
  expect_links_to_own_rows(target);
  // The eight copied demands have ids 0 to 7, so the next one gets 8. Had the place of D4 been
  // kept free, it would get 9.
  EXPECT_EQ(Demand::new_with_scenario("D9", 1.0, jan(2), 0, local, target)->lock()->network_id,
            DemandId(8));
}

// Warnings of objects copied into new rows come out in the order the source lists the objects,
// however finely the work was spread: as from the batches run one after another. Enough objects
// for many ranges of work; demands list in hash order, operations by id.
TEST(ScenarioCopyPathsTest, WarningsOfNewRowsComeOutInListOrder) {
  // Every demand orders a foreign SKU of its own and every operation consumes one, so each warning
  // names a different SKU and shows which object raised it. The prefixes FD and FO tell the kinds
  // apart. The operations' output SKU is in the source itself and raises no warning.
  const std::string source = id_of("source");
  const std::string elsewhere = id_of("elsewhere");
  const Shared<SKU> local = SKU::new_with_scenario("LOCAL@L", source);
  for (int i = 0; i < 700; ++i) {
    const Shared<SKU> ordered = SKU::new_with_scenario(numbered("FD", i) + "@L", elsewhere);
    Demand::new_with_scenario(numbered("D", i), 1.0, jan(2), 0, ordered, source);
    const Shared<SKU> consumed = SKU::new_with_scenario(numbered("FO", i) + "@L", elsewhere);
    Operation::new_with_scenario(
        numbered("OP", i), 1, 1, 1, MaterialFlowVariant::make_single(produce(1.0, local)),
        MaterialFlowVariant::make_single(consume(1.0, consumed)), {}, source);
  }
  // The wanted order is read from the source's own lists, demands first and then operations. The
  // warnings are joined in the same way at the end.
  std::vector<std::string> expected;
  for (const Shared<Demand>& demand : Demand::get_all_demands_with_scenario(source)) {
    expected.push_back(demand->lock()->sku->lock()->name);
  }
  for (const Shared<Operation>& operation : Operation::get_all_operations_with_scenario(source)) {
    // The first lock() on the sku link turns the weak link into a handle, and the second locks the
    // SKU to read its name.
    expected.push_back(operation->lock()->consume_flow.single()->lock()->sku.lock()->lock()->name);
  }

  const std::string target = id_of("target");
  new_scenario_quietly(target);
  // Does the steps of copy_quietly by hand because the printed text is needed here.
  const Shared<Scenario> scenario = Scenario::fetch(target);
  const std::string printed = capture_stdout([&] {
    auto locked = scenario->lock();
    ASSERT_TRUE(Scenario::clone_scenario_from(*locked, source).ok());
  });
  // The SKUs the warnings name, each kind's in the order printed (the two kinds are copied at
  // the same time, so their lines may interleave).
  std::vector<std::string> demand_warnings, operation_warnings;
  const std::string prefix = "Warning: Could not find SKU ";
  const std::string suffix = " in scenario " + target;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can only find the prefix at the very start, so this
    // passes over lines that do not begin with it.
    if (line.rfind(prefix, 0) != 0) continue;
    // Cuts the name out by length: a line ending in "SKU FD3@L in scenario " and the target's id
    // gives "FD3@L".
    const std::string name =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    (name.rfind("FD", 0) == 0 ? demand_warnings : operation_warnings).push_back(name);
  }
  demand_warnings.insert(demand_warnings.end(), operation_warnings.begin(),
                         operation_warnings.end());
  // One comparison covers the number of warnings and the order within each kind; how the lines of
  // the two kinds were mixed in the output does not matter.
  EXPECT_EQ(demand_warnings, expected);
}

}  // namespace
}  // namespace supply
