#include "models/held_flow_plan.h"

#include <bit>
#include <cstdint>
#include <utility>

#include "models/flow.h"
#include "models/operation_plan.h"

namespace supply {

HeldFlowPlan HeldFlowPlan::of_plan(Shared<OperationPlan> plan, uint32_t index) {
  HeldFlowPlan held;
  held.plan_ = std::move(plan);
  held.index_ = index;
  return held;
}

HeldFlowPlan HeldFlowPlan::of_receipt(const FlowPlan& receipt) {
  HeldFlowPlan held;
  held.receipt_ = receipt;
  return held;
}

bool operator==(const HeldFlowPlan& a, const HeldFlowPlan& b) {
  if (a.plan_ != nullptr || b.plan_ != nullptr) return a.plan_ == b.plan_ && a.index_ == b.index_;
  return a.receipt_.flow == b.receipt_.flow && a.receipt_.date == b.receipt_.date &&
         std::bit_cast<uint64_t>(a.receipt_.quantity) ==
             std::bit_cast<uint64_t>(b.receipt_.quantity);
}

FlowPlan HeldFlowPlan::read() const {
  if (plan_ == nullptr) return receipt_;
  return plan_->lock()->flow_plans[index_];
}

}  // namespace supply
