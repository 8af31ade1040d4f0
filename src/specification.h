#pragma once
// The context of one planning run: trace settings and indentation, the position of the demand
// being planned, the SKUs and objects on the current ask path (guards against circular
// networks), the date floors, the effectivity windows of an alternate operation being tried and
// two flags. Created by the caller of a run, handed by exclusive reference through every ask,
// never shared between threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/date.h"
#include "models/effective_period.h"

namespace supply {

// Transparent hashing, so that a name can be looked up without building a string.
struct SkuNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};

struct Specification {
  std::string indent_prefix;
  std::string indent_unit;
  // Positions of the demands to trace; empty: every demand.
  std::vector<int32_t> traced_demands;
  // Windows of the alternate operation being tried; read by capacity asks made on its behalf.
  std::vector<EffectivePeriod> alternate_periods;
  // SKUs whose planning service is active on the current ask path.
  std::unordered_set<std::string, SkuNameHash, std::equal_to<>> visited_skus;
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
  // alternate operations), by address, with the name to report when one is met again. An ask
  // that meets one of them again must not wait on that lock: it answers 0 instead. The path
  // is short, so a list will do.
  struct PathEntry {
    const void* object;
    const std::string* name;
  };
  std::vector<PathEntry> locked_on_path;

  Specification(int32_t indent_step, int32_t trace_level);

  // False with tracing off; otherwise true when every demand is traced or the current one is.
  bool trace_current_demand() const;
  // Deepens the indentation by one unit and returns the new prefix.
  const std::string& indent();
  // Shortens the prefix by one step (to empty when it is shorter).
  void outdent();
  void reset_step_start_date() { step_start_date = Date(); }
  void add_alternate_period(const EffectivePeriod& period) { alternate_periods.push_back(period); }

  // The ask-path guard of locked objects: enter() is false when the object is on the path
  // already (and then adds nothing); leave() removes the last entry of that object. `name`
  // must outlive the entry.
  bool enter(const void* object, const std::string* name = nullptr);
  void leave(const void* object);
  bool is_on_path(const void* object) const;
  // The name registered with the object; empty when it is not on the path or has none.
  std::string_view name_on_path(const void* object) const;
};

// Holds an object on the ask path for one scope. `entered()` is false when the object was on
// the path already; the holder must then not lock it.
class PathGuard {
 public:
  PathGuard(Specification& spec, const void* object, const std::string* name = nullptr)
      : spec_(spec), object_(object), entered_(spec.enter(object, name)) {}
  ~PathGuard() {
    if (entered_) spec_.leave(object_);
  }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  Specification& spec_;
  const void* object_;
  bool entered_;
};

}  // namespace supply
