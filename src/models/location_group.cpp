/*
 * Keeps one process-wide map of location groups behind a mutex that a failure inside it can
 * poison. Clearing a poisoned map is fatal, while counting it gives 0.
 */
#include "models/location_group.h"

#include "core/fatal_error.h"
#include "core/registry.h"

namespace supply {
namespace {

using LocationGroupRegistry = Registry<TextMap<LocationGroup>, LockKind::Mutex, Poison::OnFailure>;

// Built on the first call.
LocationGroupRegistry& location_groups() {
  static LocationGroupRegistry registry;
  return registry;
}

}  // namespace

void LocationGroup::clear_repository() {
  auto groups = location_groups().write();
  if (!groups) fatal("Failed to lock the location groups: another task failed inside");
  groups->clear();
}

size_t LocationGroup::count() {
  auto groups = location_groups().read();
  return groups ? groups->size() : 0;
}

}  // namespace supply
