#pragma once
// Handlers of the read-only status and listing routes. None changes the model and all answer
// 200: an unknown scenario simply has nothing in it.

#include <string_view>

#include "core/locked.h"
#include "web/reply.h"
#include "web/requests.h"
#include "web/responses.h"
#include "web/router.h"

namespace supply {
struct Demand;
struct Resource;
}  // namespace supply

namespace supply::web {

Reply health_check(const RouteInput& input);
Reply retrieve_sku_info(const RetrieveSKURequest& request);
Reply list_skus(const RouteInput& input);
Reply list_operations(const RouteInput& input);
Reply list_scenarios(const RouteInput& input);
Reply list_demands(const RouteInput& input);
Reply list_resources(const RouteInput& input);
Reply get_scenario_stats(const RouteInput& input);

// The rows and counts behind the last three routes.

// The demand's fields, its SKU's name and the sum of its plans' quantities from -0.0 (so a
// demand without plans reports -0.0).
DemandInfo demand_info_of(const Shared<Demand>& demand);

// Capacity sums over the buckets in date order, each from -0.0, and the share used.
ResourceInfo resource_info_of(const Shared<Resource>& resource);

// (total - available) / total * 100, rounded half away from zero; 0.0 unless total > 0.
double utilization_percentage(double total_capacity, double available_capacity);

ScenarioStats scenario_stats_of(std::string_view scenario_id);

}  // namespace supply::web
