#pragma once
// A flow plan: one dated movement of material on a flow. The flow says which SKU and which
// direction; the quantity is the amount moved. On-hand receipts are flow plans that belong
// to no operation plan.

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct Flow;

struct FlowPlan {
  Shared<Flow> flow;
  double quantity = 0.0;
  Date date;
};

}  // namespace supply
