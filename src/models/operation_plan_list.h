#pragma once
// The plans of an operation, in the order attached, found by start date too. Planning asks about
// the plans of one start date (a run is merged into a plan of its day; lots are rounded
// differently on a day that has a plan). A short list is walked for that; once the list grows
// past `kIndexFrom` entries it keeps an index from start date to the plans starting on it, in
// list order, so that the question no longer touches the operation's other plans however many
// there are. Most operations keep a few plans and so carry no index.
//
// Both the walk and the index read a plan's start date under the plan's lock: callers hold the
// operation's lock but not the plan's. A listed plan's start date must not change. Planning
// mostly asks about a day after every listed plan's start: the list keeps the latest start and
// answers those at once, and so it does for a day before every listed plan's start: an operation
// whose runs go back in time, as capacity is searched backwards, gets them.

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "core/date.h"
#include "core/locked.h"
#include "models/operation_plan.h"
#include "models/plan_records.h"

namespace supply {

class OperationPlanList {
 public:
  // Out of the network's slab like the plans' records, so that a list that grows costs no heap
  // allocation (models/plan_records.h).
  using Plans = PlanRecords<Shared<OperationPlan>>;

  // The plans in place, for a caller that holds the network while it reads them.
  const Plans& all() const { return plans_; }
  const Shared<OperationPlan>* begin() const { return plans_.begin(); }
  const Shared<OperationPlan>* end() const { return plans_.end(); }
  size_t size() const { return plans_.size(); }
  bool empty() const { return plans_.size() == 0; }
  const Shared<OperationPlan>& front() const { return plans_[0]; }

  // Entries up to which the list is walked rather than indexed.
  static constexpr size_t kIndexFrom = 32;

  // Calls `visit(plan)` for the plans starting on the day, in list order (a plan listed twice is
  // visited twice), until it returns true; true when it did. `visit` must not change the list.
  template <class Visit>
  bool visit_starting_on(Date day, Visit&& visit) const;
  bool any_starting_on(Date day) const;

  // Makes room for `count` more plans, carved out of `batch` when one is given (a thread that
  // makes many operations' plans in one go) rather than out of the network's shared slab.
  void reserve(size_t count, Slab* batch = nullptr);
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
  using ByStart = boost::unordered_flat_map<Date, SameDay, DayHash>;

  // Read for each plan a walk passes: inline.
  static Date start_of(const Shared<OperationPlan>& plan) { return plan->lock()->start_date; }
  bool indexed() const;
  // The index's plans of the day.
  std::span<const Shared<OperationPlan>> indexed_on(Date day) const;
  // Takes the entry at `position` out of the index, if there is one. False when its plan is
  // listed more than once on its day: which of those entries goes cannot be told, and the index
  // must be rebuilt from the list once the entry is gone.
  bool unindex(size_t position);
  void rebuild_index();

  Plans plans_;
  // No listed plan starts after the latest or before the earliest of these days: a day outside
  // them is answered without a walk or a lookup. Set from the first plan listed into an empty
  // list and widened by later ones, never narrowed by a removal (they stay bounds); meaningless
  // while the list is empty.
  Date latest_start_;
  Date earliest_start_;
  // From the moment the list first grows past kIndexFrom entries until it is emptied; null
  // before, so that an operation with a few plans carries a pointer only.
  std::unique_ptr<ByStart> by_start_;
};

template <class Visit>
bool OperationPlanList::visit_starting_on(Date day, Visit&& visit) const {
  if (plans_.empty() || latest_start_ < day || day < earliest_start_) return false;
  if (!indexed()) {
    for (const Shared<OperationPlan>& plan : plans_) {
      if (start_of(plan) == day && visit(plan)) return true;
    }
    return false;
  }
  for (const Shared<OperationPlan>& plan : indexed_on(day)) {
    if (visit(plan)) return true;
  }
  return false;
}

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
