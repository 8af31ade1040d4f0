#pragma once
// SKU_REPOSITORY: scenario id -> SKU name -> handle, behind one reader-writer lock that a
// failure inside a write section poisons for good. The SKU functions are the way in; the HTTP
// service and scenario deletion reach the map directly.

#include "core/registry.h"
#include "models/sku.h"

namespace supply {

using SkuRepository = Registry<ScenarioMap<SKU>, LockKind::ReaderWriter, Poison::OnFailure>;

SkuRepository& sku_repository();

}  // namespace supply
