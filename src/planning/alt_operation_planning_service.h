#pragma once
// Plans the producers grouped in an alternate operation: picks the period-map entries that have
// started by the ask date (latest first), asks their operations in priority order for what is
// still missing, and adds up their promises. Each tried operation may use capacity only inside
// the windows published in the planning context.

#include <string>
#include <string_view>
#include <utility>

#include "core/locked.h"
#include "planning/planning_service.h"

namespace supply {

struct AlternateOperation;

class AltOperationPlanningService final : public PlanningService {
 public:
  explicit AltOperationPlanningService(Shared<AlternateOperation> alternate_operation)
      : alternate_operation(std::move(alternate_operation)) {}

  std::string fmt() const override;
  std::string_view ask_internal() const override;
  // The sum of the alternates' promises; it may exceed `quantity` when a run is rounded up.
  // The incoming motivator is not read.
  double ask(Date date, ProposalStack& proposals, Specification& spec, const Motivator& motivator,
             double quantity) override;

  Shared<AlternateOperation> alternate_operation;
};

}  // namespace supply
