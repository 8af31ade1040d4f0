#pragma once
// A resource flow plan: the capacity one operation plan takes from a resource on a date,
// through one of its operation's resource flows.

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct ResourceFlow;
struct OperationPlan;

struct ResourceFlowPlan {
  Shared<ResourceFlow> flow_ref;
  double quantity = 0.0;  // capacity
  Date date;
  Shared<OperationPlan> op_plan;  // null when the plan did not record itself
};

}  // namespace supply
