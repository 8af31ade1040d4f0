#pragma once
// A resource flow plan: the capacity one operation plan takes from a resource on a date,
// through one of its operation's resource flows. Held by value inside its operation plan and
// guarded by the plan's lock.

#include <boost/container/small_vector.hpp>

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct ResourceFlow;

struct ResourceFlowPlan {
  Shared<ResourceFlow> flow_ref;
  double quantity = 0.0;  // capacity
  Date date;
};

// A plan's loads: most plans load one resource or none, kept inside the plan.
using ResourceFlowPlanList = boost::container::small_vector<ResourceFlowPlan, 1>;

}  // namespace supply
