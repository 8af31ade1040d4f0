#include "scale/laptop_sc_scaled.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/date.h"
#include "core/duration_text.h"
#include "core/log.h"
#include "core/network_depth.h"
#include "core/network_hold.h"
#include "core/number_text.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/inventory_profile.h"
#include "models/location.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/product.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/scenario.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "models/unique_operations.h"
#include "planning/demand_planner.h"
#include "planning/specification.h"
#include "utilities/common.h"

namespace supply::laptop_sc_scaled {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "supply::scale::laptop_sc_scaled";
constexpr int64_t kFirstBucketDay = 15;  // January 2024
constexpr int64_t kLastBucketDay = 30;
constexpr double kBucketCapacity = 100.0;
constexpr unsigned kDemandsPerChain = 10;  // one a day from 2024-02-01
// What a chain adds to the network's tables.
constexpr size_t kSkusPerChain = 9;
constexpr size_t kOperationsPerChain = 4;
constexpr size_t kLocationsPerChain = 3;
constexpr size_t kResourcesPerChain = 2;
constexpr double kDemandQuantity = 125.0;
// "Base" is built and given demands a stretch of this many chains at a time, so that readers
// get in between two stretches (core/network_hold.h, SteppedHold).
constexpr uint64_t kChainsPerHold = 100;

Date january(unsigned day) {
  return Date::from_ymd(2024, 1, day).value();
}

Shared<Flow> flow(Slab* slab, bool is_consume, double quantity_per, const Shared<SKU>& sku) {
  return make_shared_locked_in<Flow>(
      slab, Flow{.is_consume_flow = is_consume, .quantity_per = quantity_per, .sku = sku});
}

Shared<ResourceFlow> load(Slab* slab, Shared<Resource> resource) {
  return make_shared_locked_in<ResourceFlow>(
      slab, ResourceFlow{.quantity_per = 1.0, .resource = std::move(resource)});
}

// One plant of a chain: its laptop, the three components and the assembly line.
struct Plant {
  Shared<SKU> laptop;
  Shared<SKU> disk;
  Shared<SKU> cpu;
  Shared<SKU> memory;
  Shared<Resource> line;
  Shared<ResourceFlow> line_load;
  Shared<Flow> make_output;
  Shared<SimultaneousFlow> make_inputs;
  Shared<Flow> move_output;
  Shared<Flow> move_input;
  Shared<Operation> make;
  Shared<Operation> move;
};

// An operation of the chain: its flows are all of "Base", so it links no other network to it.
Operation::InNetwork operation(std::string_view name, MaterialFlowVariant produce,
                               MaterialFlowVariant consume, ResourceFlowVariant resource) {
  return {.name = name,
          .lead_time = 0,
          .min_lot = 1,
          .increment = 1,
          .produce_flow = std::move(produce),
          .consume_flow = std::move(consume),
          .resource_flow = std::move(resource)};
}

// The SKU and its producers are of "Base", which the builder holds: the producers are listed
// in place, as SKU::add_producing_operation lists them under a hold of both, and the top
// producing operation is set as SKU::generate_top_producing_operation sets it under a hold.
void set_producer(const Shared<SKU>& sku, std::initializer_list<Shared<Operation>> producers) {
  // Room for them all at once rather than a list grown one by one.
  sku->lock()->producing_operations.reserve(producers.size());
  for (const Shared<Operation>& producer : producers) {
    (void)append_unless_named(sku, &SKU::producing_operations, producer, producer->lock()->name);
  }
  if (const std::optional<OperationVariant> top = SKU::make_top_producing_operation(sku)) {
    SKU::set_top_producing_operation(sku, *top);
  }
}

// Calls work(base, first, end) for each stretch [first, end) of kChainsPerHold indexes below
// `count`, "Base" held for adding for the stretch.
template <class Work>
void for_each_stretch(size_t count, Work work) {
  for (size_t first = 0; first < count; first += kChainsPerHold) {
    const NetworkAccess base(kBaseScenario, NetworkUse::Add);
    work(*base, first, std::min<size_t>(count, first + kChainsPerHold));
  }
}

// The demands of each chain, day by day; returns how many get-or-create calls were made.
uint64_t make_demands(const std::vector<Shared<SKU>>& distribution_centres,
                      std::string_view id_prefix) {
  // Every demand keeps a reference to the network's lock: counted a block at a time.
  const BulkObjectReferences references;
  uint64_t made = 0;
  {
    const NetworkAccess base(kBaseScenario, NetworkUse::Add);
    if (auto demands = base->demands.write()) {
      demands->reserve(distribution_centres.size() * kDemandsPerChain);
    }
  }
  const Date first_day = Date::from_ymd(2024, 2, 1).value();
  std::string id;
  for_each_stretch(distribution_centres.size(), [&](Network& base, size_t first, size_t end) {
    // One hold of the table for the stretch. A poisoned table registers nothing: each demand
    // is handed out unregistered, as Demand::new_with_scenario would.
    auto demands = base.demands.write();
    for (size_t index = first; index < end; ++index) {
      // Every id of the chain starts with the prefix, the chain's number and "_".
      id.assign(id_prefix);
      id += std::to_string(index + 1);
      id += '_';
      const size_t chain_part = id.size();
      // Computed wide: the narrowing only matters past 214748364 chains.
      const int64_t first_priority = static_cast<int64_t>(index) * kDemandsPerChain;
      const Shared<SKU>& sku = distribution_centres[index];
      // Each demand is met by one plan, which the centre lists: room for them all at once rather
      // than a list grown by doubling past them.
      sku->lock()->demand_plans.reserve(kDemandsPerChain);
      for (unsigned day = 1; day <= kDemandsPerChain; ++day) {
        id.resize(chain_part);
        id += std::to_string(day);
        const Date request_date = first_day.add_days(day - 1);
        Shared<Demand> demand =
            demands ? Demand::new_in_table(*demands, base.slabs.demands, id, kDemandQuantity,
                                           request_date, 0, sku)
                    : Demand::make_unregistered(id, kDemandQuantity, request_date, 0, sku);
        demand->lock()->priority = static_cast<int32_t>(first_priority + day);
        ++made;
      }
    }
  });
  return made;
}

constexpr std::string_view kPlantNames[2] = {"Plant1", "Plant2"};
// The products of a chain, in the order the chain's SKUs first name them.
constexpr size_t kProductsPerChain = 4;
constexpr std::string_view kProductNames[kProductsPerChain] = {"Laptop", "Disk", "CPU", "Memory"};
enum ChainProduct : size_t { kLaptop, kDisk, kCpu, kMemory };
// The longest name of a chain without the chain's suffix: "Move_Laptop@Plant1-to-DC".
constexpr size_t kLongestName = 24;

using ChainProducts = std::array<Shared<Product>, kProductsPerChain>;

// The chains' products, got or created in the order the chains' SKUs first name them. Got once
// for a stretch of chains built under one hold: nothing else changes the network in between.
ChainProducts chain_products(Network& network) {
  ChainProducts products;
  for (size_t index = 0; index < kProductsPerChain; ++index) {
    products[index] = Product::new_in_network(network, kProductNames[index]);
  }
  return products;
}

Shared<SKU> build_chain(Network& network, const ChainProducts& products, uint32_t chain,
                        Slab* slab);

std::vector<Shared<SKU>> build_chains(uint32_t chains) {
  std::vector<Shared<SKU>> distribution_centres;
  distribution_centres.reserve(chains);
  {
    // The tables get room for every chain at once instead of growing step by step.
    const NetworkAccess base(kBaseScenario, NetworkUse::Add);
    if (auto skus = base->skus.write()) skus->reserve(chains * kSkusPerChain);
    if (auto operations = base->operations.write()) {
      operations->reserve(chains * kOperationsPerChain);
    }
    base->locations.write()->reserve(chains * kLocationsPerChain);
    base->resources.write()->reserve(chains * kResourcesPerChain);
  }
  // The chains' flows are carved out of blocks shared by all of them (core/slab.h), and the
  // references their objects keep to the network's lock are counted a block at a time.
  Slab flows;
  const BulkObjectReferences references;
  for_each_stretch(chains, [&](Network& base, size_t first, size_t end) {
    const ChainProducts products = chain_products(base);
    for (size_t index = first; index < end; ++index) {
      distribution_centres.push_back(
          build_chain(base, products, static_cast<uint32_t>(index + 1), &flows));
    }
  });
  return distribution_centres;
}

// The texts one after another, made in one allocation.
std::string joined(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
  return text;
}

// The same written over `text`, for a name that is only read before the next one: the names
// of a chain share one buffer instead of an allocation each.
std::string_view joined_in(std::string& text, std::initializer_list<std::string_view> parts) {
  text.clear();
  for (const std::string_view part : parts) text += part;
  return text;
}

// The chain, in `network` ("Base", held for adding), its flows carved out of `slab` when one
// is given. Its SKUs are made as SKU::create_with_scenario makes them, with `products` and with
// the chain's locations got or created once, in the order those calls would first meet them.
Shared<SKU> build_chain(Network& network, const ChainProducts& products, uint32_t chain,
                        Slab* slab) {
  const std::string suffix = joined({"_", std::to_string(chain)});
  const std::string dc_location = joined({"DC", suffix});
  const std::string plant_locations[2] = {joined({kPlantNames[0], suffix}),
                                          joined({kPlantNames[1], suffix})};
  // The resources' names, one after another.
  std::string name;
  name.reserve(kLongestName + suffix.size());
  const auto location = [&](const std::string& id) {
    return Location::new_in_network(network, id, LocationCategory::Internal, id);
  };
  const Shared<Location> dc = location(dc_location);
  const Shared<Location> plant_sites[2] = {location(plant_locations[0]),
                                           location(plant_locations[1])};
  // The chain's SKUs, made in one go in this order: the centre's laptop, each plant's laptop,
  // then each plant's components.
  const auto sku = [&](size_t product, const std::string& location_id,
                       const Shared<Location>& site) {
    return SKU::InNetwork{.product_id = kProductNames[product],
                          .location_id = location_id,
                          .category = LocationCategory::Internal,
                          .product = products[product],
                          .location = site};
  };
  SKU::InNetwork wanted[kSkusPerChain] = {
      sku(kLaptop, dc_location, dc),
      sku(kLaptop, plant_locations[0], plant_sites[0]),
      sku(kLaptop, plant_locations[1], plant_sites[1]),
      sku(kDisk, plant_locations[0], plant_sites[0]),
      sku(kCpu, plant_locations[0], plant_sites[0]),
      sku(kMemory, plant_locations[0], plant_sites[0]),
      sku(kDisk, plant_locations[1], plant_sites[1]),
      sku(kCpu, plant_locations[1], plant_sites[1]),
      sku(kMemory, plant_locations[1], plant_sites[1]),
  };
  std::array<Shared<SKU>, kSkusPerChain> made;
  SKU::create_in_network(network, wanted, made);
  Shared<SKU> distribution_centre = std::move(made[0]);
  Plant plants[2];
  for (size_t index = 0; index < 2; ++index) {
    plants[index].laptop = std::move(made[1 + index]);
    plants[index].disk = std::move(made[3 + 3 * index]);
    plants[index].cpu = std::move(made[4 + 3 * index]);
    plants[index].memory = std::move(made[5 + 3 * index]);
  }
  for (int index = 0; index < 2; ++index) {
    plants[index].line = Resource::new_in_network(
        network, joined_in(name, {"Assemble_Laptop@", plant_locations[index]}));
  }
  for (Plant& plant : plants) plant.line_load = load(slab, plant.line);
  for (Plant& plant : plants) {
    plant.make_output = flow(slab, false, 1.0, plant.laptop);
    plant.make_inputs = SimultaneousFlow::create({flow(slab, true, 1.0, plant.disk),
                                                  flow(slab, true, 1.0, plant.cpu),
                                                  flow(slab, true, 2.0, plant.memory)});
    plant.move_output = flow(slab, false, 1.0, distribution_centre);
    plant.move_input = flow(slab, true, 1.0, plant.laptop);
  }
  // The operations, made in one go in this order: each plant's make, then each plant's move.
  // Their names lie one after another in one buffer, with room for them all made first.
  std::string names;
  names.reserve(kOperationsPerChain * (kLongestName + suffix.size()));
  size_t name_ends[kOperationsPerChain];
  for (size_t index = 0; index < 2; ++index) {
    names += "Make_Laptop@";
    names += plant_locations[index];
    name_ends[index] = names.size();
  }
  for (size_t index = 0; index < 2; ++index) {
    names += "Move_Laptop@";
    names += kPlantNames[index];
    names += "-to-DC";
    names += suffix;
    name_ends[2 + index] = names.size();
  }
  const auto name_of = [&](size_t index) {
    const size_t start = index == 0 ? 0 : name_ends[index - 1];
    return std::string_view(names).substr(start, name_ends[index] - start);
  };
  Operation::InNetwork operations[kOperationsPerChain] = {
      operation(name_of(0), MaterialFlowVariant::make_single(plants[0].make_output),
                MaterialFlowVariant::make_simultaneous(plants[0].make_inputs),
                ResourceFlowVariant::make_single(plants[0].line_load)),
      operation(name_of(1), MaterialFlowVariant::make_single(plants[1].make_output),
                MaterialFlowVariant::make_simultaneous(plants[1].make_inputs),
                ResourceFlowVariant::make_single(plants[1].line_load)),
      operation(name_of(2), MaterialFlowVariant::make_single(plants[0].move_output),
                MaterialFlowVariant::make_single(plants[0].move_input), ResourceFlowVariant()),
      operation(name_of(3), MaterialFlowVariant::make_single(plants[1].move_output),
                MaterialFlowVariant::make_single(plants[1].move_input), ResourceFlowVariant()),
  };
  Shared<Operation> made_operations[kOperationsPerChain];
  Operation::new_in_network(network, operations, made_operations);
  for (size_t index = 0; index < 2; ++index) {
    plants[index].make = std::move(made_operations[index]);
    plants[index].move = std::move(made_operations[2 + index]);
  }

  // Stock goes straight into the profiles: no on-hand receipt is recorded.
  const Date stock_date = january(kFirstBucketDay);
  for (const Plant& plant : plants) {
    plant.disk->lock()->inventory_profile.add_inventory(stock_date, 1000.0);
    plant.cpu->lock()->inventory_profile.add_inventory(stock_date, 1000.0);
    plant.memory->lock()->inventory_profile.add_inventory(stock_date, 2000.0);
  }
  for (const Plant& plant : plants) {
    auto line = plant.line->lock();
    line->capacities.reserve(static_cast<size_t>(kLastBucketDay - kFirstBucketDay + 1));
    for (int64_t day = kFirstBucketDay; day <= kLastBucketDay; ++day) {
      line->capacities.insert_or_assign(stock_date.add_days(day - kFirstBucketDay),
                                        CapacityBucketValue{.available_capacity = kBucketCapacity,
                                                            .original_capacity = kBucketCapacity});
    }
  }

  set_producer(plants[0].laptop, {plants[0].make});
  set_producer(plants[1].laptop, {plants[1].make});
  set_producer(distribution_centre, {plants[0].move, plants[1].move});
  return distribution_centre;
}

}  // namespace

