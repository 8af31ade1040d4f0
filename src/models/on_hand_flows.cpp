#include "models/on_hand_flows.h"

#include "models/flow_plan.h"

namespace supply {

Shared<FlowPlan> OnHandFlows::add_on_hand(Date date, double quantity) {
  auto plan = make_shared_locked<FlowPlan>(
      FlowPlan{.flow = produce_flow, .quantity = quantity, .date = date});
  in_flows.push_back(plan);
  return plan;
}

}  // namespace supply
