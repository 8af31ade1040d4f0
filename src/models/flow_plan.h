#pragma once
// A flow plan: one dated movement of material on a flow. The flow says which SKU and which
// direction; the quantity is the amount moved. An operation plan holds its flow plans by value
// and guards them with its own lock; on-hand receipts are flow plans that belong to no
// operation plan, held by value by their SKU.

#include <optional>
#include <string>

#include "core/date.h"
#include "core/locked.h"
#include "models/plan_records.h"

namespace supply {

struct Flow;
struct Operation;
struct OperationPlan;
class HeldFlowPlan;

struct FlowPlan {
  Shared<Flow> flow;
  double quantity = 0.0;
  Date date;

  // Writes its line of an operation plan's table to the log at info level. The caller holds
  // the lock of the plan that owns it.
  void print_flow_plan() const;

  // The name of the plan's operation; nothing for a null plan or one cut loose from its
  // operation.
  static std::optional<std::string> get_op_name(const Shared<OperationPlan>& plan);

  // The operation of a held flow plan's plan; null for an on-hand receipt or a plan cut loose
  // from its operation. The caller holds neither the plan nor the operation.
  static Shared<Operation> get_operation(const HeldFlowPlan& flow_plan);
};

// The material flow plans of one operation plan, in a block of their own size.
using FlowPlanBlock = PlanRecords<FlowPlan>;

}  // namespace supply
