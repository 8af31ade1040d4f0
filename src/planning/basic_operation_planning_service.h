#pragma once
// Plans one basic operation: finds capacity backwards from the run's start date, asks the
// consumed SKUs for material, and repeats while both keep up. Each pass becomes one proposal
// group, and so one operation plan.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "planning/motivator.h"
#include "planning/plan_proposal.h"
#include "planning/planning_service.h"

namespace supply {

struct EffectivePeriod;
struct Operation;
struct ResourceFlow;
struct SKU;

// What a capacity ask found: the start date the run can be placed on and the operation
// quantity capacity allows there; below 1e-6 means none.
struct CapacityPromise {
  Date date;
  double quantity = 0.0;
};

class BasicOperationPlanningService final : public PlanningService {
 public:
  // Borrows the handle: the proposals of an ask name it by address, so it must outlive them
  // (a handle held by a network object does, while its network is planned).
  explicit BasicOperationPlanningService(const Shared<Operation>& operation)
      : operation(operation) {}
  explicit BasicOperationPlanningService(Shared<Operation>&&) = delete;

  std::string fmt() const override;
  std::string_view ask_internal() const override;
  // `quantity` and the answer are in units of the produced SKU; the date is the run's end.
  double ask(Date date, ProposalStack& proposals, Specification& spec, const Motivator& motivator,
             double quantity) override;

  // How many of `quantity` runs the operation's resources carry, and the start date to place
  // them on, searching backwards from `date`. Adds unplayed resource-flow proposals to `stack`.
  static CapacityPromise ask_capacity(const Shared<Operation>& operation, Date date,
                                      ProposalStack& stack, Specification& spec,
                                      Motivator::Kind motivator, double quantity);

  // One resource's search, backwards bucket by bucket from `date`, inside the windows (none:
  // no restriction). `operation` is the operation being asked, locked by the caller. Adds at
  // most one unplayed resource-flow proposal to `stack`, which names `resource_flow` by address.
  static CapacityPromise check_single_resource_capacity(const Shared<ResourceFlow>& resource_flow,
                                                        Date date,
                                                        const std::vector<EffectivePeriod>& windows,
                                                        Specification& spec, ProposalStack& stack,
                                                        const Operation& operation,
                                                        double quantity);

  const Shared<Operation>& operation;
};

}  // namespace supply
