/*
 * Gives each planning state its own, at first empty, proposal store.
 */
#include "planning/planning_state.h"

namespace supply {

PlanningState::PlanningState()
    : proposal_spares_(std::make_unique<SpareBufferStore<Proposal>>()) {}

PlanningState::~PlanningState() = default;

}  // namespace supply