Shared<SKU> create_laptop_supply_chain(uint32_t chain) {
  const NetworkAccess base(kBaseScenario, NetworkUse::Add);
  return build_chain(*base, chain_products(*base), chain, nullptr);
}

namespace {

// A network too deep to plan fails the run like any other planning error.
Result<void> plan_one(DemandPlanner& planner, const Shared<Demand>& demand, Specification& spec,
                      SteppedHold& held) {
  try {
    return planner.plan(demand, spec, held);
  } catch (const NetworkTooDeep& error) {
    return Error{error.what()};
  }
}

// The demands in the order they are planned: by priority, those of one priority in listing
// order. The priorities are read in id order (the order the demands lie in memory) rather than
// demand by demand in listing order, and only the ids are sorted.
std::vector<Shared<Demand>> in_planning_order(const DemandTable& demands) {
  const std::vector<Shared<Demand>>& rows = demands.rows();
  std::vector<int32_t> priorities(rows.size());
  for (size_t id = 0; id < rows.size(); ++id) priorities[id] = rows[id]->lock()->priority;
  std::vector<std::pair<int32_t, DemandId>> keyed;
  keyed.reserve(rows.size());
  for (const DemandId id : demands.index_order()) keyed.emplace_back(priorities[id.index()], id);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Shared<Demand>> ordered;
  ordered.reserve(keyed.size());
  for (const auto& [priority, id] : keyed) ordered.push_back(demands.row(id));
  return ordered;
}

// How many SKUs, operations and demands "Base" holds, read from its tables' sizes instead of
// listing them. A table that cannot be read counts as its listing would: SKUs fail the process,
// the others count none.
void count_base_rows(ScaledRunResult& result) {
  const NetworkAccess base(kBaseScenario, NetworkUse::Read);
  if (!base) return;
  if (auto skus = base->skus.read()) {
    result.skus_created = skus->size();
  } else {
    result.skus_created = SKU::get_all_skus_with_scenario(kBaseScenario).size();
  }
  if (auto operations = base->operations.read()) result.operations_created = operations->size();
  if (auto demands = base->demands.read()) result.demands_created = demands->size();
}

}  // namespace

