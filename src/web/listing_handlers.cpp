#include "web/listing_handlers.h"

#include <cmath>
#include <ranges>
#include <string>
#include <vector>

#include "core/console.h"
#include "models/demand.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/resource.h"
#include "models/scenario.h"
#include "models/sku.h"

namespace supply::web {
namespace {

// The body of a listing of names that stay where they are, written into the room the
// connection lends; the JSON writer makes room for the names once.
template <class Listing>
std::string listing_body(const RouteInput& input, const Listing& listing) {
  std::string body = input.take_room();
  json::Writer writer(body);
  write_json(writer, listing);
  return body;
}

}  // namespace

Reply health_check(const RouteInput&) {
  return json_reply(200, to_json(SKUInfoResponse{true, "Service is healthy"}));
}

Reply retrieve_sku_info(const RetrieveSKURequest& request) {
  return json_reply(200,
                    to_json(SKUInfoResponse{true, "SKU info retrieved for: " + request.sku_name}));
}

Reply list_skus(const RouteInput& input) {
  // Written straight from the table's names under one read of it: no SKU is locked or held.
  std::string body;
  const bool read = SKU::read_table_with_scenario(input.scenario_id, [&](const SKU::Rows& skus) {
    const auto& names = skus.names();
    const auto listed =
        skus.index_order() | std::views::transform([&names](auto id) { return names[id.index()]; });
    body = listing_body(input, SKUNamesListing{true, listed});
  });
  // Poisoned SKU lookups list nothing.
  if (!read) body = to_json(SKUListResponse{true, {}});
  return json_reply(200, std::move(body));
}

Reply list_operations(const RouteInput& input) {
  // Written straight from the table's names under one read of it, as the SKU listing is.
  std::string body;
  Operation::read_table_with_scenario(input.scenario_id, [&](const Operation::Rows& operations) {
    body = listing_body(input, OperationNamesListing{true, operations.names()});
  });
  return json_reply(200, std::move(body));
}

Reply list_scenarios(const RouteInput&) {
  auto scenarios = Scenario::get_all_scenarios();
  console::write_stdout_line("Showing Scenario List");
  return json_reply(200, to_json(ScenarioListResponse{true, std::move(scenarios)}));
}

DemandInfo demand_info_of(const Shared<Demand>& demand) {
  DemandInfo row;
  Shared<SKU> sku;
  {
    auto locked = demand->lock();
    row.id = locked->id;
    row.quantity = locked->quantity;
    row.request_date = locked->request_date;
    row.max_lateness = locked->max_lateness;
    row.total_satisfied = locked->planned_quantity();
    sku = locked->sku;
  }
  if (sku) row.sku_name = sku->lock()->name;
  return row;
}

double utilization_percentage(double total_capacity, double available_capacity) {
  if (!(total_capacity > 0.0)) return 0.0;
  return std::round((total_capacity - available_capacity) / total_capacity * 100.0);
}

ResourceInfo resource_info_of(const Shared<Resource>& resource) {
  auto locked = resource->lock();
  double total = -0.0;
  double available = -0.0;
  for (const auto& [start, bucket] : locked->capacities) {
    total += bucket.original_capacity;
    available += bucket.available_capacity;
  }
  return ResourceInfo{locked->resource_name,
                      locked->is_constrained,
                      total,
                      available,
                      utilization_percentage(total, available),
                      locked->capacities.size()};
}

// Counted where the rows are kept, without copying a list of handles per kind.
ScenarioStats scenario_stats_of(std::string_view scenario_id) {
  ScenarioStats stats{std::string(scenario_id)};
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  SKU::read_table_with_scenario(scenario_id,
                                [&](const SKU::Rows& skus) { stats.sku_count = skus.size(); });
  Operation::read_table_with_scenario(scenario_id, [&](const Operation::Rows& operations) {
    stats.operation_count = operations.size();
    for (const auto& operation : operations.rows()) {
      stats.operation_plan_count += operation->lock()->operation_plans.size();
    }
  });
  if (network) {
    if (auto demands = network->demands.read()) stats.demand_count = demands->size();
    stats.resource_count = network->resources.read()->size();
  }
  return stats;
}

// The rows are read under one hold of the scenario's network; the JSON is written after it,
// so that planning waits only for the reading.
Reply list_demands(const RouteInput& input) {
  std::vector<DemandInfo> rows;
  {
    const NetworkAccess network(input.scenario_id, NetworkUse::Read);
    const auto demands = Demand::get_all_demands_with_scenario(input.scenario_id);
    rows.reserve(demands.size());
    for (const auto& demand : demands) rows.push_back(demand_info_of(demand));
  }
  return json_reply(200, to_json(rows));
}

Reply list_resources(const RouteInput& input) {
  std::vector<ResourceInfo> rows;
  {
    const NetworkAccess network(input.scenario_id, NetworkUse::Read);
    const auto resources = Resource::get_all_resources_with_scenario(input.scenario_id);
    rows.reserve(resources.size());
    for (const auto& resource : resources) rows.push_back(resource_info_of(resource));
  }
  return json_reply(200, to_json(rows));
}

Reply get_scenario_stats(const RouteInput& input) {
  return json_reply(200, to_json(scenario_stats_of(input.scenario_id)));
}

}  // namespace supply::web
