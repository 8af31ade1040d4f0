/*
 * Chooses the service that plans a network object and leaves its construction to the factories. An
 * SKU is decided by type and then by policy, an operation by the ask path and its place in a
 * process, while an alternate operation needs no decision. Locks taken for a choice are released
 * before the factory is called.
 */
#include "planners/planner.h"

#include "core/fatal_error.h"
#include "models/alternate_operation.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/sku.h"
#include "planners/service_factories.h"
#include "specification.h"

namespace supply::planner {

template <>
std::unique_ptr<PlanningService> choose_planner<SKU>(const Shared<SKU>& sku) {
  bool optimal = false;
  bool min_max = false;
  {
    auto locked = sku->lock();
    optimal = locked->sku_type == SKUType::Optimal;
    // An Optimal SKU may lack a driver; the other types end in the fatal error without one.
    if (!optimal) {
      if (!locked->replenishment_driver) {
        fatal("Replenishment driver should be set for SKU " + locked->name);
      }
      min_max = locked->replenishment_driver->replenishment_policy == ReplenishmentPolicy::MinMax;
    }
  }
  if (optimal) return make_optimal_sku_service(sku);
  if (min_max) return make_min_max_sku_service(sku);
  return make_basic_sku_service(sku);
}

template <>
std::unique_ptr<PlanningService> choose_planner<SKU>(const Shared<SKU>& sku,
                                                     const Specification& /*spec*/) {
  return choose_planner(sku);
}

template <>
std::unique_ptr<PlanningService> choose_planner<Operation>(const Shared<Operation>& operation,
                                                           const Specification& spec) {
  if (spec.is_on_path(operation.get())) return make_basic_operation_service(operation);
  // The first lock guards the operation; the second turns the weak link into a handle, null when
  // there is no process.
  Shared<MultiStepProcess> process = operation->lock()->parent_multi_step_process.lock();
  if (process != nullptr) {
    bool last_step = false;
    {
      auto locked = process->lock();
      // The same object, not merely an operation of the same name.
      last_step = !locked->steps.empty() && locked->steps.back() == operation;
    }
    // With steps A, B and C, only C gets the process service; A and B fall through to the basic
    // one.
    if (last_step) return make_multi_step_process_service(std::move(process));
  }
  return make_basic_operation_service(operation);
}

template <>
std::unique_ptr<PlanningService> choose_planner<AlternateOperation>(
    const Shared<AlternateOperation>& alternate) {
  return make_alt_operation_service(alternate);
}

template <>
std::unique_ptr<PlanningService> choose_planner<AlternateOperation>(
    const Shared<AlternateOperation>& alternate, const Specification& /*spec*/) {
  return make_alt_operation_service(alternate);
}

}  // namespace supply::planner
