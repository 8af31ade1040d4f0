#pragma once
// One planning service held by value, as planner::choose_planner picks it: choosing allocates
// nothing, and an ask is a direct call of the chosen service's own code. Empty when there is no
// service to ask.

#include <concepts>
#include <utility>
#include <variant>

#include "core/date.h"
#include "planning/alt_operation_planning_service.h"
#include "planning/basic_operation_planning_service.h"
#include "planning/basic_sku_planning_service.h"
#include "planning/min_max_sku_planning_service.h"
#include "planning/multi_step_process_planning_service.h"
#include "planning/optimal_sku_planning_service.h"
#include "planning/planning_service.h"

namespace supply {

class Motivator;
class ProposalStack;
struct Specification;

class ChosenService {
 public:
  ChosenService() = default;
  template <std::derived_from<PlanningService> Service>
  ChosenService(Service service) : service_(std::move(service)) {}

  explicit operator bool() const { return !std::holds_alternative<std::monostate>(service_); }

  // The service through its interface (its debug form and response text); null when empty.
  PlanningService* get() {
    return std::visit(
        [](auto& service) -> PlanningService* {
          if constexpr (std::same_as<std::decay_t<decltype(service)>, std::monostate>) {
            return nullptr;
          } else {
            return &service;
          }
        },
        service_);
  }
  PlanningService* operator->() { return get(); }
  PlanningService& operator*() { return *get(); }

  // The chosen service's ask; 0 when empty.
  double ask(Date date, ProposalStack& proposals, Specification& spec, const Motivator& motivator,
             double quantity) {
    return std::visit(
        [&](auto& service) -> double {
          if constexpr (std::same_as<std::decay_t<decltype(service)>, std::monostate>) {
            return 0.0;
          } else {
            return service.ask(date, proposals, spec, motivator, quantity);
          }
        },
        service_);
  }

 private:
  std::variant<std::monostate, BasicSKUPlanningService, MinMaxSKUPlanningService,
               OptimalSKUPlanningService, BasicOperationPlanningService,
               AltOperationPlanningService, MultiStepProcessPlanningService>
      service_;
};

}  // namespace supply
