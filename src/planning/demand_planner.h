#pragma once
// Plans customer demands one at a time: asks the planning service of the demand's SKU for the
// open quantity on the request date, then at growing delays, until the demand is met, its
// maximum lateness has passed or 1000 days have. Each attempt becomes a demand plan and
// operation plans. In unconstrained mode each demand's first attempt is kept for undoing.

#include <cstddef>
#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "core/network_hold.h"
#include "core/result.h"
#include "planning/demand_proposals_store.h"
#include "planning/planning_state.h"

namespace supply {

struct Demand;
struct Specification;

class DemandPlanner {
 public:
  // Planning a run of demands holds their network a stretch of this many demands at a time
  // (core/network_hold.h, SteppedHold); plan() alone holds it for its one demand.
  static constexpr size_t kDemandsPerHold = 1000;

  // Plans the demands in list order, the context's current demand index set to each position;
  // a demand's failure is logged at warn level and the next one follows. NetworkTooDeep ends
  // the list.
  void plan_demand_list(const std::vector<Shared<Demand>>& demands, Specification& spec);
  // Plans, in list order, the demands whose request date lies in [first, last]; the index is
  // the number of demands this call planned before. NetworkTooDeep ends the list.
  void plan_demand_iter(const std::vector<Shared<Demand>>& demands, Date first, Date last,
                        Specification& spec);
  // Plans one demand; fails for a demand without SKU and for one still open after 1000 days.
  // A fatal error leaves the network as it was before the demand and then goes on to the
  // caller; so does NetworkTooDeep, thrown when an attempt would climb past the network depth
  // limit.
  Result<void> plan(const Shared<Demand>& demand, Specification& spec);
  // The same for a demand of a run that `held` holds a stretch at a time: steps it on to the
  // demand's network rather than taking a hold of its own.
  Result<void> plan(const Shared<Demand>& demand, Specification& spec, SteppedHold& held);
  // Undoes every kept unconstrained attempt in the order kept, then forgets them.
  void unplan_unconstrained_plans() { demand_proposals.unplan_all(); }

  // What the planner keeps from one demand to the next and hands to each demand's asks.
  PlanningState& state() { return state_; }

  DemandProposalsStore demand_proposals;

 private:
  // plan() once the demand's network is held.
  Result<void> plan_held(const Shared<Demand>& demand, Specification& spec);
  Result<void> plan_journaled(const Shared<Demand>& demand, Specification& spec);

  // Kept between demands so that its buffers are reused.
  PlanningState state_;
};

}  // namespace supply
