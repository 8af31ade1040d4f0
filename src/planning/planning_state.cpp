#include "planning/planning_state.h"

#include "planning/basic_operation_planning_service.h"

namespace supply {

PlanningState::PlanningState()
    : proposal_spares_(std::make_unique<SpareBufferStore<Proposal>>()),
      material_spares_(std::make_unique<SpareBufferStore<MaterialAsk>>()) {}

PlanningState::~PlanningState() = default;

}  // namespace supply
