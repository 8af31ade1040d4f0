#pragma once
// Picks the planning service of a network object: an SKU, an operation or an alternate
// operation. The service is returned by value. The handle's type is matched exactly (no
// conversions are tried).

#include <cstdint>

#include "core/date.h"
#include "core/locked.h"
#include "planning/chosen_service.h"

namespace supply {
struct AlternateOperation;
class Motivator;
struct Operation;
class ProposalStack;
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

// The service that plans an SKU, as choose_planner picks it: the optimal one for an Optimal
// SKU, otherwise by the replenishment policy (MinMax or basic). An SKU without replenishment
// driver is a fatal error.
enum class SKUService : uint8_t { Basic, MinMax, Optimal };
SKUService sku_service_of(const SKU& sku);

// The ask of the SKU's service of that kind, the same as choose_planner(sku).ask(...) but a
// direct call: every material ask passes here.
inline double ask_sku(SKUService service, const Shared<SKU>& sku, Date date,
                      ProposalStack& proposals, Specification& spec, const Motivator& motivator,
                      double quantity) {
  switch (service) {
    case SKUService::Basic:
      return BasicSKUPlanningService(sku).ask(date, proposals, spec, motivator, quantity);
    case SKUService::MinMax:
      return MinMaxSKUPlanningService(sku).ask(date, proposals, spec, motivator, quantity);
    case SKUService::Optimal:
      return OptimalSKUPlanningService(sku).ask(date, proposals, spec, motivator, quantity);
  }
  return 0.0;
}

// An operation: the multi-step process service when it is the last step of its process,
// otherwise the basic operation service. The context is needed: an operation already locked
// on the ask path is not locked again, and gets the basic operation service, which answers 0
// for it.
template <>
ChosenService choose_planner<Operation>(const Shared<Operation>& operation,
                                        const Specification& spec);

// The ask of the operation's service as choose_planner(operation, spec) picks it, made directly.
double ask_operation(const Shared<Operation>& operation, Date date, ProposalStack& proposals,
                     Specification& spec, const Motivator& motivator, double quantity);

// An alternate operation: the alternate operation service.
template <>
ChosenService choose_planner<AlternateOperation>(const Shared<AlternateOperation>& alternate);
template <>
ChosenService choose_planner<AlternateOperation>(const Shared<AlternateOperation>& alternate,
                                                 const Specification& spec);

}  // namespace supply::planner
