#include "planning/multi_step_process_planning_service.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/constants.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/scratch_arena.h"
#include "models/effective_period.h"
#include "models/flow.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "planning/basic_operation_planning_service.h"
#include "planning/motivator.h"
#include "planning/specification.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::planners::multi_step_process_planning_service";

void trace(const std::string& text) {
  log::write(log::Level::Info, kTarget, text);
}

bool traced_and_logged(const Specification& spec) {
  return spec.trace_current_demand() && log::enabled(log::Level::Info);
}

void give_back(StepChainResult& result, PlanningJournal* journal) {
  for (const ProposalStack& stack : result.step_proposals) stack.reset_all(journal);
  result.step_proposals.clear();
}

void keep(StepChainResult& result, ProposalStack& accumulated) {
  for (ProposalStack& stack : result.step_proposals) accumulated.append(stack);
  result.step_proposals.clear();
}

int32_t lead_time_of(const Shared<Operation>& step) {
  return step->lock()->lead_time;
}

// The step's lot rule applied downwards, as a material shortfall is rounded.
double round_down_to_lot(const Shared<Operation>& step, Date start, double quantity) {
  auto operation = step->lock();
  const double min_lot = operation->min_lot;
  const double increment = operation->increment;
  if (min_lot <= 0.0 && increment <= 0.0) return quantity;
  if (!(quantity >= kTolerance)) return 0.0;
  if (operation->operation_plans.any_starting_on(start)) {
    return increment > 0.0 ? std::floor(quantity / increment) * increment : quantity;
  }
  if (min_lot <= quantity && increment > 0.0) {
    return min_lot + std::floor((quantity - min_lot) / increment) * increment;
  }
  return min_lot > quantity ? 0.0 : quantity;
}

// True when the last step, asked to start on `start`, cannot find capacity on that day or any
// earlier one. Its ask then fails without changing anything, and since earlier days only see
// fewer buckets and effective periods, so does every later round.
bool last_step_never_gets_capacity(const Shared<Operation>& step, Date start,
                                   const Specification& spec, Motivator::Kind motivator) {
  // Read in place: nothing below changes the step, its flows or its periods.
  const Operation& operation = *step->lock();
  // An ask that cannot convert its quantity logs an error every time; skipping it would drop
  // those records.
  if (operation.produce_flow.kind() == MaterialFlowVariant::Kind::Simultaneous) return false;
  if (const Shared<Flow>& produce = operation.produce_flow.single()) {
    const double quantity_per = produce->lock()->quantity_per;
    if (!(std::isfinite(quantity_per) && quantity_per > 0.0)) return false;
  }
  const std::vector<EffectivePeriod>& periods = operation.effective_periods;
  if (operation.resource_flow.is_none()) {
    return !periods.empty() &&
           std::all_of(periods.begin(), periods.end(), [start](const EffectivePeriod& period) {
             return period.from && *period.from > start;
           });
  }
  // The loads: the single one, or the group's members.
  std::span<const Shared<ResourceFlow>> loads;
  if (const Shared<ResourceFlow>& single = operation.resource_flow.single()) {
    loads = std::span<const Shared<ResourceFlow>>(&single, 1);
  } else if (const Shared<SimultaneousResourceFlow>& group =
                 operation.resource_flow.simultaneous()) {
    loads = group->lock()->flows;
  }
  const std::vector<EffectivePeriod>& windows =
      motivator == Motivator::Kind::AlternateOperation ? spec.alternate_periods : periods;
  for (const Shared<ResourceFlow>& load : loads) {
    if (load == nullptr) return false;
    const Shared<Resource>& resource = load->lock()->resource;
    if (resource == nullptr) return false;
    const std::optional<DayAndBucket> found =
        resource->lock()->find_day_and_bucket_with_available_capacity(start, windows);
    if (!found || found->day < spec.earliest_date) return true;
  }
  return false;
}

// Leaves the context as the remaining rounds would, each failing at its last step (the first of
// them starting that step on or after the floor): each sets step_start_date to that step's
// start, the last of them at the floor (or later by a negative lead time), and the final date
// step reaches the day before the floor.
void settle_failing_rounds(Specification& spec, Date floor, int32_t lead_time) {
  spec.material_constrained = false;
  spec.step_start_date = lead_time >= 0 ? floor : floor.add_days(-static_cast<int64_t>(lead_time));
  (void)floor.add_days(-1);
}

}  // namespace

std::string MultiStepProcessPlanningService::fmt() const {
  std::string name = process == nullptr ? std::string() : process->lock()->process_name;
  return "MultiStepProcessPlanningService { process: " + quote_debug(name) + " }";
}

std::string_view MultiStepProcessPlanningService::ask_internal() const {
  return "Multi Step Process Planning Service Response";
}

