#include "web/listing_handlers.h"

#include <string>
#include <vector>

#include "core/console.h"
#include "core/locked.h"
#include "models/operation.h"
#include "models/sku.h"
#include "scenario.h"
#include "web/responses.h"

namespace supply::web {
namespace {

// The registry hands out its handles under its own lock; each object is then locked alone,
// just long enough to copy its name.
template <class T>
std::vector<std::string> names_of(const std::vector<Shared<T>>& handles) {
  std::vector<std::string> names;
  names.reserve(handles.size());
  for (const auto& handle : handles) names.push_back(handle->lock()->name);
  return names;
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
  auto names = names_of(SKU::get_all_skus_with_scenario(input.scenario_id));
  return json_reply(200, to_json(SKUListResponse{true, std::move(names)}));
}

Reply list_operations(const RouteInput& input) {
  auto names = names_of(Operation::get_all_operations_with_scenario(input.scenario_id));
  return json_reply(200, to_json(OperationListResponse{true, std::move(names)}));
}

Reply list_scenarios(const RouteInput&) {
  auto scenarios = Scenario::get_all_scenarios();
  console::write_stdout_line("Showing Scenario List");
  return json_reply(200, to_json(ScenarioListResponse{true, std::move(scenarios)}));
}

}  // namespace supply::web
