#pragma once
// DEMAND_REPOSITORY: scenario id -> demand id -> handle, behind one reader-writer lock that a
// failure inside a write section poisons for good. The Demand functions are the way in; scenario
// copy and network reset list through them too.

#include "core/registry.h"
#include "models/demand.h"

namespace supply {

using DemandRepository = Registry<ScenarioMap<Demand>, LockKind::ReaderWriter, Poison::OnFailure>;

DemandRepository& demand_repository();

}  // namespace supply