Result<void> plan_laptop_demands(Specification& spec) {
  DemandPlanner planner;
  std::vector<Shared<Demand>> ordered;
  {
    const NetworkAccess base(kBaseScenario, NetworkUse::Read);
    if (base) {
      if (auto demands = base->demands.read()) ordered = in_planning_order(*demands);
    }
  }

  SteppedHold held(HoldMode::Exclusive, DemandPlanner::kDemandsPerHold);
  for (size_t position = 0; position < ordered.size(); ++position) {
    const Shared<Demand>& demand = ordered[position];
    spec.current_demand_index = static_cast<int32_t>(position);
    const Result<void> planned = plan_one(planner, demand, spec, held);
    if (!planned) {
      return Error{"Failed to plan demand " + std::to_string(position + 1) + ": " +
                   planned.error()};
    }
  }
  if (log::enabled(log::Level::Info)) {
    // Summed once planning is over: each demand's plan is final when the next one starts.
    double total = 0.0;
    {
      const NetworkAccess base(kBaseScenario, NetworkUse::Read);
      for (const Shared<Demand>& demand : ordered) total += demand->lock()->planned_quantity();
    }
    // No demands: 0 / 0, written NaN.
    const double average = total / static_cast<double>(ordered.size());
    log::write(log::Level::Info, kTarget,
               "Total quantity planned across all demands: " + format_number(total));
    log::write(log::Level::Info, kTarget,
               "Average quantity planned per demand: " + format_number(average));
  }
  return {};
}

