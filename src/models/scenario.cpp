#include "models/scenario.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>

#include <algorithm>
#include <cstddef>
#include <shared_mutex>
#include <utility>

#include "core/console.h"
#include "core/duration_text.h"
#include "core/memory.h"
#include "core/registry.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/location.h"
#include "models/location_group.h"
#include "models/multi_step_process.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"

namespace supply {
namespace {

using ScenarioRegistry = Registry<TextMap<Shared<Scenario>>, LockKind::ReaderWriter>;

ScenarioRegistry& make_scenario_repository() {
  static ScenarioRegistry registry;
  auto scenarios = registry.write();
  scenarios->emplace(std::string(kBaseScenario), make_shared_locked<Scenario>(Scenario{
                                                     .id = std::string(kBaseScenario),
                                                     .description = "Base Scenario",
                                                     .created = std::chrono::system_clock::now(),
                                                     .state = ScenarioState::Active,
                                                 }));
  return registry;
}

ScenarioRegistry& scenario_repository() {
  // Built once, holding "Base", whichever thread arrives first.
  static ScenarioRegistry& registry = make_scenario_repository();
  return registry;
}

// Copies hold a source object's lock while they call into the registries, and deletion holds
// the registries while it locks objects: copies share this lock, deletion takes it alone, so
// the two orders never meet.
std::shared_mutex& scenario_structure_lock() {
  static std::shared_mutex lock;
  return lock;
}

using Clock = std::chrono::steady_clock;

std::string elapsed_since(Clock::time_point start) {
  return format_duration(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start));
}

// The memory text as a quoted literal, so its line feeds stay on the one printed line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

void say(const std::string& line) {
  console::write_stdout_line(line);
}

// About three batches per kind, each copying its objects in list order; the batches run in
// parallel on the pool.
template <class T, class CopyOne>
void copy_in_batches(const std::vector<Shared<T>>& objects, const std::string& count_line,
                     const std::string& closing_start, const std::string& closing_kind,
                     CopyOne copy_one) {
  const size_t n = objects.size();
  say(count_line + std::to_string(n));
  if (n == 0) return;
  const size_t batch_size = std::max<size_t>(1, n / 3);
  const size_t batches = (n + batch_size - 1) / batch_size;
  tbb::parallel_for(size_t{0}, batches, [&](size_t batch) {
    const size_t end = std::min((batch + 1) * batch_size, n);
    for (size_t i = batch * batch_size; i < end; ++i) copy_one(objects[i]);
  });
  say(closing_start + std::to_string(n) + closing_kind + std::to_string(batches) + " batches");
}

std::string sku_name_of(const Shared<SKU>& sku) {
  return sku ? sku->lock()->name : std::string();
}

// T's SKU of the flow's SKU name, or null with a warning.
Shared<SKU> namesake_sku(const Shared<SKU>& source_sku, const std::string& target_id) {
  const std::string name = sku_name_of(source_sku);
  Shared<SKU> found = SKU::fetch_with_scenario(name, target_id);
  if (!found) say("Warning: Could not find SKU " + name + " in scenario " + target_id);
  return found;
}

Shared<Flow> rebuild_flow(const Shared<Flow>& flow, const std::string& target_id) {
  Flow copy;
  {
    auto locked = flow->lock();
    copy = *locked;
  }
  Shared<SKU> target_sku = namesake_sku(copy.sku.lock(), target_id);
  if (!target_sku) return nullptr;
  copy.sku = target_sku;
  return make_shared_locked<Flow>(std::move(copy));
}

MaterialFlowVariant rebuild_material(const MaterialFlowVariant& variant,
                                     const std::string& target_id) {
  if (const Shared<Flow> flow = variant.single()) {
    Shared<Flow> rebuilt = rebuild_flow(flow, target_id);
    return rebuilt ? MaterialFlowVariant::make_single(std::move(rebuilt)) : MaterialFlowVariant{};
  }
  if (const Shared<SimultaneousFlow> group = variant.simultaneous()) {
    const std::vector<Shared<Flow>> members = group->lock()->flows;
    std::vector<Shared<Flow>> rebuilt;
    for (const Shared<Flow>& member : members) {
      if (Shared<Flow> flow = rebuild_flow(member, target_id)) rebuilt.push_back(std::move(flow));
    }
    // A group whose every member was skipped would move nothing.
    if (rebuilt.empty() && !members.empty()) return {};
    return MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(std::move(rebuilt)));
  }
  return {};
}

