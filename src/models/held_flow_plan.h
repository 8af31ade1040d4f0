#pragma once
// A flow plan held outside its operation plan, as lots hold what produced and what consumed
// them. A lot must see the flow plan as it is now (planning may still scale it) and still
// after the plan left its operation's list, so it holds the plan itself and the record's
// place in the plan's block, which does not move for the plan's life. An on-hand receipt
// belongs to no plan and never changes: it is held as a copy.

#include <cstdint>
#include <utility>
#include <variant>

#include "core/locked.h"
#include "models/flow_plan.h"

namespace supply {

class HeldFlowPlan {
 public:
  // The flow plan at `index` of the plan's block.
  static HeldFlowPlan of_plan(Shared<OperationPlan> plan, uint32_t index);
  static HeldFlowPlan of_receipt(const FlowPlan& receipt);

  // The flow plan as it is now, its plan locked for the read; a receipt as recorded.
  FlowPlan read() const;
  // The plan that owns the flow plan; null for an on-hand receipt.
  const Shared<OperationPlan>& op_plan() const;

  // Both hold the same flow plan: the same place of the same plan, or receipts of the same
  // flow, date and quantity (the same bits).
  friend bool operator==(const HeldFlowPlan& a, const HeldFlowPlan& b);

 private:
  struct Place {
    Shared<OperationPlan> plan;
    uint32_t index = 0;
  };
  using Held = std::variant<Place, FlowPlan>;  // lots hold many: one or the other, not both

  explicit HeldFlowPlan(Held held) : held_(std::move(held)) {}

  Held held_;
};

}  // namespace supply
