#pragma once
// A resource flow plan: the capacity one operation plan takes from a resource on a date,
// through one of its operation's resource flows. Held by value inside its operation plan and
// guarded by the plan's lock.

#include "core/date.h"
#include "core/locked.h"
#include "models/plan_records.h"

namespace supply {

struct ResourceFlow;

struct ResourceFlowPlan {
  Shared<ResourceFlow> flow_ref;
  double quantity = 0.0;  // capacity
  Date date;
};

// A plan's loads, in a block of their own size (most plans load one resource or none).
using ResourceFlowPlanList = PlanRecords<ResourceFlowPlan>;

}  // namespace supply