Shared<ResourceFlow> rebuild_resource_flow(const Shared<ResourceFlow>& flow,
                                           const std::string& target_id) {
  ResourceFlow copy;
  {
    auto locked = flow->lock();
    copy = *locked;
  }
  const std::string name = copy.resource ? copy.resource->lock()->resource_name : std::string();
  copy.resource = Resource::fetch_with_scenario(name, target_id);
  if (!copy.resource) {
    say("Warning: Could not find resource " + name + " in scenario " + target_id);
    return nullptr;
  }
  return make_shared_locked<ResourceFlow>(std::move(copy));
}

ResourceFlowVariant rebuild_resources(const ResourceFlowVariant& variant,
                                      const std::string& target_id) {
  if (const Shared<ResourceFlow> flow = variant.single()) {
    Shared<ResourceFlow> rebuilt = rebuild_resource_flow(flow, target_id);
    return rebuilt ? ResourceFlowVariant::make_single(std::move(rebuilt)) : ResourceFlowVariant{};
  }
  if (const Shared<SimultaneousResourceFlow> group = variant.simultaneous()) {
    const std::vector<Shared<ResourceFlow>> members = group->lock()->flows;
    SimultaneousResourceFlow rebuilt;
    for (const Shared<ResourceFlow>& member : members) {
      if (auto flow = rebuild_resource_flow(member, target_id)) {
        rebuilt.flows.push_back(std::move(flow));
      }
    }
    if (rebuilt.flows.empty() && !members.empty()) return {};
    return ResourceFlowVariant::make_simultaneous(
        make_shared_locked<SimultaneousResourceFlow>(std::move(rebuilt)));
  }
  return {};
}

// Each per-object copy reads its source under the source's lock and releases it before it
// touches the target, so no two objects of the copy are ever held together.

void clone_sku(const Shared<SKU>& source, const std::string& target_id) {
  std::string name;
  InventoryProfile profile;
  std::optional<std::vector<FlowPlan>> receipts;
  {
    auto locked = source->lock();
    name = locked->name;
    profile = locked->inventory_profile;
    if (locked->on_hand_flows) receipts = locked->on_hand_flows->in_flows;
  }
  Shared<SKU> target = SKU::new_with_scenario(name, target_id);
  std::optional<OnHandFlows> on_hand;
  if (receipts) {
    on_hand = OnHandFlows{.produce_flow = make_shared_locked<Flow>(
                              Flow{.is_consume_flow = false, .quantity_per = 1.0, .sku = target})};
    for (const FlowPlan& receipt : *receipts) on_hand->add_on_hand(receipt.date, receipt.quantity);
  }
  auto locked = target->lock();
  locked->inventory_profile = std::move(profile);
  if (on_hand) locked->on_hand_flows = std::move(on_hand);
}

void clone_resource(const Shared<Resource>& source, const std::string& target_id) {
  std::string name;
  std::map<Date, CapacityBucketValue> buckets;
  {
    auto locked = source->lock();
    name = locked->resource_name;
    buckets = locked->capacities;
  }
  Shared<Resource> target = Resource::from_name_with_scenario(name, target_id);
  auto locked = target->lock();
  for (const auto& [date, bucket] : buckets) {
    // The copy's original capacity is what the source has left, not what it started with.
    locked->capacities.insert_or_assign(
        date, CapacityBucketValue{.available_capacity = bucket.available_capacity,
                                  .original_capacity = bucket.available_capacity,
                                  .line_utilization = bucket.line_utilization});
  }
}

void clone_operation(const Shared<Operation>& source, const std::string& target_id) {
  std::string name;
  int32_t lead_time = 0, min_lot = 0, increment = 0;
  MaterialFlowVariant produce, consume;
  ResourceFlowVariant resources;
  {
    auto locked = source->lock();
    name = locked->name;
    lead_time = locked->lead_time;
    min_lot = locked->min_lot;
    increment = locked->increment;
    produce = locked->produce_flow;
    consume = locked->consume_flow;
    resources = locked->resource_flow;
  }
  MaterialFlowVariant new_produce = rebuild_material(produce, target_id);
  MaterialFlowVariant new_consume = rebuild_material(consume, target_id);
  ResourceFlowVariant new_resources = rebuild_resources(resources, target_id);
  const Shared<Flow> single = new_produce.single();
  Shared<Operation> target =
      Operation::new_with_scenario(name, lead_time, min_lot, increment, std::move(new_produce),
                                   std::move(new_consume), std::move(new_resources), target_id);
  if (!single) {
    say("Warning: Produce flow is not a single flow");
    return;
  }
  if (const Shared<SKU> sku = single->lock()->sku.lock()) SKU::add_producing_operation(sku, target);
}

