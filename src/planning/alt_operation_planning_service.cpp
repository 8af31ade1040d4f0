#include "planning/alt_operation_planning_service.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/alternate_operation.h"
#include "models/effective_period.h"
#include "models/operation.h"
#include "planning/motivator.h"
#include "planning/plan_proposal.h"
#include "planning/planner.h"
#include "planning/specification.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::planners::alt_operation_planning_service";

void trace(const std::string& text) {
  log::write(log::Level::Info, kTarget, text);
}

}  // namespace

std::string AltOperationPlanningService::fmt() const {
  std::string name =
      alternate_operation == nullptr ? std::string() : alternate_operation->lock()->name;
  return "AltOperationPlanningService { alternate_operation: " + quote_debug(name) + " }";
}

std::string_view AltOperationPlanningService::ask_internal() const {
  return "Alternate Operation Planning Service Response";
}

double AltOperationPlanningService::ask(Date date, ProposalStack& proposals, Specification& spec,
                                        const Motivator& /*motivator*/, double quantity) {
  if (alternate_operation == nullptr) return 0.0;
  const bool traced = spec.trace_current_demand();
  // An ask that comes back to it on the same path (a cyclic network) supplies nothing.
  if (spec.is_on_path(alternate_operation.get())) {
    if (traced) {
      const std::string& prefix = spec.indent();
      if (log::enabled(log::Level::Info)) {
        trace(prefix + "\u274C Circular dependency detected for Alternate Operation: " +
              std::string(spec.name_on_path(alternate_operation.get())) + " - Promised 0");
      }
      spec.outdent();
    }
    return 0.0;
  }
  // The period map is read in place: planning changes no map once made (a nested ask never
  // reaches this group again, the path refuses it), and the proposals of the alternates' asks
  // name the handles in the map by address. A group's name never changes, and the handle keeps
  // it alive.
  const std::string* name = nullptr;
  const std::vector<PeriodOperationPriority>* map = nullptr;
  {
    auto alternate = alternate_operation->lock();
    name = &alternate->name;
    if (!alternate->generated_period_effective_operation_map) {
      alternate->generate_period_to_effective_operation_map();
    }
    map = &alternate->period_effective_operation_map;
  }
  PathGuard on_path(spec, alternate_operation.get(), name);

  if (traced) {
    const std::string& prefix = spec.indent();
    if (log::enabled(log::Level::Info)) {
      trace(prefix + "Need from Alternate Operation:" + *name +
            " Quantity:" + format_number(quantity) + " on " + date.to_string());
    }
  }

  const Motivator on_behalf = Motivator::alternate_operation(alternate_operation);
  double remaining = quantity;
  double total = 0.0;
  // Latest started entry first; entries that ended before the date are tried too.
  bool done = false;
  for (auto entry = map->rbegin(); entry != map->rend() && !done; ++entry) {
    if (entry->from && *entry->from > date) continue;
    // NaN counts as nothing left to plan.
    if (!(remaining >= kTolerance)) break;
    spec.add_alternate_period(
        EffectivePeriod{entry->from, entry->till, std::numeric_limits<int32_t>::max()});
    for (const auto& [operation, priority] : entry->operation_priority) {
      if (priority <= 0) continue;
      // Each branch pushes onto the stack asked into; a branch that is dropped gives back
      // whatever it took on the way, and its proposals go.
      const size_t tried = proposals.size();
      const double promise =
          planner::ask_operation(operation, date, proposals, spec, on_behalf, remaining);
      total += promise;
      if (!(promise > kTolerance)) proposals.give_back_from(tried, spec.booking_journal());
      remaining -= promise;
      if (!(remaining >= kTolerance)) {
        done = true;
        break;
      }
    }
  }

  if (traced) {
    if (log::enabled(log::Level::Info)) {
      trace(spec.indent_prefix + "Promise from Alternate Operation: " + *name + " is " +
            format_number(total));
    }
    spec.outdent();
  }
  spec.alternate_periods.clear();
  return total;
}

}  // namespace supply
