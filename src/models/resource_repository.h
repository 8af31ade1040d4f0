#pragma once
// RESOURCE_REPOSITORY: scenario id -> resource name -> handle, behind one reader-writer lock
// that is never poisoned. The Resource functions are the way in; scenario copy and deletion may
// reach the map directly.

#include "core/registry.h"
#include "models/resource.h"

namespace supply {

using ResourceRepository = Registry<ScenarioMap<Resource>, LockKind::ReaderWriter>;

ResourceRepository& resource_repository();

}  // namespace supply
