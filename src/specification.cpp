/*
 * Keeps the state of a planning run: which demands are traced, how far trace lines are indented,
 * and which locked objects the current ask has passed. The path list tells an ask that an object
 * is already held further up, so that it does not wait on a lock of its own run.
 */
#include "specification.h"

#include <algorithm>

namespace supply {

Specification::Specification(int32_t indent_step, int32_t trace_level)
    : indent_unit(static_cast<size_t>(std::max(indent_step, 0)), ' '),
      indent_step(indent_step),
      trace_level(trace_level) {}

// With traced_demands {0, 3}, index 3 is traced and index 1 is not.
bool Specification::trace_current_demand() const {
  if (trace_level <= 0) return false;
  return traced_demands.empty() || std::find(traced_demands.begin(), traced_demands.end(),
                                             current_demand_index) != traced_demands.end();
}

const std::string& Specification::indent() {
  indent_prefix += indent_unit;
  return indent_prefix;
}

void Specification::outdent() {
  // Clamped as in the constructor, so a negative step removes nothing, just as indent() then adds
  // nothing.
  const size_t step = static_cast<size_t>(std::max(indent_step, 0));
  if (indent_prefix.size() < step) {
    indent_prefix.clear();
  } else {
    indent_prefix.resize(indent_prefix.size() - step);
  }
}

bool Specification::enter(const void* object, const std::string* name) {
  if (is_on_path(object)) return false;
  locked_on_path.push_back(PathEntry{object, name});
  return true;
}

void Specification::leave(const void* object) {
  // Counts from size() down to 1 and reads index - 1, because an unsigned index cannot drop below
  // 0 to end the loop.
  for (size_t index = locked_on_path.size(); index > 0; --index) {
    if (locked_on_path[index - 1].object == object) {
      locked_on_path.erase(locked_on_path.begin() + static_cast<std::ptrdiff_t>(index - 1));
      return;
    }
  }
}

bool Specification::is_on_path(const void* object) const {
  for (const PathEntry& entry : locked_on_path) {
    if (entry.object == object) return true;
  }
  return false;
}

std::string_view Specification::name_on_path(const void* object) const {
  for (const PathEntry& entry : locked_on_path) {
    if (entry.object == object) return entry.name == nullptr ? std::string_view() : *entry.name;
  }
  return {};
}

}  // namespace supply
