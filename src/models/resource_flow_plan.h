#pragma once
// A resource flow plan: the capacity one operation plan takes from a resource on a date,
// through one of its operation's resource flows.

#include <memory>

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct ResourceFlow;
struct OperationPlan;

struct ResourceFlowPlan {
  Shared<ResourceFlow> flow_ref;
  double quantity = 0.0;  // capacity
  Date date;
  // The plan that owns it; empty when the plan did not record itself. Weak for the same
  // reason as a flow plan's.
  std::weak_ptr<Locked<OperationPlan>> op_plan;
};

}  // namespace supply
