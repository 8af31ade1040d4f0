/*
 * Answers questions about what lies upstream of SKUs and about which products and locations go
 * together. The upstream handlers take read access to a scenario's network, turn names into SKU
 * handles and pass those to the traversal code; a name that does not resolve ends in a 404. The
 * product and location lookups have no such case and answer 200 with whatever list they get. An
 * absent scenario id means the base scenario, and the upstream resources query works on that one
 * alone.
 */
#include "web/network_handlers.h"

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/fatal_error.h"
#include "core/network_depth.h"
#include "models/network.h"
#include "models/resource.h"
#include "models/scenario.h"
#include "models/sku.h"
#include "utilities/upstream_traverse.h"
#include "utilities/upstream_traverse_visualize.h"
#include "web/responses.h"

namespace supply::web {
namespace {

// Only an absent id falls back to the base scenario; an empty string is kept as given.
std::string effective_scenario(const std::optional<std::string>& scenario_id) {
  return scenario_id.value_or(std::string(kBaseScenario));
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// The names resolved against "Base" under one read of its SKU table; nothing when "Base" has
// no SKU at all.
struct Resolved {
  std::vector<Shared<SKU>> found;
  // In request order, with a name repeated as often as it was asked for.
  std::vector<std::string> missing;
};

// Sorts the names into found and missing while the table is held for reading, so they are all
// judged against the same state of it.
std::optional<Resolved> resolve_in_base(const std::vector<std::string>& names) {
  // Starts out engaged, so an empty list of names yields an empty result rather than nothing, even
  // when the table has no SKU.
  std::optional<Resolved> resolved = Resolved{};
  const bool read = SKU::read_table_with_scenario(kBaseScenario, [&](const SKU::Rows& skus) {
    for (const std::string& name : names) {
      console::write_stdout_line("Getting upstream resources for: " + name);
      // Printed before the table is looked at, so the first name is reported even when there are
      // no SKUs to search.
      if (skus.empty()) {
        resolved.reset();
        return;
      }
      if (Shared<SKU> found = skus.find(name)) {
        resolved->found.push_back(std::move(found));
      } else {
        resolved->missing.push_back(name);
      }
    }
  });
  // A table that cannot be read is fatal here, whereas the SKU listing answers the same condition
  // with an empty list.
  if (!read) fatal(fatal_text::kReadLock);
  return resolved;
}

}  // namespace

Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form fills our own struct, so handlers running on several threads do not share a
  // static buffer.
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 stand for January 2024.
  return *Date::from_ymd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday));
}

Reply get_upstream_resources(const UpstreamResourcesRequest& request) {
  console::write_stdout_line("Getting upstream resources");
  // Kept until the handler returns, so that looking up the names and walking upstream happen under
  // the same read access.
  const NetworkAccess base(kBaseScenario, NetworkUse::Read);
  auto resolved = resolve_in_base(request.sku_names);
  if (!resolved) {
    const std::string text =
        "No Product Locations found for Scenario '" + std::string(kBaseScenario) + "'";
    return json_reply(404, to_json(UpstreamResourcesResponse{false, {text}}));
  }
  // One unknown name refuses the whole request. With only A known, asking for A, X and Y gives
  // "SKUs not found: X, Y", carried in the field that otherwise lists the resources.
  if (!resolved->missing.empty()) {
    const std::string text = "SKUs not found: " + join(resolved->missing, ", ");
    return json_reply(404, to_json(UpstreamResourcesResponse{false, {text}}));
  }
  UpstreamResourcesResponse response{true, {}};
  for (const auto& resource :
       upstream_traverse::get_upstream_resources_for_skus(std::move(resolved->found))) {
    // Each resource is locked only while its name is copied.
    response.resources.push_back(resource->lock()->resource_name);
  }
  return json_reply(200, to_json(response));
}

Reply get_upstream_supply_chain(const RetrieveSKURequest& request) {
  const std::string scenario = effective_scenario(request.scenario_id);
  const NetworkAccess network(scenario, NetworkUse::Read);
  Shared<SKU> sku = SKU::fetch_with_scenario(request.sku_name, scenario);
  if (!sku) {
    const std::string text =
        "SKU '" + request.sku_name + "' not found in scenario '" + scenario + "'";
    return json_reply(404, to_json(SupplyChainResponse{false, {text}}));
  }
  try {
    auto lines = upstream_traverse::get_supply_chain(std::move(sku), 0, local_today());
    return json_reply(200, to_json(SupplyChainResponse{true, std::move(lines)}));
  } catch (const NetworkTooDeep& error) {
    // Caught here so the client gets the error's text in the usual response shape and the
    // connection may stay open. Other exceptions pass on to run_route, which answers an empty 500
    // and closes it.
    return json_reply(500, to_json(SupplyChainResponse{false, {error.what()}}));
  }
}

Reply network_upstream_of_sku(const NetworkUpstreamOfSKURequest& request) {
  const std::string scenario = effective_scenario(request.scenario_id);
  // SKUs are looked up by product and location joined with "@": P1 and L1 give "P1@L1".
  const std::string name = request.product_name + "@" + request.location_name;
  const NetworkAccess network(scenario, NetworkUse::Read);
  Shared<SKU> sku = SKU::fetch_with_scenario(name, scenario);
  if (!sku) {
    const std::string text = "SKU '" + name + "' not found in scenario '" + scenario + "'";
    return json_reply(404, to_json(NetworkUpstreamOfSKUResponse{false, text, std::nullopt}));
  }
  // Asks for the shape of the network with its resources and properties, leaving out plans,
  // inventory and capacity figures.
  const upstream_traverse_visualize::VisualizationConfig config{
      .include_flow_plans = false,
      .include_node_properties = true,
      .include_edge_properties = true,
      .include_operation_plans = false,
      .include_inventory_data = false,
      .include_capacity_data = false,
      .include_resources = true,
  };
  const auto graph =
      upstream_traverse_visualize::visualize_supply_chain_with_config(std::move(sku), config);
  auto value = graph.to_json_value();
  // Serializing reports failure as a value, not an exception, so it is answered here with its
  // reason and no graph.
  if (!value) {
    const std::string text = "Failed to serialize graph: " + value.error();
    return json_reply(500, to_json(NetworkUpstreamOfSKUResponse{false, text, std::nullopt}));
  }
  const std::string text =
      "Supply chain network generated for " + request.product_name + " at " + request.location_name;
  return json_reply(200,
                    to_json(NetworkUpstreamOfSKUResponse{true, text, std::move(value).value()}));
}

Reply get_products_at_location(const GetProductsAtLocationRequest& request) {
  GetProductsAtLocationResponse response{true, request.location_id,
                                         effective_scenario(request.scenario_id)};
  // The lookup uses the scenario id already stored in the response, so the one reported is the one
  // searched.
  response.products =
      SKU::get_products_at_location_with_scenario(request.location_id, response.scenario_id);
  response.message = "Found products at location '" + request.location_id + "' in scenario '" +
                     response.scenario_id + "'";
  return json_reply(200, to_json(response));
}

Reply get_locations_for_product(const GetLocationsForProductRequest& request) {
  GetLocationsForProductResponse response{true, request.product_id,
                                          effective_scenario(request.scenario_id)};
  response.locations =
      SKU::get_locations_for_product_with_scenario(request.product_id, response.scenario_id);
  response.message = "Found locations for product '" + request.product_id + "' in scenario '" +
                     response.scenario_id + "'";
  return json_reply(200, to_json(response));
}

}  // namespace supply::web
