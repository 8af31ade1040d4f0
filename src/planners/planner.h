#pragma once
// Picks the planning service of a network object: an SKU, an operation or an alternate
// operation. The handle's type is matched exactly (no conversions are tried), so a caller
// needs none of the model types complete.

#include <memory>

#include "core/locked.h"
#include "planners/planning_service.h"

namespace supply {
struct AlternateOperation;
struct Operation;
struct SKU;
struct Specification;
}  // namespace supply

namespace supply::planner {

template <class T>
std::unique_ptr<PlanningService> choose_planner(const Shared<T>& handle);
template <class T>
std::unique_ptr<PlanningService> choose_planner(const Shared<T>& handle, const Specification& spec);

// An SKU: the optimal service for an Optimal SKU, otherwise by the replenishment policy
// (MinMax or basic). An SKU without replenishment driver is a fatal error.
template <>
std::unique_ptr<PlanningService> choose_planner<SKU>(const Shared<SKU>& sku);
template <>
std::unique_ptr<PlanningService> choose_planner<SKU>(const Shared<SKU>& sku,
                                                     const Specification& spec);

// An operation: the multi-step process service when it is the last step of its process,
// otherwise the basic operation service. The context is needed: an operation already locked
// on the ask path is not locked again, and gets the basic operation service, which answers 0
// for it.
template <>
std::unique_ptr<PlanningService> choose_planner<Operation>(const Shared<Operation>& operation,
                                                           const Specification& spec);

// An alternate operation: the alternate operation service.
template <>
std::unique_ptr<PlanningService> choose_planner<AlternateOperation>(
    const Shared<AlternateOperation>& alternate);
template <>
std::unique_ptr<PlanningService> choose_planner<AlternateOperation>(
    const Shared<AlternateOperation>& alternate, const Specification& spec);

}  // namespace supply::planner
