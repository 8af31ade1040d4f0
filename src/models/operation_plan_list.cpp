/*
 * Keeps an operation's plans in one list and, once that list is long, groups the same handles by
 * start date as well. Appending and removing change both together, so that each day's group holds
 * the list's entries for that day, duplicates and order included. Where one entry cannot be told
 * from another in a group, the index is rebuilt from the list, which decides.
 */
#include "models/operation_plan_list.h"

#include <algorithm>

#include "models/operation_plan.h"

namespace supply {
namespace {

constexpr size_t kFirstCapacity = 4;

}  // namespace

bool OperationPlanList::any_starting_on(Date day) const {
  return visit_starting_on(day, [](const Shared<OperationPlan>&) { return true; });
}

std::span<const Shared<OperationPlan>> OperationPlanList::indexed_on(Date day) const {
  const auto found = by_start_->find(day);
  if (found == by_start_->end()) return {};
  return {found->second.data(), found->second.size()};
}

bool OperationPlanList::indexed() const {
  return by_start_ != nullptr;
}

void OperationPlanList::reserve(size_t count, Slab* batch) {
  plans_.reserve(plans_.size() + count, batch);
}

void OperationPlanList::append(Shared<OperationPlan> plan) {
  // An operation that is planned at all mostly gets a few plans: room for them at once spares
  // the first regrowths.
  if (plans_.capacity() == 0) plans_.reserve(kFirstCapacity);
  const Date start = start_of(plan);
  if (plans_.empty()) {
    latest_start_ = start;
    earliest_start_ = start;
  } else if (latest_start_ < start) {
    latest_start_ = start;
  } else if (start < earliest_start_) {
    earliest_start_ = start;
  }
  // Comes before the list's push_back, which moves the handle away. The 33rd append finds no index
  // and builds one that already covers the new plan.
  if (indexed()) (*by_start_)[start].push_back(plan);
  plans_.push_back(std::move(plan));
  if (!indexed() && plans_.size() > kIndexFrom) rebuild_index();
}

void OperationPlanList::remove(const Shared<OperationPlan>& plan) {
  retain([&plan](const Shared<OperationPlan>& listed) { return listed != plan; });
}

void OperationPlanList::remove_last(const Shared<OperationPlan>& plan) {
  size_t position = plans_.size();
  while (position > 0 && plans_[position - 1] != plan) --position;
  if (position == 0) return;
  --position;
  // Reads the plan at this position, so it precedes the erase; a rebuild reads the whole list, so
  // it follows.
  const bool indexed = unindex(position);
  plans_.erase(plans_.begin() + position);
  if (!indexed) rebuild_index();
}

OperationPlanList::Plans OperationPlanList::release() {
  Plans plans = std::move(plans_);
  clear();
  return plans;
}

// The bounds stay stale: the next append into the empty list sets both afresh.
void OperationPlanList::clear() {
  plans_.clear();
  by_start_.reset();
}

bool OperationPlanList::unindex(size_t position) {
  if (!indexed()) return true;
  const Shared<OperationPlan>& plan = plans_[position];
  const auto day = by_start_->find(start_of(plan));
  if (day == by_start_->end()) return false;
  SameDay& plans = day->second;
  const auto first = std::find(plans.begin(), plans.end(), plan);
  // For A, B, A on one day, removing the last A must leave A, B; erasing the group's first A would
  // leave B, A.
  if (first == plans.end() || std::find(first + 1, plans.end(), plan) != plans.end()) {
    return false;
  }
  plans.erase(first);
  if (plans.empty()) by_start_->erase(day);
  return true;
}

void OperationPlanList::rebuild_index() {
  if (by_start_ == nullptr) {
    by_start_ = std::make_unique<ByStart>();
  } else {
    by_start_->clear();
  }
  for (const Shared<OperationPlan>& plan : plans_) (*by_start_)[start_of(plan)].push_back(plan);
}

}  // namespace supply
