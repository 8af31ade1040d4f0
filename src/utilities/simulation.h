#pragma once
// The stochastic simulation: replays the "Base" network day by day to measure how much of a
// demand list can be satisfied, and repeats the replay under the min/max replenishment
// policies of one SKU. Each day plans the demands due within a look-ahead window, undoes what
// was planned for later days, redraws the lead times of the operations producing the given
// SKUs, re-checks the plans running that day and drops today's demands whose SKU has no stock.
// Runs change the shared "Base" network for good: plans, drawn demand quantities, the demands'
// distribution switches and the selected SKU's replenishment driver.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct Demand;
struct SKU;
struct Specification;

struct SimulationMetrics {
  float fill_rate = 0.0f;  // satisfied quantity: a sum, or an average per replication
  float requested_quantity = 0.0f;
  float lost_sales_cost = 0.0f;         // never written
  float inventory_holding_cost = 0.0f;  // never written
};

class Simulation {
 public:
  // (min_threshold, max_order_quantity)
  using Policy = std::pair<double, double>;

  // No check of the dates' order or of the horizon.
  static Simulation create(Date start_date, Date current_date, Date end_date,
                           uint64_t horizon_days);

  void add_sku_replenishment_policy(const std::string& sku_name, double min_threshold,
                                    double max_order_quantity);
  // Replaces the SKU's whole list.
  void add_sku_replenishment_policies(const std::string& sku_name, std::vector<Policy> policies);

  // Levels "Base" and marks its most upstream SKUs, once in the simulation's life.
  void initialize();

  // Simulates from the current date up to the day before the end date (staying on that day)
  // and adds the satisfied and requested quantities of the demands due within the horizon
  // from the start to the record at the policy index.
  void run(const std::vector<Shared<Demand>>& demands, Specification& spec,
           const std::vector<Shared<SKU>>& skus);

  // Returns "Base" to its unplanned state and the current date to the start; every most
  // upstream SKU of the list gets 100000000 units at the start.
  void reset(const std::vector<Shared<SKU>>& skus);

  // For each policy of the SKU: gives it a min/max driver with the policy, replays and resets
  // `replications` times and averages the record of the policy index, which then advances.
  // An SKU without policies changes nothing.
  void invoke_with_sku_policies(const std::string& sku_name,
                                const std::vector<Shared<Demand>>& demands);

  const std::vector<SimulationMetrics>& results() const { return results_; }
  const std::unordered_map<std::string, std::vector<Policy>>& sku_replenishment_policies() const {
    return policies_;
  }
  Date start_date() const { return start_date_; }
  Date current_date() const { return current_date_; }
  Date end_date() const { return end_date_; }
  uint64_t horizon_days() const { return horizon_days_; }
  int32_t policy_index() const { return policy_index_; }
  int32_t replications() const { return replications_; }
  bool levels_initialised() const { return levels_initialised_; }

 private:
  // The day after its planning: undoes what is planned for later, re-checks the running plans
  // and drops today's demands without stock.
  void simulate_day(const std::vector<Shared<Demand>>& demands,
                    const std::vector<Shared<SKU>>& skus, Date day,
                    std::vector<Shared<Demand>>& due_today);
  // Redraws the lead times of the SKU's producers and re-checks their plans running on the
  // day; true when a plan was unbooked or moved.
  bool recheck_running_plans(const Shared<SKU>& sku, Date day);
  void drop_demands_without_stock(const std::vector<Shared<Demand>>& due_today);
  void measure(const std::vector<Shared<Demand>>& demands);
  SimulationMetrics& record_at_policy_index();

  std::vector<SimulationMetrics> results_;
  std::unordered_map<std::string, std::vector<Policy>> policies_;
  uint64_t horizon_days_ = 0;
  Date start_date_;
  Date end_date_;
  Date current_date_;
  int32_t policy_index_ = 0;
  int32_t replications_ = 10;
  bool levels_initialised_ = false;
  // Plans this simulation unbooked as infeasible and left in their operation's list, by id:
  // they are not checked again, so a plan is never given back twice. Emptied by reset.
  std::unordered_set<uint64_t> unbooked_plans_;
};

}  // namespace supply
