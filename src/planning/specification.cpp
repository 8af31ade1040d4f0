/*
 * Keeps the trace indentation and decides which demands are traced. Callers pair indent() with
 * outdent(), and both treat a negative step as 0.
 */
#include "planning/specification.h"

#include "planning/planning_journal.h"

#include <algorithm>

namespace supply {

Specification::Specification(int32_t indent_step, int32_t trace_level)
    : indent_unit(static_cast<size_t>(std::max(indent_step, 0)), ' '),
      indent_step(indent_step),
      trace_level(trace_level) {}

bool Specification::traces_current_demand() const {
  return traced_demands.empty() || std::find(traced_demands.begin(), traced_demands.end(),
                                             current_demand_index) != traced_demands.end();
}

const std::string& Specification::indent() {
  indent_prefix += indent_unit;
  return indent_prefix;
}

void Specification::outdent() {
  const size_t step = static_cast<size_t>(std::max(indent_step, 0));
  // Sizes are unsigned, so a prefix shorter than the step would wrap in the subtraction: with step
  // 2, 1 space becomes empty and 4 become 2.
  if (indent_prefix.size() < step) {
    indent_prefix.clear();
  } else {
    indent_prefix.resize(indent_prefix.size() - step);
  }
}

PlanningJournal* Specification::open_journal_of_thread() {
  return PlanningJournal::open();
}

}  // namespace supply
