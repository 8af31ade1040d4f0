/*
 * Links a demand's own plan to that demand for use in other lists, and tells whether two linked
 * copies stand for one record.
 */
#include "models/demand_plan.h"

#include <bit>
#include <cstdint>

namespace supply {

DemandPlan with_demand(const OwnDemandPlan& own, const Shared<Demand>& demand) {
  return DemandPlan{
      .quantity = own.quantity, .date = own.date, .root_cause = own.root_cause, .demand = demand};
}

bool same_record(const DemandPlan& a, const DemandPlan& b) {
  // Compares ownership rather than locking the links, so it still works once the demand is gone.
  // Two empty links count as the same demand.
  const bool same_demand = !a.demand.owner_before(b.demand) && !b.demand.owner_before(a.demand);
  return std::bit_cast<uint64_t>(a.quantity) == std::bit_cast<uint64_t>(b.quantity) &&
         a.date == b.date && a.root_cause == b.root_cause && same_demand;
}

}  // namespace supply
