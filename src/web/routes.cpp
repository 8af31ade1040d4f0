#include "web/routes.h"

#include <string>

#include "core/log.h"
#include "web/listing_handlers.h"
#include "web/payload.h"
#include "web/plan_handlers.h"
#include "web/requests.h"
#include "web/supply_chain_handlers.h"

namespace supply::web {
namespace {

constexpr std::string_view kLogTarget = "supply::web::supply_plan_service";

// A JSON route: the body must read as the route's request record before the handler runs.
template <class Record, Reply (*Handle)(const Record&)>
Reply json_route(const RouteInput& input) {
  auto record = read_request<Record>(input.body);
  if (!record) {
    if (log::enabled(log::Level::Debug)) {
      log::write(
          log::Level::Debug, kLogTarget,
          "Failed to deserialize Json from payload. Request path: " + std::string(input.path));
    }
    return text_reply(400, std::string(payload::kDeserializeErrorPrefix) + record.error());
  }
  return Handle(record.value());
}

// Routes whose model is not built yet are left out: they answer 404 like any unknown path.
constexpr Route kRoutes[] = {
    {"GET", "/health", &health_check},
    {"POST", "/retrieve", &json_route<RetrieveSKURequest, &retrieve_sku_info>, true},
    {"GET", "/skus/{scenario_id}", &list_skus},
    {"GET", "/skus", &list_skus, false, true},
    {"GET", "/operations/{scenario_id}", &list_operations},
    {"GET", "/operations", &list_operations, false, true},
    {"GET", "/scenarios/list", &list_scenarios},
    {"POST", "/supply-chain/create", &json_route<CreateSupplyChainRequest, &create_supply_chain>,
     true},
    {"POST", "/inventory-profile", &json_route<RetrieveSKURequest, &get_inventory_profile>, true},
    {"POST", "/operation-plans", &json_route<GetOperationPlansRequest, &get_operation_plans>, true},
    {"GET", "/demands/{scenario_id}", &list_demands},
    {"GET", "/demands", &list_demands, false, true},
    {"GET", "/resources/{scenario_id}", &list_resources},
    {"GET", "/resources", &list_resources, false, true},
    {"GET", "/stats/{scenario_id}", &get_scenario_stats},
    {"GET", "/stats", &get_scenario_stats, false, true},
};

}  // namespace

std::span<const Route> route_table() {
  return kRoutes;
}

}  // namespace supply::web
