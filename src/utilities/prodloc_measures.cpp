/*
 * Builds one SKU's daily rows by walking the plans of the operations around it while a single read
 * access to the scenario's network is held. Inflows of consuming plans, outflows of producing
 * plans and the SKU's demand plans all accumulate in one map keyed by date, which is then cut at
 * the start date and copied out in order. The function for several SKUs repeats this per name and
 * turns each failure into an empty list.
 */
#include "utilities/prodloc_measures.h"

#include <map>
#include <utility>

#include "core/console.h"
#include "core/locked.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/sku.h"

namespace supply::prodloc_measures {
namespace {

using Rows = std::map<Date, SKUDailyMeasure>;

// The first contribution to a date creates a zeroed row and stamps its date; later ones get the
// same row and add to it. The reference stays valid while other dates are inserted, because map
// nodes do not move.
SKUDailyMeasure& row_for(Rows& rows, Date date) {
  auto [it, inserted] = rows.try_emplace(date);
  if (inserted) it->second.date = date;
  return it->second;
}

// Whether the flow plan moves the measured SKU. Matching is by name, so a namesake SKU of
// another scenario counts too; the handle comparison only saves locking the SKU itself.
bool moves_sku(const FlowPlan& flow_plan, const Shared<SKU>& sku, const std::string& sku_name) {
  const Shared<Flow>& flow = flow_plan.flow;
  if (!flow) return false;
  const Shared<SKU> flow_sku = flow->lock()->sku.lock();
  if (!flow_sku) return false;
  if (flow_sku == sku) return true;
  return flow_sku->lock()->name == sku_name;
}

// The plans are read in place: the caller holds their network, so no planner changes the lists
// while they are walked.
template <class Visit>
void for_each_plan(const std::vector<Shared<Operation>>& operations, Visit&& visit) {
  for (const auto& operation : operations) {
    if (!operation) continue;
    for (const auto& plan : operation->lock()->operation_plans) {
      if (plan) visit(plan);
    }
  }
}

}  // namespace

Result<std::vector<SKUDailyMeasure>> get_sku_daily_measures(
    std::string sku_name, const std::string& start_date,
    const std::optional<std::string>& scenario_id) {
  const auto start = Date::parse(start_date);
  if (!start) return Error{"Invalid start_date format: " + start.error()};
  const std::string scenario = scenario_id.value_or("Base");
  const NetworkAccess network(scenario, NetworkUse::Read);
  const Shared<SKU> sku = SKU::fetch_with_scenario(sku_name, scenario);
  if (!sku) return Error{"SKU '" + sku_name + "' not found in scenario '" + scenario + "'"};

  std::vector<Shared<Operation>> consuming;
  std::vector<Shared<Operation>> producing;
  std::vector<DemandPlan> demand_plans;
  {
    // Only handles and demand plans are copied out, so the SKU is unlocked again before
    // operations, plans and flows are locked one after another below.
    auto guard = sku->lock();
    consuming = guard->consuming_operations;
    producing = guard->producing_operations;
    demand_plans = guard->demand_plans;
  }

  Rows rows;
  std::vector<FlowPlan> flow_plans;
  for_each_plan(consuming, [&](const Shared<OperationPlan>& plan) {
    {
      auto guard = plan->lock();
      // Copied so that the plan is unlocked before moves_sku locks flows and SKUs. The buffer is
      // shared by both walks, and assign drops what the previous plan left in it.
      flow_plans.assign(guard->in_flows().begin(), guard->in_flows().end());
    }
    for (const FlowPlan& flow_plan : flow_plans) {
      if (!moves_sku(flow_plan, sku, sku_name)) continue;
      auto& row = row_for(rows, flow_plan.date);
      row.total_consumption += flow_plan.quantity;
      row.dependent_demand += flow_plan.quantity;
    }
  });
  for_each_plan(producing, [&](const Shared<OperationPlan>& plan) {
    Date end_date;
    {
      auto guard = plan->lock();
      flow_plans.assign(guard->out_flows().begin(), guard->out_flows().end());
      end_date = guard->end_date;
    }
    for (const FlowPlan& flow_plan : flow_plans) {
      if (!moves_sku(flow_plan, sku, sku_name)) continue;
      // Production counts on the day the operation plan ends, not on the flow plan's own date as
      // consumption does: a plan running from the 3rd to the 7th with an outflow of 20 adds 20 to
      // the 7th.
      row_for(rows, end_date).total_production += flow_plan.quantity;
    }
  });
  for (const DemandPlan& demand_plan : demand_plans) {
    auto& row = row_for(rows, demand_plan.date);
    row.independent_constrained_demand += demand_plan.quantity;
    const Shared<Demand> demand = demand_plan.demand.lock();
    if (!demand) continue;
    const auto [request_date, requested] = demand->with([](const Demand& d) {
      return std::pair{d.request_date, d.quantity};
    });
    // Only a plan dated on the request date brings in the demand's full quantity. With 50
    // requested and 30 planned on that date, the row gains 30 constrained and 50 unconstrained.
    if (request_date == demand_plan.date) row.unconstrained_demand += requested;
  }

  std::vector<SKUDailyMeasure> result;
  for (auto it = rows.lower_bound(start.value()); it != rows.end(); ++it) {
    result.push_back(it->second);
  }
  return result;
}

std::unordered_map<std::string, std::vector<SKUDailyMeasure>> get_multiple_sku_daily_measures(
    std::vector<std::string> sku_names, const std::string& start_date,
    const std::optional<std::string>& scenario_id) {
  std::unordered_map<std::string, std::vector<SKUDailyMeasure>> measures;
  for (const auto& name : sku_names) {
    // Each call opens and closes its own network access, so this function does not hold the
    // network from one name to the next.
    auto rows = get_sku_daily_measures(name, start_date, scenario_id);
    if (rows) {
      measures.insert_or_assign(name, std::move(rows).value());
    } else {
      console::write_stderr("Error getting measures for SKU '" + name + "': " + rows.error() +
                            "\n");
      measures.insert_or_assign(name, std::vector<SKUDailyMeasure>{});
    }
  }
  return measures;
}

}  // namespace supply::prodloc_measures
