/*
 * Refers to a flow plan either by plan and index, looked up anew under the plan's lock at each
 * read, or as a receipt's own copy.
 */
#include "models/held_flow_plan.h"

#include <bit>
#include <cstdint>
#include <utility>

#include "models/flow.h"
#include "models/operation_plan.h"

namespace supply {

// The plan must not be null and the index must lie in its block: read() uses both unchecked.
HeldFlowPlan HeldFlowPlan::of_plan(Shared<OperationPlan> plan, uint32_t index) {
  return HeldFlowPlan(Place{.plan = std::move(plan), .index = index});
}

HeldFlowPlan HeldFlowPlan::of_receipt(const FlowPlan& receipt) {
  return HeldFlowPlan(receipt);
}

FlowPlan HeldFlowPlan::read() const {
  if (const auto* receipt = std::get_if<FlowPlan>(&held_)) return *receipt;
  const Place& place = std::get<Place>(held_);
  // The temporary lock lasts until the record has been copied out.
  return place.plan->lock()->flow_plans[place.index];
}

const Shared<OperationPlan>& HeldFlowPlan::op_plan() const {
  static const Shared<OperationPlan> kNone;
  const auto* place = std::get_if<Place>(&held_);
  return place == nullptr ? kNone : place->plan;
}

bool operator==(const HeldFlowPlan& a, const HeldFlowPlan& b) {
  const auto* a_place = std::get_if<HeldFlowPlan::Place>(&a.held_);
  const auto* b_place = std::get_if<HeldFlowPlan::Place>(&b.held_);
  // A place never equals a receipt, and past this branch both sides are receipts, so the gets
  // below cannot throw.
  if (a_place != nullptr || b_place != nullptr) {
    return a_place != nullptr && b_place != nullptr && a_place->plan == b_place->plan &&
           a_place->index == b_place->index;
  }
  const FlowPlan& x = std::get<FlowPlan>(a.held_);
  const FlowPlan& y = std::get<FlowPlan>(b.held_);
  // By bits, 0.0 and -0.0 differ, while a NaN equals the same NaN.
  return x.flow == y.flow && x.date == y.date &&
         std::bit_cast<uint64_t>(x.quantity) == std::bit_cast<uint64_t>(y.quantity);
}

}  // namespace supply
