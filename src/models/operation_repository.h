#pragma once
// OPERATION_REPOSITORY: scenario id -> operation name -> handle, behind one reader-writer lock
// that a failure inside a write section poisons for good. The Operation functions are the way
// in; scenario deletion reaches the map directly.

#include "core/registry.h"
#include "models/operation.h"

namespace supply {

using OperationRepository =
    Registry<ScenarioMap<Operation>, LockKind::ReaderWriter, Poison::OnFailure>;

OperationRepository& operation_repository();

}  // namespace supply
