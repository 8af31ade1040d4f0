/*
 * Prints a flow plan as a table row and finds the operation behind a plan. Both lookups take a
 * shared hold on the plan's home network before locking the plan, then follow its weak link to the
 * operation, which may be gone.
 */
#include "models/flow_plan.h"

#include <string_view>

#include "core/log.h"
#include "core/number_text.h"
#include "core/text_columns.h"
#include "models/flow.h"
#include "models/held_flow_plan.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/sku.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::flow";

}  // namespace

void FlowPlan::print_flow_plan() const {
  if (!log::enabled(log::Level::Info)) return;
  bool is_consume = false;
  Shared<SKU> sku;
  // Without a flow the row still prints, as "Produce" with an empty SKU name. The flow's lock ends
  // with this block, before the SKU is locked for its name, so the two are not held together.
  if (flow != nullptr) {
    auto locked = flow->lock();
    is_consume = locked->is_consume_flow;
    sku = locked->sku.lock();
  }
  const std::string sku_name = sku == nullptr ? std::string() : sku->lock()->name;
  std::string line;
  append_left_aligned(line, " ", 20);
  append_left_aligned(line, format_fixed(quantity, 2), 15);
  append_left_aligned(line, date.to_string(), 15);
  append_left_aligned(line, sku_name, 30);
  append_left_aligned(line, is_consume ? "Consume" : "Produce", 20);
  log::write(log::Level::Info, kTarget, line);
}

std::optional<std::string> FlowPlan::get_op_name(const Shared<OperationPlan>& plan) {
  if (plan == nullptr) return std::nullopt;
  const NetworkHold hold(HoldMode::Shared, plan->home());
  // The plan's lock ends with this statement, so it is released before the operation is locked for
  // its name.
  const Shared<Operation> operation = plan->lock()->operation.lock();
  if (operation == nullptr) return std::nullopt;
  return operation->lock()->name;
}

Shared<Operation> FlowPlan::get_operation(const HeldFlowPlan& flow_plan) {
  const Shared<OperationPlan>& plan = flow_plan.op_plan();
  // A receipt has no plan, so the hold is then given a null home.
  const NetworkHold hold(HoldMode::Shared, plan ? plan->home() : nullptr);
  if (plan == nullptr) return nullptr;
  return plan->lock()->operation.lock();
}

}  // namespace supply
