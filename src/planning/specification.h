#pragma once
// The context of one planning run: trace settings and indentation, the position of the demand
// being planned, the SKUs and objects on the current ask path (guards against circular
// networks), the date floors, the effectivity windows of an alternate operation being tried,
// two flags, and the planner's state (planning/planning_state.h). Created by the caller of a
// run, handed by exclusive reference through every ask, never shared between threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/scratch_arena.h"
#include "models/effective_period.h"
#include "planning/ask_path.h"
#include "planning/planning_state.h"
#include "planning/spare_buffers.h"

namespace supply {

class PlanningJournal;
struct Proposal;

struct Specification {
  std::string indent_prefix;
  std::string indent_unit;
  // Positions of the demands to trace; empty: every demand.
  std::vector<int32_t> traced_demands;
  // Windows of the alternate operation being tried; read by capacity asks made on its behalf.
  std::vector<EffectivePeriod> alternate_periods;
  // SKUs whose basic or optimal planning service is active on the current ask path, with
  // their names.
  AskPath visited_skus;
  // No capacity is used, and no multi-step process step starts, before this day.
  Date earliest_date;
  // No capacity is used before this day: the start of the multi-step process step being asked.
  Date step_start_date;
  int32_t indent_step = 2;
  // 0 or less: no tracing.
  int32_t trace_level = 0;
  int32_t current_demand_index = -1;
  // Set when the last ask of a basic operation was limited by material.
  bool material_constrained = false;
  bool unconstrained = false;
  // Set when an ask would have gone deeper than the network depth limit: every later ask of
  // the attempt answers 0 (planner::ask_consumed_sku), and the demand planner undoes the demand.
  bool too_deep = false;
  // Material asks on the current ask path: the levels above the demand's SKU.
  size_t upstream_levels = 0;
  // Objects whose planning service holds their lock on the current ask path (operations,
  // alternate operations) and min-max SKUs being asked, with their names. An ask that meets
  // one of them again must not wait on that lock: it answers 0 instead.
  AskPath locked_on_path;
  // The journal that notes the current demand's bookings, set by the demand planner for the
  // length of the demand, so that asks need not look up their thread's open journal for each
  // booking. Null: bookings go to the journal open on the asking thread, if any.
  PlanningJournal* journal = nullptr;
  // The planner's state, set by the demand planner for the length of the demand: the spare
  // buffers and scratch its asks take. Null: each use looks up the asking thread's.
  PlanningState* state = nullptr;

  Specification(int32_t indent_step, int32_t trace_level);

  // False with tracing off; otherwise true when every demand is traced or the current one is.
  // Asked at every step of an ask: the usual answer, tracing off, is inline.
  bool trace_current_demand() const { return trace_level > 0 && traces_current_demand(); }
  // The journal to note the asks' bookings in: `journal`, or else the thread's open one.
  PlanningJournal* booking_journal() const {
    return journal != nullptr ? journal : open_journal_of_thread();
  }
  // The spare buffers of proposal stacks: the state's, or null for the asking thread's.
  SpareBufferStore<Proposal>* proposal_spares() const {
    return state != nullptr ? state->proposal_spares() : nullptr;
  }
  // The arena that asks take scratch lists from: the state's, or else the asking thread's.
  ScratchArena& scratch() const {
    return state != nullptr ? state->scratch() : ScratchArena::of_this_thread();
  }
  // Deepens the indentation by one unit and returns the new prefix.
  const std::string& indent();
  // Shortens the prefix by one step (to empty when it is shorter).
  void outdent();
  void reset_step_start_date() { step_start_date = Date(); }
  void add_alternate_period(const EffectivePeriod& period) { alternate_periods.push_back(period); }

  // The path of locked objects (see AskPath).
  bool enter(const void* object, const std::string* name = nullptr) {
    return locked_on_path.enter(object, name);
  }
  void leave(const void* object) { locked_on_path.leave(object); }
  bool is_on_path(const void* object) const { return locked_on_path.contains(object); }
  std::string_view name_on_path(const void* object) const { return locked_on_path.name_of(object); }

 private:
  // trace_current_demand() with tracing on.
  bool traces_current_demand() const;
  static PlanningJournal* open_journal_of_thread();
};

// Holds an object on an ask path (by default the path of locked objects) for one scope.
// `entered()` is false when the object was on the path already; the holder must then not lock
// it.
class PathGuard {
 public:
  PathGuard(AskPath& path, const void* object, const std::string* name = nullptr)
      : path_(path), object_(object), entered_(path.enter(object, name)) {}
  PathGuard(Specification& spec, const void* object, const std::string* name = nullptr)
      : PathGuard(spec.locked_on_path, object, name) {}
  ~PathGuard() {
    if (entered_) path_.leave(object_);
  }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  AskPath& path_;
  const void* object_;
  bool entered_;
};

}  // namespace supply