void clone_operation_plans(const Shared<Operation>& source, const std::string& target_id) {
  std::string name;
  std::vector<Shared<OperationPlan>> plans;
  {
    auto locked = source->lock();
    name = locked->name;
    plans = locked->operation_plans.all();
  }
  const Shared<Operation> target = Operation::fetch_with_scenario(name, target_id);
  if (!target) {
    say("Warning: Could not find operation " + name + " in target scenario " + target_id);
    return;
  }
  for (const Shared<OperationPlan>& plan : plans) {
    Date start, end;
    double quantity = 0.0;
    {
      auto locked = plan->lock();
      start = locked->start_date;
      end = locked->end_date;
      quantity = locked->quantity;
    }
    // Not booked: the copied profiles and buckets carry the plans' effect already.
    target->lock()->create_operation_plan_and_play(start, end, quantity, false);
  }
}

void clone_demand(const Shared<Demand>& source, const std::string& target_id) {
  std::string id;
  double quantity = 0.0;
  Date request_date;
  uint16_t max_lateness = 0;
  Shared<SKU> sku;
  DemandPlanList plans;
  {
    auto locked = source->lock();
    id = locked->id;
    quantity = locked->quantity;
    request_date = locked->request_date;
    max_lateness = locked->max_lateness;
    sku = locked->sku;
    plans = locked->demand_plans;
  }
  Shared<SKU> target_sku = namesake_sku(sku, target_id);
  if (!target_sku) return;
  Shared<Demand> target = Demand::new_with_scenario(id, quantity, request_date, max_lateness,
                                                    std::move(target_sku), target_id);
  for (const DemandPlan& plan : plans) {
    Demand::add_demand_plan(target, plan.quantity, plan.date, plan.root_cause);
  }
}

void regenerate_top_producing_operations(const std::string& target_id) {
  const std::vector<Shared<SKU>> skus = SKU::get_all_skus_with_scenario(target_id);
  tbb::parallel_for(size_t{0}, skus.size(),
                    [&](size_t i) { SKU::generate_top_producing_operation(skus[i]); });
}

}  // namespace

std::string_view to_string(ScenarioState state) {
  switch (state) {
    case ScenarioState::Draft:
      return "Draft";
    case ScenarioState::Active:
      return "Active";
    case ScenarioState::Inactive:
      return "Inactive";
    case ScenarioState::Archived:
      return "Archived";
  }
  return "Draft";
}

Shared<Scenario> Scenario::new_scenario(std::string_view id, std::optional<std::string> parent_id,
                                        std::string_view description) {
  if (Shared<Scenario> found = fetch(id)) return found;
  auto created = make_shared_locked<Scenario>(Scenario{
      .id = std::string(id),
      .description = std::string(description),
      .parent_id = parent_id,
      .created = std::chrono::system_clock::now(),
      .state = ScenarioState::Draft,
  });
  {
    auto scenarios = scenario_repository().write();
    // Another caller may have registered the id since the lookup: the first one stays and
    // nothing is copied into it a second time.
    auto [entry, inserted] = scenarios->try_emplace(std::string(id), created);
    if (!inserted) return entry->second;
  }
  if (parent_id && fetch(*parent_id)) {
    auto locked = created->lock();
    (void)clone_scenario_from(*locked, *parent_id);
  }
  return created;
}

Shared<Scenario> Scenario::fetch(std::string_view id) {
  auto scenarios = scenario_repository().read();
  auto found = scenarios->find(id);
  return found == scenarios->end() ? nullptr : found->second;
}