Result<uint32_t> chains_for_size(std::string_view size) {
  if (size == "SMALL") return 1000u;
  if (size == "MEDIUM") return 10000u;
  if (size == "LARGE") return 100000u;
  return Error{"Invalid size: " + std::string(size) + ". Must be one of: SMALL, MEDIUM, LARGE"};
}

ScaledRunResult create_scaled_laptop_supply_chain(const ScaledRunOptions& options) {
  ScaledRunResult result{.num_chains = options.chains};
  const Clock::time_point start = Clock::now();
  common::reset_network_elements();
  {
    const std::vector<Shared<SKU>> distribution_centres = build_chains(options.chains);
    result.total_demands = make_demands(distribution_centres, "D_");
  }
  if (options.before_planning) options.before_planning();
  const Clock::time_point created = Clock::now();
  if (options.plan_demands) {
    Specification spec(2, options.trace_level);
    Result<void> planned = plan_laptop_demands(spec);
    if (!planned) result.planning_error = planned.error();
  }
  const Clock::time_point finished = Clock::now();
  result.creation_time = created - start;
  result.planning_time = finished - created;
  result.execution_time_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(finished - start).count();
  count_base_rows(result);
  return result;
}

BaseRunResult create_base_supply_chain(uint32_t chains) {
  BaseRunResult result{.num_chains = chains};
  const Clock::time_point start = Clock::now();
  {
    const std::vector<Shared<SKU>> distribution_centres = build_chains(chains);
    make_demands(distribution_centres, "D");
  }
  result.creation_time = Clock::now() - start;
  console::write_stdout_line("Time taken to create " + std::to_string(chains) +
                             " laptop supply chains: " + format_duration(result.creation_time));
  Specification spec(2, 0);
  Result<void> planned = plan_laptop_demands(spec);
  if (planned) {
    result.planning_time = Clock::now() - start;
    console::write_stdout_line("Time taken till planning all demands: " +
                               format_duration(*result.planning_time));
  } else {
    result.planning_error = planned.error();
  }
  result.total_time = Clock::now() - start;
  return result;
}

}  // namespace supply::laptop_sc_scaled
