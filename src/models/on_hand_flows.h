#pragma once
// The on-hand receipts of an SKU: one flow plan per receipt, all on one produce flow of the SKU
// itself. They belong to no operation plan.

#include <vector>

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct Flow;
struct FlowPlan;

struct OnHandFlows {
  std::vector<Shared<FlowPlan>> in_flows;  // in the order added
  Shared<Flow> produce_flow;               // quantity_per 1.0, the SKU itself

  // Records a receipt and returns its flow plan. The SKU's inventory profile is not touched.
  Shared<FlowPlan> add_on_hand(Date date, double quantity);
};

}  // namespace supply
