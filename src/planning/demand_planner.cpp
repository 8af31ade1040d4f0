#include "planning/demand_planner.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/constants.h"
#include "core/log.h"
#include "core/network_depth.h"
#include "core/number_text.h"
#include "models/demand.h"
#include "models/operation_plan.h"
#include "models/sku.h"
#include "planning/basic_operation_planning_service.h"
#include "planning/motivator.h"
#include "planning/plan_proposal.h"
#include "planning/planner.h"
#include "planning/planning_journal.h"
#include "planning/planning_state.h"
#include "planning/specification.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::demand_planner";
constexpr uint32_t kDelayLimit = 1000;
// Delays grow by one day up to this many tries, then by kLongDelayStep days.
constexpr uint32_t kDailyDelays = 31;
constexpr uint32_t kLongDelayStep = 8;

bool traces(const Specification& spec) {
  return spec.trace_level > 0 && log::enabled(log::Level::Info);
}

// Hands the planner's state, and the journal in it, to the demand's asks through their context
// for one scope.
class DemandInContext {
 public:
  DemandInContext(Specification& spec, PlanningState& state)
      : spec_(spec),
        outer_journal_(std::exchange(spec.journal, &state.journal())),
        outer_state_(std::exchange(spec.state, &state)) {}
  ~DemandInContext() {
    spec_.journal = outer_journal_;
    spec_.state = outer_state_;
  }
  DemandInContext(const DemandInContext&) = delete;
  DemandInContext& operator=(const DemandInContext&) = delete;

 private:
  Specification& spec_;
  PlanningJournal* outer_journal_;
  PlanningState* outer_state_;
};

void info(const std::string& message) {
  log::write(log::Level::Info, kTarget, message);
}

void warn(const std::string& message) {
  log::write(log::Level::Warn, kTarget, message);
}

}  // namespace

void DemandPlanner::plan_demand_list(const std::vector<Shared<Demand>>& demands,
                                     Specification& spec) {
  SteppedHold held(HoldMode::Exclusive, kDemandsPerHold);
  for (size_t position = 0; position < demands.size(); ++position) {
    spec.current_demand_index = static_cast<int32_t>(position);
    const Result<void> planned = plan(demands[position], spec, held);
    if (!planned && log::enabled(log::Level::Warn)) warn(planned.error());
  }
}

void DemandPlanner::plan_demand_iter(const std::vector<Shared<Demand>>& demands, Date first,
                                     Date last, Specification& spec) {
  int32_t count = 0;
  SteppedHold held(HoldMode::Exclusive, kDemandsPerHold);
  for (const Shared<Demand>& demand : demands) {
    held.step(demand->home());
    const Date request_date = demand->lock()->request_date;
    if (request_date < first || request_date > last) continue;
    spec.current_demand_index = count++;
    const Result<void> planned = plan_held(demand, spec);
    if (!planned && log::enabled(log::Level::Warn)) warn(planned.error());
  }
}

Result<void> DemandPlanner::plan(const Shared<Demand>& demand, Specification& spec) {
  // The demand's network is held exclusively for the whole demand and given back after it:
  // readers get in between demands and never see one half planned.
  const NetworkHold hold(HoldMode::Exclusive, demand->home());
  return plan_held(demand, spec);
}

Result<void> DemandPlanner::plan(const Shared<Demand>& demand, Specification& spec,
                                 SteppedHold& held) {
  held.step(demand->home());
  return plan_held(demand, spec);
}

Result<void> DemandPlanner::plan_held(const Shared<Demand>& demand, Specification& spec) {
  state_.set_home(NetworkHold::home_for_new_objects());
  // A fatal error may cut the planning short anywhere in the upstream search; whatever the
  // demand had changed by then is undone before the error goes on. The asks note their
  // bookings in the journal their context hands them.
  PlanningJournal& journal = state_.journal();
  const DemandInContext in_context(spec, state_);
  // What the demand's asks list in scratch is given back with the demand.
  const ScratchArena::Scope scratch(state_.scratch());
  try {
    Result<void> planned = plan_journaled(demand, spec);
    journal.clear();
    return planned;
  } catch (...) {
    journal.roll_back();
    throw;
  }
}

