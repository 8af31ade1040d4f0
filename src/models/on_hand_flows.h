#pragma once
// The on-hand receipts of an SKU: one flow plan per receipt, all on one produce flow of the SKU
// itself. They belong to no operation plan and never change once recorded.

#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "models/flow_plan.h"

namespace supply {

struct Flow;

struct OnHandFlows {
  std::vector<FlowPlan> in_flows;  // in the order added
  Shared<Flow> produce_flow;       // quantity_per 1.0, the SKU itself

  // Records a receipt. The SKU's inventory profile is not touched.
  void add_on_hand(Date date, double quantity);
};

}  // namespace supply
