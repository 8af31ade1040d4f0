/*
 * Binds methods and paths to handler functions in one constant table. Handlers for JSON bodies are
 * wrapped by json_route, which parses the body into the handler's record type and answers 400
 * itself when that fails, so such a handler runs with a parsed record in hand. The other handlers
 * take the RouteInput directly. The router tries the entries from top to bottom and takes the
 * first match.
 */
#include "web/routes.h"

#include <string>

#include "core/log.h"
#include "web/listing_handlers.h"
#include "web/network_handlers.h"
#include "web/payload.h"
#include "web/plan_handlers.h"
#include "web/requests.h"
#include "web/scenario_handlers.h"
#include "web/supply_chain_handlers.h"

namespace supply::web {
namespace {

constexpr std::string_view kLogTarget = "supply::web::supply_plan_service";

// A JSON route: the body must read as the route's request record before the handler runs.
template <class Record, Reply (*Handle)(const Record&)>
Reply json_route(const RouteInput& input) {
  auto record = read_request<Record>(input.body);
  if (!record) {
    // Checked first so that the message is not built when debug logging is off.
    if (log::enabled(log::Level::Debug)) {
      log::write(
          log::Level::Debug, kLogTarget,
          "Failed to deserialize Json from payload. Request path: " + std::string(input.path));
    }
    // The failure is answered as plain text, the fixed prefix followed by the parser's own
    // message, not as a JSON record.
    return text_reply(400, std::string(payload::kDeserializeErrorPrefix) + record.error());
  }
  return Handle(record.value());
}

// The trailing flags are json_body, default_scenario and instant, in that order. json_route parses
// the body whatever json_body says, so a new JSON entry needs both the wrapper and the flag.
// Paired paths share one handler; "/skus" cannot match "/skus/{scenario_id}", whose prefix ends in
// a slash, so the order within a pair does not matter.
constexpr Route kRoutes[] = {
    {"GET", "/health", &health_check, false, false, true},
    {"POST", "/retrieve", &json_route<RetrieveSKURequest, &retrieve_sku_info>, true},
    {"GET", "/skus/{scenario_id}", &list_skus},
    {"GET", "/skus", &list_skus, false, true},
    {"GET", "/operations/{scenario_id}", &list_operations},
    {"GET", "/operations", &list_operations, false, true},
    {"POST", "/upstream-resources", &json_route<UpstreamResourcesRequest, &get_upstream_resources>,
     true},
    {"POST", "/upstream-supply-chain", &json_route<RetrieveSKURequest, &get_upstream_supply_chain>,
     true},
    {"POST", "/scenarios/create", &json_route<CreateScenarioRequest, &create_scenario>, true},
    {"GET", "/scenarios/list", &list_scenarios},
    {"POST", "/supply-chain/create", &json_route<CreateSupplyChainRequest, &create_supply_chain>,
     true},
    {"POST", "/scenarios/delete", &json_route<DeleteScenarioRequest, &delete_scenario>, true},
    {"POST", "/inventory-profile", &json_route<RetrieveSKURequest, &get_inventory_profile>, true},
    {"POST", "/operation-plans", &json_route<GetOperationPlansRequest, &get_operation_plans>, true},
    {"GET", "/demands/{scenario_id}", &list_demands},
    {"GET", "/demands", &list_demands, false, true},
    {"GET", "/resources/{scenario_id}", &list_resources},
    {"GET", "/resources", &list_resources, false, true},
    {"GET", "/stats/{scenario_id}", &get_scenario_stats},
    {"GET", "/stats", &get_scenario_stats, false, true},
    {"POST", "/network/upstream_of",
     &json_route<NetworkUpstreamOfSKURequest, &network_upstream_of_sku>, true},
    {"POST", "/products-at-location",
     &json_route<GetProductsAtLocationRequest, &get_products_at_location>, true},
    {"POST", "/locations-for-product",
     &json_route<GetLocationsForProductRequest, &get_locations_for_product>, true},
};

}  // namespace

// The span views a static array, so the Route pointers in a RouteMatch stay valid for the whole
// run.
std::span<const Route> route_table() {
  return kRoutes;
}

}  // namespace supply::web
