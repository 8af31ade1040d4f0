#include "planning/planner.h"

#include <utility>

#include "core/fatal_error.h"
#include "models/alternate_operation.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/sku.h"
#include "planning/specification.h"

namespace supply::planner {

template <>
ChosenService choose_planner<SKU>(const Shared<SKU>& sku) {
  bool optimal = false;
  bool min_max = false;
  {
    auto locked = sku->lock();
    optimal = locked->sku_type == SKUType::Optimal;
    if (!optimal) {
      if (!locked->replenishment_driver) {
        fatal("Replenishment driver should be set for SKU " + locked->name);
      }
      // Read through a const view: a write access would give the SKU a driver of its own.
      const auto& driver = std::as_const(locked->replenishment_driver);
      min_max = driver->replenishment_policy == ReplenishmentPolicy::MinMax;
    }
  }
  if (optimal) return OptimalSKUPlanningService(sku);
  if (min_max) return MinMaxSKUPlanningService(sku);
  return BasicSKUPlanningService(sku);
}

template <>
ChosenService choose_planner<SKU>(const Shared<SKU>& sku, const Specification& /*spec*/) {
  return choose_planner(sku);
}

template <>
ChosenService choose_planner<Operation>(const Shared<Operation>& operation,
                                        const Specification& spec) {
  // An operation outside every process is planned by the basic service; one asked further up
  // the path is too, so that its ask reports the cycle.
  Shared<MultiStepProcess> process = operation->lock()->parent_multi_step_process.lock();
  if (process != nullptr && !spec.is_on_path(operation.get())) {
    bool last_step = false;
    {
      auto locked = process->lock();
      // The same object, not merely an operation of the same name.
      last_step = !locked->steps.empty() && locked->steps.back() == operation;
    }
    if (last_step) return MultiStepProcessPlanningService(std::move(process));
  }
  return BasicOperationPlanningService(operation);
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
