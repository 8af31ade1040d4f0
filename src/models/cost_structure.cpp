/*
 * Fills the dated cost tables, prices a resource quantity on a date, and sets the sourcing cost of
 * an SKU's period. Appending only marks a table unsorted; the next get_cost or set_sourcing_cost
 * sorts it, so a run of appends costs one sort at most. Both lookups may therefore reorder the
 * periods.
 */
#include "models/cost_structure.h"

#include <string>

#include "models/sku.h"

namespace supply {

void OperationCostStructure::add_period(Date start_date, float unit_setup_cost, float unit_cost) {
  periods.push_back(CostPeriod{start_date, unit_setup_cost, unit_cost});
  is_sorted = false;
}

void ResourceCostStructure::add_period(Date start_date, float unit_fixed_cost, float unit_cost) {
  periods.push_back(ResourceCostPeriod{start_date, unit_fixed_cost, unit_cost});
  is_sorted = false;
}

// With unit cost 2 and fixed cost 10 in force, a quantity of 4 costs 4 * 2 + 10 = 18. The fixed
// cost is charged for a quantity of zero too.
float ResourceCostStructure::get_cost(Date date, double quantity) {
  const ResourceCostPeriod* period = cost_table::period_in_force(*this, date);
  if (period == nullptr) return 0.0f;
  // Two separate float steps: the product is rounded before the fixed part is added.
  const float variable = cost_table::narrow(quantity) * period->unit_cost;
  return variable + period->unit_fixed_cost;
}

void SKUCostStructure::add_period(Date start_date, float storage_cost, float unit_inbound_cost,
                                  float unit_outbound_cost, float unit_throughput_cost) {
  periods.push_back(SKUCostPeriod{.start_date = start_date,
                                  .storage_cost = storage_cost,
                                  .unit_inbound_cost = unit_inbound_cost,
                                  .unit_outbound_cost = unit_outbound_cost,
                                  .unit_throughput_cost = unit_throughput_cost});
  is_sorted = false;
  // A new period also withdraws the processed mark, which the other two tables do not have.
  is_processed = false;
}

Result<void> SKU::set_sourcing_cost(Date start_date, float unit_sourcing_cost) {
  if (!cost) return Error{"No cost structure found for SKU"};
  cost_table::sort_if_needed(*cost);
  // Only an exact start date counts; among equal starts the first one appended is changed.
  for (SKUCostPeriod& period : cost->periods) {
    if (period.start_date == start_date) {
      period.unit_sourcing_cost = unit_sourcing_cost;
      return {};
    }
  }
  // A date that falls inside a period but is not its start ends here too, with no cost changed.
  return Error{"No cost period found for start date: " + start_date.to_string()};
}

}  // namespace supply
