/*
 * Answers two read requests by copying model objects into response records and serialising those.
 * Each handler settles the scenario, takes read access to the network, looks the object up by
 * name, and then either answers 404 or fills the response. The access object is a local made
 * before the lookup, so it lasts until the reply has been built. The conversion from profile or
 * plan to records sits in two separate functions that the handlers call.
 */
#include "web/plan_handlers.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/inventory_profile.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/scenario.h"
#include "models/sku.h"

namespace supply::web {
namespace {

// Only an absent id falls back to kBaseScenario; a given id is used as it stands.
std::string effective_scenario(const std::optional<std::string>& scenario_id) {
  return scenario_id.value_or(std::string(kBaseScenario));
}

// Each object is locked alone while its own fields are copied: planning on another worker
// takes these locks nested, and a reader that nests them too could meet it the other way round.
void append_flow_details(std::vector<FlowPlanDetail>& out, std::span<const FlowPlan> flow_plans,
                         uint64_t plan_id, const std::string& operation_name,
                         std::string_view flow_type) {
  for (const FlowPlan& flow_plan : flow_plans) {
    FlowPlanDetail detail{plan_id, operation_name};
    detail.quantity = flow_plan.quantity;
    detail.date = flow_plan.date;
    Shared<SKU> sku;
    // The flow's lock is a temporary that ends with this statement, so the flow is already
    // released when the SKU is locked below. A flow plan without a flow, or a flow whose SKU is
    // gone, leaves sku_name at its default.
    if (flow_plan.flow) sku = flow_plan.flow->lock()->sku.lock();
    if (sku) detail.sku_name = sku->lock()->name;
    detail.flow_type = std::string(flow_type);
    out.push_back(std::move(detail));
  }
}

}  // namespace

std::vector<InventoryProfileEntry> inventory_profile_entries(const InventoryProfile& profile) {
  std::vector<InventoryProfileEntry> entries;
  entries.reserve(profile.profile().size());
  double on_hand = 0.0;
  for (const auto& [date, change] : profile.profile()) {
    // Changes of 10, -4 and -8 give on_hand values of 10, 6 and -2.
    on_hand += change;
    entries.push_back(InventoryProfileEntry{date, change, on_hand});
  }
  return entries;
}

OperationPlanDetail operation_plan_detail(const Shared<OperationPlan>& plan,
                                          const std::string& operation_name) {
  OperationPlanDetail detail{0, operation_name};
  const auto locked = plan->lock();
  // The id has to be copied before the flow lists are read, because both calls below stamp
  // detail.id on their flow records.
  detail.id = locked->id;
  detail.start_date = locked->start_date;
  detail.end_date = locked->end_date;
  detail.quantity = locked->quantity;
  detail.flows.reserve(locked->in_flows().size() + locked->out_flows().size());
  append_flow_details(detail.flows, locked->in_flows(), detail.id, operation_name, "Consume");
  append_flow_details(detail.flows, locked->out_flows(), detail.id, operation_name, "Produce");
  return detail;
}

Reply get_inventory_profile(const RetrieveSKURequest& request) {
  // Starts as a success that echoes the requested name, so the 404 branch only has to clear the
  // flag.
  InventoryProfileResponse response{true, request.sku_name,
                                    effective_scenario(request.scenario_id)};
  const NetworkAccess network(response.scenario_id, NetworkUse::Read);
  const Shared<SKU> sku = SKU::fetch_with_scenario(request.sku_name, response.scenario_id);
  if (!sku) {
    response.success = false;
    return json_reply(404, to_json(response));
  }
  {
    // The inner block releases the SKU before the response is turned into text.
    auto locked = sku->lock();
    response.sku_name = locked->name;
    response.inventory_profile = inventory_profile_entries(locked->inventory_profile);
  }
  return json_reply(200, to_json(response));
}

Reply get_operation_plans(const GetOperationPlansRequest& request) {
  OperationPlansResponse response{true, request.operation_name,
                                  effective_scenario(request.scenario_id)};
  const NetworkAccess network(response.scenario_id, NetworkUse::Read);
  const Shared<Operation> operation =
      Operation::fetch_with_scenario(request.operation_name, response.scenario_id);
  if (!operation) {
    response.success = false;
    return json_reply(404, to_json(response));
  }
  // Read in place under the network's hold.
  auto locked = operation->lock();
  response.plans.reserve(locked->operation_plans.size());
  for (const auto& plan : locked->operation_plans) {
    // The plans carry the operation's own name, while the response keeps the name that was
    // requested.
    response.plans.push_back(operation_plan_detail(plan, locked->name));
  }
  return json_reply(200, to_json(response));
}

}  // namespace supply::web