double MultiStepProcessPlanningService::ask(Date date, ProposalStack& proposals,
                                            Specification& spec, const Motivator& motivator,
                                            double quantity) {
  if (process == nullptr) return 0.0;
  // Read in place: planning changes no process's name or steps, and the proposals of the
  // steps' asks name the step handles by address.
  const std::string* name = nullptr;
  const std::vector<Shared<Operation>>* listed = nullptr;
  {
    auto locked = process->lock();
    name = &locked->process_name;
    listed = &locked->steps;
  }
  const std::vector<Shared<Operation>>& steps = *listed;

  const bool traced = spec.trace_current_demand();
  if (traced) {
    const std::string& prefix = spec.indent();
    if (log::enabled(log::Level::Info)) {
      trace(prefix + "Need from Multi Step Process:" + *name +
            " Quantity:" + format_number(quantity) + " on " + date.to_string());
    }
  }

  // A step already being asked further up this path (a cyclic network) would be asked round
  // again, so the process supplies nothing here.
  const bool plannable =
      std::isfinite(quantity) && !steps.empty() &&
      std::none_of(steps.begin(), steps.end(),
                   [&spec](const Shared<Operation>& step) { return spec.is_on_path(step.get()); });

  const Date floor = spec.earliest_date;
  double remaining = plannable ? quantity : 0.0;
  ProposalStack accumulated(spec.proposal_spares());
  Date round_date = date;
  bool stop = false;
  while (!stop && remaining > kTolerance && round_date >= floor) {
    if (!(traced && log::enabled(log::Level::Info))) {
      // Rounds that cannot change the answer are skipped; traced runs show every one of them.
      const int32_t lead_time = lead_time_of(steps.back());
      const Date start = round_date.add_days(-static_cast<int64_t>(lead_time));
      if (start >= floor &&
          last_step_never_gets_capacity(steps.back(), start, spec, motivator.kind())) {
        settle_failing_rounds(spec, floor, lead_time);
        break;
      }
    }
    StepChainResult first = ask_steps(steps, round_date, floor, spec, remaining, motivator);
    bool start_before_floor = first.start_before_floor;
    bool upstream_constrained = first.upstream_constrained;
    if (first.accepted && first.promised >= remaining - kTolerance) {
      keep(first, accumulated);
      remaining -= first.promised;
    } else if (first.accepted) {
      // Only part gets through: plan the chain again for exactly that part.
      give_back(first, spec.booking_journal());
      StepChainResult second = ask_steps(steps, round_date, floor, spec, first.promised, motivator);
      start_before_floor = second.start_before_floor;
      upstream_constrained = second.upstream_constrained;
      if (second.accepted) {
        keep(second, accumulated);
        // What was planned this time, which lot sizes may have made smaller than the first try.
        remaining -= second.promised;
      }
    }
    stop = start_before_floor || upstream_constrained;
    round_date = round_date.add_days(-1);
  }

  proposals.append(accumulated);
  const double promised = plannable ? quantity - remaining : 0.0;
  if (traced) {
    if (log::enabled(log::Level::Info)) {
      trace(spec.indent_prefix + "Promise from Multi Step Process: " + *name + " is " +
            format_number(promised));
    }
    spec.outdent();
  }
  return promised;
}

StepChainResult MultiStepProcessPlanningService::ask_steps(
    const std::vector<Shared<Operation>>& steps, Date due, Date floor, Specification& spec,
    double quantity, const Motivator& motivator) {
  StepChainResult result;
  // The promises of the steps asked, last step first, listed in the context's scratch.
  ScratchArena& arena = spec.scratch();
  const ScratchArena::Scope scratch(arena);
  const std::span<double> promises = arena.take<double>(steps.size());
  size_t asked_steps = 0;

  Date end = due;
  double asked = quantity;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const Date start = end.add_days(-static_cast<int64_t>(lead_time_of(*step)));
    if (start < floor) {
      if (traced_and_logged(spec)) {
        const std::string step_name = (*step)->lock()->name;
        trace(spec.indent_prefix + "Step Operation " + step_name + " start date " +
              start.to_string() + " is before current " + floor.to_string());
      }
      give_back(result, spec.booking_journal());
      result.start_before_floor = true;
      return result;
    }
    spec.step_start_date = start;
    ProposalStack stack(spec.proposal_spares());
    const double promise =
        BasicOperationPlanningService(*step).ask(end, stack, spec, motivator, asked);
    if (spec.material_constrained) result.upstream_constrained = true;
    if (!(promise >= kTolerance)) {
      stack.reset_all(spec.booking_journal());
      give_back(result, spec.booking_journal());
      return result;
    }
    result.step_proposals.push_back(std::move(stack));
    promises[asked_steps++] = promise;
    result.promised = std::min(result.promised, promise);
    asked = promise;
    end = start;
  }

  bool balanced = true;
  for (size_t index = 1; index < asked_steps; ++index) {
    if (promises[index] < promises[index - 1]) balanced = false;
  }
  if (balanced) {
    result.accepted = true;
    return result;
  }

  // An earlier step delivers less than the step after it: plan the whole chain again for the
  // smallest promise, so that no step makes more than its predecessor can feed.
  const double constrained = result.promised;
  if (traced_and_logged(spec)) {
    trace(spec.indent_prefix +
          "Rebalancing steps due to upstream constraint. Constrained quantity: " +
          format_number(constrained));
  }
  give_back(result, spec.booking_journal());
  end = due;
  double next_promise = constrained;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const Date start = end.add_days(-static_cast<int64_t>(lead_time_of(*step)));
    spec.step_start_date = start;
    const double wanted = step == steps.rbegin() ? round_down_to_lot(*step, start, constrained)
                                                 : std::min(constrained, next_promise);
    ProposalStack stack(spec.proposal_spares());
    const double promise =
        BasicOperationPlanningService(*step).ask(end, stack, spec, motivator, wanted);
    if (!(promise >= kTolerance)) {
      stack.reset_all(spec.booking_journal());
      give_back(result, spec.booking_journal());
      return result;
    }
    result.step_proposals.push_back(std::move(stack));
    result.promised = std::min(result.promised, promise);
    next_promise = promise;
    end = start;
  }
  result.accepted = true;
  return result;
}

}  // namespace supply
