#pragma once
// Picks the planning service of a network object: an SKU, an operation or an alternate
// operation. The service is returned by value. The handle's type is matched exactly (no
// conversions are tried).

#include "core/locked.h"
#include "planning/chosen_service.h"

namespace supply {
struct AlternateOperation;
struct Operation;
struct SKU;
struct Specification;
}  // namespace supply

namespace supply::planner {

template <class T>
ChosenService choose_planner(const Shared<T>& handle);
template <class T>
ChosenService choose_planner(const Shared<T>& handle, const Specification& spec);
// The services of SKUs and operations borrow the handle, and their proposals name it by
// address: it has to outlive the attempt, as a handle held by a network object does.
template <class T>
ChosenService choose_planner(Shared<T>&& handle) = delete;
template <class T>
ChosenService choose_planner(Shared<T>&& handle, const Specification& spec) = delete;

// An SKU: the optimal service for an Optimal SKU, otherwise by the replenishment policy
// (MinMax or basic). An SKU without replenishment driver is a fatal error.
template <>
ChosenService choose_planner<SKU>(const Shared<SKU>& sku);
template <>
ChosenService choose_planner<SKU>(const Shared<SKU>& sku, const Specification& spec);

// An operation: the multi-step process service when it is the last step of its process,
// otherwise the basic operation service. The context is needed: an operation already locked
// on the ask path is not locked again, and gets the basic operation service, which answers 0
// for it.
template <>
ChosenService choose_planner<Operation>(const Shared<Operation>& operation,
                                        const Specification& spec);

// An alternate operation: the alternate operation service.
template <>
ChosenService choose_planner<AlternateOperation>(const Shared<AlternateOperation>& alternate);
template <>
ChosenService choose_planner<AlternateOperation>(const Shared<AlternateOperation>& alternate,
                                                 const Specification& spec);

}  // namespace supply::planner
