#pragma once
// Plans a multi-step process as one chain, backwards from the due date: the last step ends on
// the due date and every earlier step ends where the next one starts. A chain that delivers
// only part is re-planned for that part; what is still missing is asked again one day earlier
// per round.

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "planning/plan_proposal.h"
#include "planning/planning_service.h"

namespace supply {

struct MultiStepProcess;
struct Operation;

// What one plan of the whole chain found.
struct StepChainResult {
  // The smallest promise of the steps asked; the largest double when none was asked.
  double promised = std::numeric_limits<double>::max();
  // Every step was planned with a promise of at least 1e-6.
  bool accepted = false;
  // A step would start before the floor date; nothing is planned.
  bool start_before_floor = false;
  // Some step of the first pass was limited by material.
  bool upstream_constrained = false;
  // The played proposals of each planned step, last step first.
  std::vector<ProposalStack> step_proposals;
};

class MultiStepProcessPlanningService final : public PlanningService {
 public:
  explicit MultiStepProcessPlanningService(Shared<MultiStepProcess> process)
      : process(std::move(process)) {}

  std::string fmt() const override;
  std::string_view ask_internal() const override;
  // The motivator is passed on to every step. The answer may exceed `quantity`.
  double ask(Date date, ProposalStack& proposals, Specification& spec, const Motivator& motivator,
             double quantity) override;

  // Plans the steps (first to last) so that the last one ends on `due`, none starting before
  // `floor`. A result that is not accepted has given everything back already.
  StepChainResult ask_steps(const std::vector<Shared<Operation>>& steps, Date due, Date floor,
                            Specification& spec, double quantity, const Motivator& motivator);

  Shared<MultiStepProcess> process;
};

}  // namespace supply
