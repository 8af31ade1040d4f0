/*
 * Runs a replay as nested loops: the policies of an SKU, the replications of each policy, the days
 * of each replication. Every day is first planned by a DemandPlanner and then disturbed by
 * simulate_day, except the last, which is only planned; measure then adds the totals to the record
 * at policy_index_. A reset has to follow each run before the next one, because run starts at
 * current_date_ and leaves it on the last day. Each replaying or resetting entry point takes its
 * network access first and keeps it until it returns.
 */
#include "utilities/simulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/constants.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/demand.h"
#include "models/distribution.h"
#include "models/inventory_profile.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/scenario.h"
#include "models/sku.h"
#include "planning/demand_planner.h"
#include "planning/specification.h"
#include "utilities/common.h"
#include "utilities/levelize.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::utilities::simulation";
constexpr double kUpstreamStock = 100000000.0;

void info(const std::string& message) {
  log::message(log::Level::Info, kTarget, message);
}

// `days` after `date`; past the calendar's end (a horizon beyond any date) is fatal like any
// other date arithmetic that leaves the range.
Date add_days(Date date, uint64_t days) {
  // The cap comes before the cast because a larger count would turn negative: 2^64-1 days would
  // become -1 and step back one day.
  const auto signed_days = static_cast<int64_t>(
      std::min<uint64_t>(days, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  return date.add_days(signed_days);
}

// Rounded half away from zero and saturated to 32 bits; not-a-number gives 0.
int32_t lead_time_days(double drawn) {
  // Not-a-number fails both range checks below and would reach the cast, which is undefined for
  // it, as it is for values outside 32 bits. In range, 2.5 gives 3 and -2.5 gives -3.
  if (std::isnan(drawn)) return 0;
  const double rounded = std::round(drawn);
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(rounded);
}

// The day's lead time of a locked operation: a fresh draw of its lead-time distribution, or
// its fixed lead time. A failed draw keeps the fixed lead time.
int32_t draw_lead_time(Operation& operation) {
  if (!operation.distribution || !operation.distribution->lead_time) return operation.lead_time;
  const Result<double> drawn = operation.distribution->lead_time->generate();
  if (!drawn) {
    log::message(log::Level::Warn, kTarget,
                 "Lead time draw failed for operation " + operation.name + ": " + drawn.error());
    return operation.lead_time;
  }
  return lead_time_days(drawn.value());
}

// The networks of the demands and SKUs a replay is handed, which may be other than "Base"'s:
// a replay holds them all exclusively, with "Base", for its whole length.
std::vector<HoldRequest> handed_networks(const std::vector<Shared<Demand>>& demands,
                                         const std::vector<Shared<SKU>>& skus) {
  // Requests are not merged here: ten demands of one network give ten entries.
  std::vector<HoldRequest> networks;
  networks.reserve(demands.size() + skus.size());
  for (const Shared<Demand>& demand : demands) {
    networks.push_back({demand->home(), HoldMode::Exclusive});
  }
  for (const Shared<SKU>& sku : skus) networks.push_back({sku->home(), HoldMode::Exclusive});
  return networks;
}

// The order of calls in run matters: the start day is planned before simulate_day turns the switch
// off, the days between are planned with it off, and the last day turns it on again after its
// planning, so the next replication's first planning finds it on.
void set_distribution_enabled(const std::vector<Shared<Demand>>& demands, bool enabled) {
  for (const Shared<Demand>& demand : demands) demand->lock()->distribution_enabled = enabled;
}

}  // namespace

// The two first dates play different parts: the first run begins at current_date, while the
// measuring window and every reset go by start_date.
Simulation Simulation::create(Date start_date, Date current_date, Date end_date,
                              uint64_t horizon_days) {
  Simulation simulation;
  simulation.start_date_ = start_date;
  simulation.current_date_ = current_date;
  simulation.end_date_ = end_date;
  simulation.horizon_days_ = horizon_days;
  return simulation;
}

// Appends, so repeated calls queue several policies for one SKU, and invoke_with_sku_policies
// tries them in that order.
void Simulation::add_sku_replenishment_policy(const std::string& sku_name, double min_threshold,
                                              double max_order_quantity) {
  policies_[sku_name].emplace_back(min_threshold, max_order_quantity);
}

// An empty list still leaves an entry for the SKU: invoke_with_sku_policies then finds it but has
// no policy to replay.
void Simulation::add_sku_replenishment_policies(const std::string& sku_name,
                                                std::vector<Policy> policies) {
  policies_[sku_name] = std::move(policies);
}

void Simulation::initialize() {
  if (levels_initialised_) return;
  levelize::update_sku_levels_with_scenario(kBaseScenario);
  levelize::mark_most_upstream_skus();
  // Set only after both calls have returned, so if one of them throws, the next call repeats both.
  levels_initialised_ = true;
}

// Without a reset in between, a second run would plan only the last day again and add its totals
// to the same record once more. If the current date is already at or past the end date, nothing is
// planned and the demands are measured as they stand.
void Simulation::run(const std::vector<Shared<Demand>>& demands, Specification& spec,
                     const std::vector<Shared<SKU>>& skus) {
  const std::vector<HoldRequest> handed = handed_networks(demands, skus);
  const NetworkAccess base({{kBaseScenario, NetworkUse::Add}}, handed);
  initialize();
  std::vector<Shared<Demand>> due_today;
  while (current_date_ < end_date_) {
    const Date day = current_date_;
    {
      DemandPlanner planner;
      // The specification belongs to the caller and keeps the last planned day as its earliest
      // date after the run.
      spec.earliest_date = day;
      planner.plan_demand_iter(demands, day, add_days(day, horizon_days_), spec);
    }
    // The last day is planned but not disturbed. With a start on the 1st and an end on the 5th,
    // days 1 to 4 are planned, days 1 to 3 go through simulate_day, and the current date stays on
    // the 4th.
    if (day.add_days(1) == end_date_) {
      set_distribution_enabled(demands, true);
      break;
    }
    simulate_day(demands, skus, day, due_today);
    current_date_ = day.add_days(1);
  }
  measure(demands);
}

void Simulation::simulate_day(const std::vector<Shared<Demand>>& demands,
                              const std::vector<Shared<SKU>>& skus, Date day,
                              std::vector<Shared<Demand>>& due_today) {
  if (day == start_date_) set_distribution_enabled(demands, false);
  due_today.clear();
  for (const Shared<Demand>& demand : demands) {
    auto locked = demand->lock();
    // Demands due after today lose their plans and are planned anew tomorrow, those due today are
    // collected for the stock check, and those already past keep what they have.
    if (locked->request_date > day) {
      locked->unplan();
    } else if (locked->request_date == day) {
      due_today.push_back(demand);
    }
  }
  OperationPlan::unplan_all(day.add_days(1));
  // Forces one stock check after the first SKU even if its re-check moved nothing. With an empty
  // SKU list no check takes place.
  bool first = true;
  for (const Shared<SKU>& sku : skus) {
    const bool moved = recheck_running_plans(sku, day);
    // A demand due today whose SKU holds no stock up to its date loses its plans. The check
    // follows every SKU's re-check, but it reads only stock, and giving a demand's plans back
    // only adds stock: unless this re-check moved a plan, it would decide as it did last time.
    if (first || moved) drop_demands_without_stock(due_today);
    first = false;
  }
}

void Simulation::drop_demands_without_stock(const std::vector<Shared<Demand>>& due_today) {
  for (const Shared<Demand>& demand : due_today) {
    auto locked = demand->lock();
    // A demand without an SKU keeps this zero and is therefore unplanned like one whose SKU has
    // run out.
    double stock = 0.0;
    if (locked->sku) {
      stock = locked->sku->lock()->inventory_profile.running_total(locked->request_date);
    }
    if (stock < kTolerance) locked->unplan();
  }
}

bool Simulation::recheck_running_plans(const Shared<SKU>& sku, Date day) {
  bool moved = false;
  // The list is copied so that the SKU is not locked while its producers' plans are unplanned and
  // played again.
  const std::vector<Shared<Operation>> producers = sku->lock()->producing_operations;
  for (const Shared<Operation>& producer : producers) {
    auto operation = producer->lock();
    // One draw serves all plans of the operation in this pass. An operation that produces two of
    // the listed SKUs is visited, and drawn for, once per SKU on the same day.
    const int32_t lead_time = draw_lead_time(*operation);
    for (const Shared<OperationPlan>& handle : operation->operation_plans) {
      auto plan = handle->lock();
      // Both ends count as running: a plan from the 3rd to the 7th is checked on the 3rd, on the
      // 7th and on the days between.
      if (plan->state != OperationState::PLANNED || plan->start_date > day ||
          day > plan->end_date) {
        continue;
      }
      if (unbooked_plans_.contains(plan->id)) continue;
      if (!plan->is_feasible()) {
        plan->unplan();
        unbooked_plans_.insert(plan->id);
        moved = true;
      } else if (lead_time > operation->lead_time) {
        // Only a draw longer than the fixed lead time moves a plan. It is unplanned before its end
        // date changes, so that it is given back under the dates it was booked with, then played
        // under the new ones. The end counts from the plan's start, so draws on later days do not
        // add up: a start on the 10th, a fixed 3 and a drawn 5 end on the 15th.
        plan->unplan();
        plan->end_date = plan->start_date.add_days(lead_time);
        plan->play();
        moved = true;
      }
    }
  }
  return moved;
}

void Simulation::measure(const std::vector<Shared<Demand>>& demands) {
  // The window includes its last day: a start on 1 January with a horizon of 30 still counts a
  // demand requested on 31 January, but not one on 1 February.
  const Date window_end = add_days(start_date_, horizon_days_);
  float satisfied = 0.0f;
  float requested = 0.0f;
  for (const Shared<Demand>& demand : demands) {
    auto locked = demand->lock();
    if (locked->request_date > window_end) continue;
    satisfied += static_cast<float>(locked->planned_quantity());
    requested += static_cast<float>(locked->quantity);
  }
  info("Total demand satisfied: " + format_number_f32(satisfied) +
       " out of Total Request Quantity: " + format_number_f32(requested));
  // Adds instead of assigning, so the replications of one policy pile up in one record until
  // invoke_with_sku_policies divides them.
  SimulationMetrics& record = record_at_policy_index();
  record.fill_rate += satisfied;
  record.requested_quantity += requested;
}

// Grows the results on demand with zeroed records and treats a negative index as 0. A later call
// may resize the vector and invalidate the reference, so callers fetch the record again rather
// than keep it across runs.
SimulationMetrics& Simulation::record_at_policy_index() {
  const auto index = static_cast<size_t>(std::max(policy_index_, 0));
  if (results_.size() <= index) results_.resize(index + 1);
  return results_[index];
}

void Simulation::reset(const std::vector<Shared<SKU>>& skus) {
  const std::vector<HoldRequest> handed = handed_networks({}, skus);
  const NetworkAccess base({{kBaseScenario, NetworkUse::Add}}, handed);
  info("Resetting simulation");
  // This scan only reports: it logs the first shortage it finds and stops. It has to come before
  // the network elements are reset, while the profiles still show the finished replay. Most
  // upstream SKUs are passed over, as they live on the stock added below.
  for (const Shared<SKU>& sku : skus) {
    auto locked = sku->lock();
    if (locked->most_upstream) continue;
    const auto shortage = locked->inventory_profile.next_shortage_date(start_date_);
    if (!shortage) continue;
    if (log::enabled(log::Level::Info)) {
      info("Simulation current: " + current_date_.to_string());
      info("Shortage date found for sku: " + locked->name + " at " + shortage->first.to_string() +
           " for " + format_number(shortage->second) + " units");
      log::write(log::Level::Info, "supply::models::sku", "Inventory Profile for " + locked->name);
      locked->inventory_profile.print_inventory_profile();
    }
    log::message(log::Level::Error, kTarget, "Inventory was negative while resetting simulation");
    break;
  }
  common::reset_network_elements();
  // The ids name plans of the finished replay, so they go together with the network reset. The
  // current date is moved back before the upstream stock is added, because the stock is booked on
  // that date.
  unbooked_plans_.clear();
  current_date_ = start_date_;
  for (const Shared<SKU>& sku : skus) {
    auto locked = sku->lock();
    if (locked->most_upstream)
      locked->inventory_profile.add_inventory(current_date_, kUpstreamStock);
  }
}

void Simulation::invoke_with_sku_policies(const std::string& sku_name,
                                          const std::vector<Shared<Demand>>& demands) {
  const std::vector<HoldRequest> handed = handed_networks(demands, {});
  const NetworkAccess base({{kBaseScenario, NetworkUse::Add}}, handed);
  Specification spec(2, 0);
  std::vector<Shared<SKU>> skus = SKU::get_all_skus_with_scenario(kBaseScenario);
  std::vector<std::pair<int8_t, Shared<SKU>>> by_level;
  by_level.reserve(skus.size());
  for (Shared<SKU>& sku : skus) {
    // The level is read once per SKU, so the sort compares plain numbers and takes no locks.
    const int8_t level = sku->lock()->level;
    by_level.emplace_back(level, std::move(sku));
  }
  // Highest level first, which is the order in which simulate_day re-checks the SKUs. Equal levels
  // keep their relative order: levels 0, 2, 1, 2 become 2, 2, 1, 0, with the two 2s as they were
  // listed.
  std::stable_sort(by_level.begin(), by_level.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  skus.clear();
  for (auto& entry : by_level) skus.push_back(std::move(entry.second));

  const auto entry = policies_.find(sku_name);
  if (entry == policies_.end()) {
    info("Selected SKU is not in sku_replenishment_policies");
    return;
  }
  info("Selected SKU is in sku_replenishment_policies");
  const Shared<SKU> selected = SKU::from_name(sku_name);
  const std::vector<Policy> policies = entry->second;
  for (const auto& [min_threshold, max_order_quantity] : policies) {
    // Replaces the SKU's whole driver, not just its thresholds. The last policy's driver remains
    // on the SKU after the loop.
    selected->lock()->replenishment_driver = ReplenishmentDriver{
        .replenishment_policy = ReplenishmentPolicy::MinMax,
        .fixed_order_quantity = 0.0,
        .min_threshold = min_threshold,
        .max_order_quantity = max_order_quantity,
    };
    // Each policy's average counts its own replications only.
    SimulationMetrics& fresh = record_at_policy_index();
    fresh.fill_rate = 0.0f;
    fresh.requested_quantity = 0.0f;
    for (int32_t replication = 0; replication < replications_; ++replication) {
      spec.earliest_date = current_date_;
      run(demands, spec, skus);
      reset(skus);
    }
    SimulationMetrics& record = record_at_policy_index();
    // Turns the sums into averages: ten replications that satisfied 80 of 100 units each have
    // summed to 800 and 1000, which become 80 and 100, and the log line below reports 80%.
    record.fill_rate /= static_cast<float>(replications_);
    record.requested_quantity /= static_cast<float>(replications_);
    // The index is not set back between calls, so results_ gains one record per policy in the
    // order they were tried, across several SKUs too.
    ++policy_index_;
    info("Replenish To: " + format_number(max_order_quantity) + " from " +
         format_number(min_threshold) + " , Avg Fill Rate: " + format_number_f32(record.fill_rate) +
         ", Avg Requested: " + format_number_f32(record.requested_quantity) +
         ", Percentage Satsfaction: " +
         format_number_f32(record.fill_rate / record.requested_quantity * 100.0f) + "%");
  }
}

}  // namespace supply