std::vector<std::string> Scenario::get_all_scenarios() {
  // Handles are copied out first: no scenario is locked under the registry lock, so a listing
  // cannot deadlock with a deletion that holds a scenario and takes the registry.
  std::vector<Shared<Scenario>> handles;
  {
    auto scenarios = scenario_repository().read();
    handles.reserve(scenarios->size());
    for (const auto& entry : *scenarios) handles.push_back(entry.second);
  }
  std::vector<std::string> lines;
  lines.reserve(handles.size());
  for (const auto& handle : handles) {
    auto scenario = handle->lock();
    lines.push_back("Scenario Id: " + scenario->id +
                    ", Parent Scenario Id: " + scenario->parent_id.value_or("None"));
  }
  return lines;
}

Result<void> Scenario::clone_scenario_from(Scenario& target, std::string_view source_id) {
  std::shared_lock structure(scenario_structure_lock());
  if (!fetch(target.id)) return Error{"Scenario does not exist"};
  // Source and target objects would be the same objects: nothing to copy, and a copy would
  // double every plan of the scenario.
  if (source_id == target.id) return Error{"Source and target scenario are the same"};
  const std::string& t = target.id;
  const std::string s(source_id);

  say("Reached here Scenario exists: " + t);
  say("Total memory before cloning: " + quoted(memory::get_memory_usage()));

  const auto start = Clock::now();
  tbb::parallel_invoke(
      [&] {
        copy_in_batches(SKU::get_all_skus_with_scenario(s),
                        "Number of SKUs to clone: ", "Finished cloning ", " SKUs in ",
                        [&](const Shared<SKU>& sku) { clone_sku(sku, t); });
      },
      [&] {
        copy_in_batches(Resource::get_all_resources_with_scenario(s),
                        "Number of Resources to clone: ", "Finished cloning ", " Resources in ",
                        [&](const Shared<Resource>& resource) { clone_resource(resource, t); });
      });
  say("Reached here Cloned SKU and Resources into scenario: " + t);
  say("Time taken to clone SKU And Resources in parallel: " + elapsed_since(start));

  const auto second = Clock::now();
  tbb::parallel_invoke(
      [&] {
        copy_in_batches(Operation::get_all_operations_with_scenario(s),
                        "Number of Operations to clone: ", "Finished cloning ", " Operations in ",
                        [&](const Shared<Operation>& operation) { clone_operation(operation, t); });
      },
      [&] {
        copy_in_batches(Demand::get_all_demands_with_scenario(s),
                        "Number of Demands to clone: ", "Finished cloning ", " Demands in ",
                        [&](const Shared<Demand>& demand) { clone_demand(demand, t); });
      });
  say("Reached here Cloned Operations and Demands into scenario: " + t);
  say("Time taken to clone Operations and Demands in parallel: " + elapsed_since(second));

  const auto third = Clock::now();
  tbb::parallel_invoke(
      [&] {
        copy_in_batches(
            Operation::get_all_operations_with_scenario(s),
            "Number of Operations to clone plans from: ", "Finished cloning operation plans for ",
            " operations in ",
            [&](const Shared<Operation>& operation) { clone_operation_plans(operation, t); });
      },
      [&] { regenerate_top_producing_operations(t); });
  say("Reached here Cloned Operation Plans and Generated Top Producing Operations for scenario: " +
      t);
  say("Time taken to clone Operation Plans and Generate Top Producing Operations: " +
      elapsed_since(third));

  say("Total time taken to clone scenario: " + t + " is " + elapsed_since(start));
  say("Total memory after cloning: " + quoted(memory::get_memory_usage()));
  target.cloned_from = s;
  return {};
}

void Scenario::delete_scenario(Scenario& scenario) {
  {
    std::unique_lock structure(scenario_structure_lock());
    auto scenarios = scenario_repository().write();
    const std::string& id = scenario.id;
    SKU::clear_repository_for_scenario(id);
    Resource::clear_repository_for_scenario(id);
    Operation::clear_repository_for_scenario(id);
    Demand::clear_repository_for_scenario(id);
    MultiStepProcess::clear_repository_for_scenario(id);
    Location::clear_repository_for_scenario(id);
    LocationGroup::clear_repository();
    drop_network(id, Leftover::Products);
    scenarios->erase(id);
  }
  // A deleted scenario can free gigabytes, which the allocator would otherwise keep. Done
  // after the registries are released, as it takes a while on a large heap.
  memory::release_free_memory();
}

}  // namespace supply
