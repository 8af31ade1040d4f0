#pragma once
// The plans of an operation, in the order attached, with an index from start date to the plans
// starting on it, in the same order. Planning asks about the plans of one start date (a run is
// merged into a plan of its day; lots are rounded differently on a day that has a plan), and the
// index answers without touching the operation's other plans, however many there are.
//
// The list reads a plan's start date under the plan's lock when it attaches or drops the plan:
// callers hold the operation's lock but not the plan's. A listed plan's start date must not
// change.

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct OperationPlan;

class OperationPlanList {
 public:
  using Plans = std::vector<Shared<OperationPlan>>;

  const Plans& all() const { return plans_; }
  Plans::const_iterator begin() const { return plans_.begin(); }
  Plans::const_iterator end() const { return plans_.end(); }
  size_t size() const { return plans_.size(); }
  bool empty() const { return plans_.size() == 0; }
  const Shared<OperationPlan>& front() const { return plans_[0]; }

  // The plans starting on the day, in list order; a plan listed twice is here twice.
  std::span<const Shared<OperationPlan>> starting_on(Date day) const;
  bool any_starting_on(Date day) const;

  // Appends the plan, which must not be null (listed again if it is listed already).
  void append(Shared<OperationPlan> plan);
  // Removes every entry of the plan; the others keep their order.
  void remove(const Shared<OperationPlan>& plan);
  // Removes the plan's last entry, if it has one.
  void remove_last(const Shared<OperationPlan>& plan);
  // Keeps the entries for which `keep(plan)` is true, in their order; `keep` sees every entry
  // once, in list order.
  template <class Keep>
  void retain(Keep&& keep);
  // Empties the list and hands its plans over, in order.
  Plans release();
  void clear();

 private:
  struct DayHash {
    size_t operator()(Date day) const noexcept {
      return std::hash<int64_t>()(day.days_since_epoch());
    }
  };
  // Most days have one plan: it is held in place.
  using SameDay = boost::container::small_vector<Shared<OperationPlan>, 1>;

  // Takes the entry at `position` out of the index. False when its plan is listed more than
  // once on its day: which of those entries goes cannot be told, and the index must be rebuilt
  // from the list once the entry is gone.
  bool unindex(size_t position);
  void rebuild_index();

  Plans plans_;
  boost::unordered_flat_map<Date, SameDay, DayHash> by_start_;
};

template <class Keep>
void OperationPlanList::retain(Keep&& keep) {
  size_t kept = 0;
  bool rebuild = false;
  for (size_t position = 0; position < plans_.size(); ++position) {
    if (!keep(std::as_const(plans_[position]))) {
      if (!unindex(position)) rebuild = true;
      continue;
    }
    if (kept != position) plans_[kept] = std::move(plans_[position]);
    ++kept;
  }
  if (kept == plans_.size()) return;
  plans_.resize(kept);
  if (rebuild) rebuild_index();
}

}  // namespace supply
