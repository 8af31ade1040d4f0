/*
 * Appends each receipt, undeduplicated, under the one shared flow handle.
 */
#include "models/on_hand_flows.h"

namespace supply {

void OnHandFlows::add_on_hand(Date date, double quantity) {
  in_flows.push_back(FlowPlan{.flow = produce_flow, .quantity = quantity, .date = date});
}

}  // namespace supply