Result<void> DemandPlanner::plan_journaled(const Shared<Demand>& demand, Specification& spec) {
  const bool traced = traces(spec);
  // Views and a plain pointer into the demand and its SKU rather than copies: the network is
  // held exclusively for the whole demand, and planning renames nothing nor relinks the demand.
  std::string_view id;
  Date request_date;
  uint16_t max_lateness = 0;
  double quantity = 0.0;
  double planned = 0.0;
  double remaining = 0.0;
  Locked<SKU>* sku = nullptr;
  {
    auto locked = demand->lock();
    planned = locked->planned_quantity();
    remaining = locked->quantity - planned;
    const bool stochastic =
        locked->distribution && locked->distribution->quantity && locked->distribution_enabled;
    if (stochastic) {
      state_.journal().note_demand_quantity(demand, *locked);
      // The open quantity stays as it was before the draw: the draw counts from the next try.
      const Result<double> drawn = locked->resample_quantity();
      if (!drawn && log::enabled(log::Level::Warn)) warn(drawn.error());
    }
    if (traced) {
      info("JIT Planning " + std::string(stochastic ? "Stochastic" : "") +
           " Demand Id: " + quote_debug(locked->id) + " for Quantity: " + format_debug(remaining) +
           " on Date: " + locked->request_date.to_string());
    }
    sku = locked->sku.get();
    if (sku == nullptr || sku->lock()->name.empty()) {
      return Error{"Demand " + quote_debug(locked->id) + " does not have an associated SKU"};
    }
    id = locked->id;
    request_date = locked->request_date;
    max_lateness = locked->max_lateness;
    quantity = locked->quantity;
  }

  std::string_view scenario_id;
  if (spec.unconstrained) scenario_id = sku->lock()->scenario_id;
  const Motivator motivator = Motivator::demand(demand);
  // Kept aside until the demand is done: a fatal error undoes it instead.
  std::optional<DemandProposals> first_attempt;
  std::vector<Shared<OperationPlan>> made_plans;
  Result<void> outcome;
  // A quantity that is not finite is never planned: it could only be booked as a poison.
  bool open = std::isfinite(remaining) && remaining > kTolerance;
  for (uint32_t delay = 0; open;) {
    ProposalStack proposals(spec.proposal_spares());
    const Date date = request_date.add_days(delay);
    double promised = 0.0;
    {
      auto locked = demand->lock();
      const planner::SKUService service = planner::sku_service_of(*locked->sku->lock());
      if (delay > 0 && traced) {
        info("Delay Planning Demand Id: " + quote_debug(id) +
             " for Quantity: " + format_debug(remaining) + " on Date: " + date.to_string());
      }
      if (remaining > kTolerance) {
        spec.too_deep = false;
        promised =
            planner::ask_sku(service, locked->sku, date, proposals, spec, motivator, remaining);
      }
    }
    if (spec.too_deep) {
      // The attempt stopped part way up the network; plan() undoes the whole demand.
      spec.too_deep = false;
      throw NetworkTooDeep("Demand '" + std::string(id) + "' cannot be planned",
                           sku->lock()->name);
    }
    {
      auto locked = demand->lock();
      if (promised > 0.0 || locked->demand_plans.empty()) {
        const OwnDemandPlan own{
            .quantity = promised, .date = date, .root_cause = spec.unconstrained};
        locked->demand_plans.push_back(own);
        const DemandPlan plan = with_demand(own, demand);
        const bool listed = promised > kTolerance;
        if (listed) locked->sku->lock()->demand_plans.push_back(plan);
        // Both handles by reference: a null handle made here would copy the SKU's handle.
        state_.journal().note_demand_plan(demand, plan, listed ? locked->sku : kNullHandle<SKU>);
      }
      // Only a kept attempt needs the handles of its plans.
      const bool kept = delay == 0 && spec.unconstrained;
      proposals.create_operation_plans(state_.plan_making(), kept ? &made_plans : nullptr);
    }
    if (delay == 0 && spec.unconstrained) {
      first_attempt.emplace(DemandProposals::keep(std::move(proposals), demand, made_plans));
      made_plans.clear();
    }
    const uint32_t next = delay + 1 < kDailyDelays ? delay + 1 : delay + kLongDelayStep;
    planned += promised;
    remaining = quantity - planned;
    if (remaining <= kTolerance) break;
    if (next > kDelayLimit) {
      outcome =
          Error{"Demand " + quote_debug(id) + " has not been planned after 1000 days. Skipping"};
      break;
    }
    if (next > max_lateness) break;
    delay = next;
  }
  if (first_attempt) demand_proposals.store(scenario_id, id, std::move(*first_attempt));
  if (!outcome) return outcome;
  if (traced) info("Planned Demand for: " + format_number(planned));
  return {};
}

}  // namespace supply
