#pragma once
// A demand plan: how much of a demand is satisfied on which date. A plan never changes once it
// is made, so it is a plain value: the demand's list, the SKU's list, the lots and the Python
// objects each hold a copy, and every copy answers as the plan does.

#include <memory>

#include "core/date.h"
#include "core/locked.h"
#include "core/one_in_place_vector.h"
#include "models/plan_records.h"

namespace supply {

struct Demand;

struct DemandPlan {
  double quantity = 0.0;
  Date date;
  bool root_cause = false;  // made in unconstrained mode, or so marked by its creator
  // The demand that made it. Weak: the demand lists its plans, and a copy kept elsewhere must
  // not keep a dropped demand alive.
  std::weak_ptr<Locked<Demand>> demand;
};

// A plan as its own demand lists it: the demand holding the list is the plan's demand, so the
// list keeps no link back to it (a demand's list is its largest field).
struct OwnDemandPlan {
  double quantity = 0.0;
  Date date;
  bool root_cause = false;
};

// The plan as the other lists hold it, linked to `demand`, the demand that lists `own`.
DemandPlan with_demand(const OwnDemandPlan& own, const Shared<Demand>& demand);

// True when both are copies of one record: the same bits of quantity (NaN included), the same
// date and flag, and the same demand.
bool same_record(const DemandPlan& a, const DemandPlan& b);

// A demand's own plans: most demands are met by one plan, kept inside the demand.
using DemandPlanList = OneInPlaceVector<OwnDemandPlan>;

// Copies of the plans of an SKU's demands: a list that grows with every demand planned, so its
// room comes from the network's slab as a plan's records do.
using SkuDemandPlanList = PlanRecords<DemandPlan>;

}  // namespace supply
