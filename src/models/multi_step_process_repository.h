#pragma once
// MULTI_STEP_PROCESS_REPOSITORY: scenario id -> process name -> handle, behind one reader-writer
// lock that has no poisoned state. The MultiStepProcess functions are the way in.

#include "core/registry.h"
#include "models/multi_step_process.h"

namespace supply {

using MultiStepProcessRepository = Registry<ScenarioMap<MultiStepProcess>, LockKind::ReaderWriter>;

MultiStepProcessRepository& multi_step_process_repository();

}  // namespace supply
