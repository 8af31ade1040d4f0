#pragma once
// A demand: a customer's request for a quantity of one SKU on a date, with how many days late
// it may still be met. Its demand plans record what planning satisfied, and when. Demands are
// registered per scenario under their id; any text is an id, the empty text included.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cold_optional.h"
#include "core/date.h"
#include "core/ids.h"
#include "core/locked.h"
#include "core/result.h"
#include "models/demand_plan.h"
#include "models/distribution.h"

namespace supply {

struct SKU;
template <class T, class IdT, class NameIndex>
class Table;
template <class IdT>
class HashOrderIndex;

struct Demand {
  std::string id;
  double quantity = 0.0;
  Shared<SKU> sku;
  DemandPlanList demand_plans;  // in the order they were added
  ColdOptional<DemandDistribution> distribution;
  int32_t priority = 1;
  DemandId network_id;  // its row in the scenario's network; none for an unregistered demand
  Date request_date;    // beside the other small fields, which it packs with
  uint16_t max_lateness = 0;
  bool distribution_enabled = false;

  // Get-or-create under the id: an existing demand is returned unchanged and the other
  // arguments are dropped. Two threads creating one id get one demand. With the registry
  // poisoned the new demand is returned unregistered.
  static Shared<Demand> new_with_scenario(std::string_view id, double quantity, Date request_date,
                                          uint16_t max_lateness, Shared<SKU> sku,
                                          std::string_view scenario_id);

  // What new_with_scenario does once it holds the network and the network's demand table for
  // writing (`demands`): get-or-create in that table, a new demand carved out of the network's
  // slab. The SKU must be one of the network's. For a caller that makes many demands under one
  // hold of the table.
  static Shared<Demand> new_in_table(Table<Demand, DemandId, HashOrderIndex<DemandId>>& demands,
                                     Slab& slab, std::string_view id, double quantity,
                                     Date request_date, uint16_t max_lateness, Shared<SKU> sku);

  // A new demand, in no table yet: what new_with_scenario registers. Carved out of `slab` when
  // one is given (core/slab.h).
  static Shared<Demand> make_unregistered(std::string_view id, double quantity, Date request_date,
                                          uint16_t max_lateness, Shared<SKU> sku,
                                          Slab* slab = nullptr);

  // Every demand of the scenario, in no particular order; empty for an unknown scenario or a
  // poisoned registry.
  static std::vector<Shared<Demand>> get_all_demands_with_scenario(std::string_view scenario_id);

  // Empties the plan list of each of the scenario's demands and forgets the demands; the table
  // numbers its rows from 0 again.
  static void clear_repository_for_scenario(std::string_view scenario_id);

  // Appends a plan to the demand and answers a copy of it; touches neither inventory nor the
  // SKU's plan list. The caller must not hold the demand's lock.
  static DemandPlan add_demand_plan(const Shared<Demand>& demand, double quantity, Date date,
                                    bool root_cause);

  // Copies of the demand's plans in list order, each linked to the demand as the SKU's list
  // and the lots hold them. The caller must not hold the demand's lock.
  static std::vector<DemandPlan> demand_plans_of(const Shared<Demand>& demand);

  // The following run on a demand locked by the caller.

  // Gives every plan's quantity back to the SKU's inventory at the plan's date, then empties
  // the plan list. The SKU's own plan list is left alone.
  void unplan();

  // Removes the first plan made in unconstrained mode, if any.
  void unplan_demand_plan_with_rc();

  // One table row per plan on standard output; nothing for a demand without plans.
  void print_demand_plan() const;

  // Replaces `quantity` by a fresh draw of the distribution's quantity, rounded half away from
  // zero, and answers the resulting quantity. Without a quantity distribution nothing is drawn
  // and the quantity is answered as it is; a failed draw leaves it too and answers the draw's
  // error text, which callers may log or drop.
  Result<double> resample_quantity();

  // Sum of the plans' quantities in list order, starting from -0.0 so that a demand without
  // plans gives -0.0.
  double planned_quantity() const;
};

// The table row print_demand_plan writes for one plan, without the line feed.
std::string demand_plan_row(const Demand& demand, const OwnDemandPlan& plan,
                            std::string_view sku_name);

// The heading above the rows of print_demand_plan, without the line feed.
std::string demand_plan_heading();

// Writes the heading and a line feed to standard output.
void print_demand_plan_heading();

}  // namespace supply
