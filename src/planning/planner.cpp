#include "planning/planner.h"

#include <utility>

#include "core/fatal_error.h"
#include "models/alternate_operation.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/sku.h"
#include "planning/specification.h"

namespace supply::planner {
namespace {

// The process whose service plans the operation: its process when the operation is the
// process's last step; none otherwise. An operation outside every process is planned by the
// basic service; one asked further up the path is too, so that its ask reports the cycle.
Shared<MultiStepProcess> process_planning(const Shared<Operation>& operation,
                                          const Specification& spec) {
  Shared<MultiStepProcess> process = operation->lock()->parent_multi_step_process.lock();
  if (process == nullptr || spec.is_on_path(operation.get())) return nullptr;
  auto locked = process->lock();
  // The same object, not merely an operation of the same name.
  if (locked->steps.empty() || locked->steps.back() != operation) return nullptr;
  return process;
}

}  // namespace

SKUService sku_service_of(const SKU& sku) {
  if (sku.sku_type == SKUType::Optimal) return SKUService::Optimal;
  if (!sku.replenishment_driver) fatal("Replenishment driver should be set for SKU " + sku.name);
  // Read through a const view: a write access would give the SKU a driver of its own.
  const auto& driver = std::as_const(sku.replenishment_driver);
  return driver->replenishment_policy == ReplenishmentPolicy::MinMax ? SKUService::MinMax
                                                                     : SKUService::Basic;
}

template <>
ChosenService choose_planner<SKU>(const Shared<SKU>& sku) {
  switch (sku_service_of(*sku->lock())) {
    case SKUService::Optimal:
      return OptimalSKUPlanningService(sku);
    case SKUService::MinMax:
      return MinMaxSKUPlanningService(sku);
    case SKUService::Basic:
      break;
  }
  return BasicSKUPlanningService(sku);
}

template <>
ChosenService choose_planner<SKU>(const Shared<SKU>& sku, const Specification& /*spec*/) {
  return choose_planner(sku);
}

template <>
ChosenService choose_planner<Operation>(const Shared<Operation>& operation,
                                        const Specification& spec) {
  if (Shared<MultiStepProcess> process = process_planning(operation, spec)) {
    return MultiStepProcessPlanningService(std::move(process));
  }
  return BasicOperationPlanningService(operation);
}

double ask_operation(const Shared<Operation>& operation, Date date, ProposalStack& proposals,
                     Specification& spec, const Motivator& motivator, double quantity) {
  if (Shared<MultiStepProcess> process = process_planning(operation, spec)) {
    return MultiStepProcessPlanningService(std::move(process))
        .ask(date, proposals, spec, motivator, quantity);
  }
  return BasicOperationPlanningService(operation).ask(date, proposals, spec, motivator, quantity);
}

template <>
ChosenService choose_planner<AlternateOperation>(const Shared<AlternateOperation>& alternate) {
  return AltOperationPlanningService(alternate);
}

template <>
ChosenService choose_planner<AlternateOperation>(const Shared<AlternateOperation>& alternate,
                                                 const Specification& /*spec*/) {
  return AltOperationPlanningService(alternate);
}

}  // namespace supply::planner
