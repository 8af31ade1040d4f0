#pragma once
// PRODUCT_REPOSITORY: scenario id -> product id -> handle, behind one mutex. The product
// functions are the way in; the C++ tests reach the map to empty "Base" between tests.

#include "core/registry.h"
#include "models/product.h"

namespace supply {

using ProductRepository = Registry<ScenarioMap<Product>, LockKind::Mutex>;

ProductRepository& product_repository();

}  // namespace supply
