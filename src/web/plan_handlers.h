#pragma once
// Handlers of the plan inspection routes: an SKU's inventory profile with its running stock,
// and an operation's plans with their material flow plans. Both only read the model; a name
// not registered in the effective scenario answers 404 with an empty list.

#include <string>
#include <vector>

#include "core/locked.h"
#include "web/reply.h"
#include "web/requests.h"
#include "web/responses.h"

namespace supply {
class InventoryProfile;
struct OperationPlan;
}  // namespace supply

namespace supply::web {

Reply get_inventory_profile(const RetrieveSKURequest& request);
Reply get_operation_plans(const GetOperationPlansRequest& request);

// One entry per date in ascending order; on_hand is the plain running sum from 0.0, negative
// where the profile is short.
std::vector<InventoryProfileEntry> inventory_profile_entries(const InventoryProfile& profile);

// The plan with its consumed flow plans first, then its produced ones, each named after the
// list that holds it.
OperationPlanDetail operation_plan_detail(const Shared<OperationPlan>& plan,
                                          const std::string& operation_name);

}  // namespace supply::web
