#pragma once
// A flow plan: one dated movement of material on a flow. The flow says which SKU and which
// direction; the quantity is the amount moved. On-hand receipts are flow plans that belong
// to no operation plan.

#include <memory>
#include <optional>
#include <string>

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct Flow;
struct Operation;
struct OperationPlan;

struct FlowPlan {
  Shared<Flow> flow;
  double quantity = 0.0;
  Date date;
  // The plan that owns it; empty for an on-hand receipt. Weak: the plan owns its flow plans,
  // and a strong link back would keep every dropped plan alive for good.
  std::weak_ptr<Locked<OperationPlan>> op_plan;

  // On a locked flow plan: writes its line of an operation plan's table to the log at info
  // level.
  void print_flow_plan() const;

  // The name of the plan's operation; nothing for a null plan or one cut loose from its
  // operation.
  static std::optional<std::string> get_op_name(const Shared<OperationPlan>& plan);

  // The operation of the flow plan's plan; null for an on-hand receipt or a plan cut loose from
  // its operation. The caller holds none of the three: they are locked one at a time, since
  // a plan is locked before its flow plans.
  static Shared<Operation> get_operation(const Shared<FlowPlan>& flow_plan);
};

}  // namespace supply
