/*
 * Books stock and capacity changes and keeps, for each one noted, what is needed to put the old
 * state back. Entries go into one array in the order noted, while the flow quantities of enlarged
 * plans go into a separate number list that the entries index into. roll_back walks the array from
 * the end and hands each entry to the undo function of its kind, which finds the object again by
 * address and locks it. Bookings made without an explicit journal use the one open on the calling
 * thread; with neither, the change is made but cannot be undone here.
 */
#include "planning/planning_journal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "core/constants.h"
#include "models/demand.h"
#include "models/flow_plan.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow_plan.h"
#include "models/sku.h"

namespace supply {
namespace {

// One pointer per thread, so a journal opened on one thread does not record bookings made on
// another.
thread_local PlanningJournal* open_journal = nullptr;

// Removes the last plan that is the noted one: what was appended last is nearest the end.
template <class List, class Noted>
void erase_last(List& list, const Noted& noted) {
  // The base of a reverse iterator points one past its element, so the iterator is advanced first.
  // With three plans and a match on the last, next(found).base() is the position of index 2, the
  // match itself.
  const auto found = std::find_if(list.rbegin(), list.rend(), noted);
  if (found != list.rend()) list.erase(std::next(found).base());
}

// The object an entry names by address.
template <class T>
Locked<T>& object(void* address) {
  // The void pointer has lost its type, so T must be the type whose handle address was stored; the
  // entry's kind decides which that is.
  return *static_cast<Locked<T>*>(address);
}

}  // namespace

// Remembers the journal it displaces, so openings nest as long as they end in reverse order.
PlanningJournal::Open::Open(PlanningJournal& journal) : previous_(open_journal) {
  open_journal = &journal;
}

PlanningJournal::Open::~Open() {
  open_journal = previous_;
}

PlanningJournal* PlanningJournal::open() {
  return open_journal;
}

void PlanningJournal::add_inventory(Locked<SKU>& sku, Date date, double quantity) {
  add_inventory(open_journal, sku, date, quantity);
}

Result<void> PlanningJournal::add_capacity(const Shared<Resource>& resource, Date date,
                                           double quantity) {
  // A change the resource does not make (too small, or no bucket in force) has nothing to note.
  std::optional<double> before;
  Result<void> added = resource->lock()->add_capacity(date, quantity, &before);
  if (before) note_capacity(open_journal, *resource, date, *before);
  return added;
}

void PlanningJournal::book_capacity(PlanningJournal* journal, Locked<Resource>& resource, Date date,
                                    double quantity) {
  // The booking itself hands back the old capacity, empty when nothing was changed, so no second
  // lookup is needed.
  const std::optional<double> before = resource.lock()->change_available_capacity(date, quantity);
  if (before) note_capacity(journal, resource, date, *before);
}

void PlanningJournal::add_inventory(PlanningJournal* journal, Locked<SKU>& sku, Date date,
                                    double quantity) {
  // A change the profile ignores has nothing to note; asks book many a zero promise.
  if (std::abs(quantity) <= kTolerance) return;
  const InventoryProfile::Before before = sku.lock()->inventory_profile.book(date, quantity);
  if (journal != nullptr) {
    journal->note(Entry{.kind = Kind::Stock,
                        .had = before.had,
                        .date = date,
                        .object = &sku,
                        .value = before.change});
  }
}

void PlanningJournal::note_capacity(PlanningJournal* journal, Locked<Resource>& resource, Date date,
                                    double before) {
  if (journal == nullptr) return;
  journal->note(Entry{.kind = Kind::Capacity, .date = date, .object = &resource, .value = before});
}

void PlanningJournal::note_enlarged_plan(const Shared<OperationPlan>& handle,
                                         const OperationPlan& plan) {
  // Start of this plan's run in numbers_. With 5 numbers stored, a plan of 2 in flows, 1 out flow
  // and 1 load takes places 5 to 8, and the next plan starts at 9. undo_enlarged_plan must read
  // the three lists in this same order.
  const auto first = static_cast<uint32_t>(numbers_.size());
  for (const FlowPlan& flow : plan.in_flows()) numbers_.push_back(flow.quantity);
  for (const FlowPlan& flow : plan.out_flows()) numbers_.push_back(flow.quantity);
  for (const ResourceFlowPlan& load : plan.in_resource_flows) numbers_.push_back(load.quantity);
  note(Entry{.kind = Kind::EnlargedPlan,
             .first_number = first,
             .object = handle.get(),
             .value = plan.quantity});
}

void PlanningJournal::note_demand_quantity(const Shared<Demand>& handle, const Demand& demand) {
  // `had` stays false when there is no distribution quantity or nothing was drawn yet, so that
  // undoing clears the drawn value instead of setting it to 0.
  Entry entry{.kind = Kind::DemandQuantity, .object = handle.get(), .value = demand.quantity};
  if (demand.distribution && demand.distribution->quantity) {
    if (const std::optional<double>& drawn = demand.distribution->quantity->value) {
      entry.had = true;
      entry.drawn = *drawn;
    }
  }
  note(entry);
}

void PlanningJournal::note_new_plan(const Shared<Operation>& operation,
                                    const Shared<OperationPlan>& plan) {
  note(Entry{.kind = Kind::NewPlan, .object = plan.get(), .other = operation.get()});
}

void PlanningJournal::note_demand_plan(const Shared<Demand>& demand, const DemandPlan& plan,
                                       const Shared<SKU>& sku) {
  // Keeps the plan's figures rather than its place in the list; undo_demand_plan finds it by
  // comparing them.
  note(Entry{.kind = Kind::DemandPlan,
             .had = plan.root_cause,
             .date = plan.date,
             .object = demand.get(),
             .other = sku.get(),
             .value = plan.quantity});
}

void PlanningJournal::grow() {
  constexpr size_t kFirstCapacity = 64;
  // Room goes 0, 64, 128 and so on. On the first call the array is null and count_ is 0, so the
  // copy below moves nothing.
  const size_t capacity = std::max(kFirstCapacity, 2 * capacity_);
  auto grown = std::make_unique_for_overwrite<Entry[]>(capacity);
  std::copy(entries_.get(), entries_.get() + count_, grown.get());
  entries_ = std::move(grown);
  capacity_ = capacity;
}

void PlanningJournal::roll_back() {
  // The order matters when one date is booked twice. If the first booking found no entry and left
  // a change of 5, the second noted 5: going backwards restores 5 and then removes the entry,
  // whereas going forwards would leave the 5 behind. Counting down from count_ and reading index -
  // 1 keeps the unsigned index from wrapping.
  for (size_t index = count_; index > 0; --index) {
    const Entry* const entry = &entries_[index - 1];
    switch (entry->kind) {
      case Kind::Stock:
        undo_stock(*entry);
        break;
      case Kind::Capacity:
        undo_capacity(*entry);
        break;
      case Kind::EnlargedPlan:
        undo_enlarged_plan(*entry);
        break;
      case Kind::NewPlan:
        undo_new_plan(*entry);
        break;
      case Kind::DemandQuantity:
        undo_demand_quantity(*entry);
        break;
      case Kind::DemandPlan:
        undo_demand_plan(*entry);
        break;
    }
  }
  clear();
}

void PlanningJournal::clear() {
  // Both are emptied together because first_number in the entries refers to places in numbers_.
  // The entry array keeps its room for the next demand.
  count_ = 0;
  numbers_.clear();
}

void PlanningJournal::undo_stock(const Entry& entry) {
  // No value means the date had no entry, which differs from an entry whose change is 0.
  const std::optional<double> change =
      entry.had ? std::optional<double>(entry.value) : std::nullopt;
  object<SKU>(entry.object).lock()->inventory_profile.restore_entry(entry.date, change);
}

void PlanningJournal::undo_capacity(const Entry& entry) {
  auto resource = object<Resource>(entry.object).lock();
  if (CapacityBucketValue* bucket = resource->bucket_in_force(entry.date)) {
    // Writes the noted figure back instead of subtracting the booked quantity, which could leave a
    // rounding difference.
    bucket->available_capacity = entry.value;
  }
}

void PlanningJournal::undo_enlarged_plan(const Entry& entry) const {
  auto plan = object<OperationPlan>(entry.object).lock();
  plan->quantity = entry.value;
  // Enlarging changes quantities only, so the lists have the lengths they had when noted.
  size_t next = entry.first_number;
  for (FlowPlan& flow : plan->in_flows()) flow.quantity = numbers_[next++];
  for (FlowPlan& flow : plan->out_flows()) flow.quantity = numbers_[next++];
  for (ResourceFlowPlan& load : plan->in_resource_flows) load.quantity = numbers_[next++];
}

void PlanningJournal::undo_new_plan(const Entry& entry) {
  auto operation = object<Operation>(entry.other).lock();
  const OperationPlanList::Plans& listed = operation->operation_plans.all();
  // The operation's list holds the plan: its handle is kept while it leaves the list.
  const auto found = std::find_if(listed.rbegin(), listed.rend(),
                                  [&](const auto& plan) { return plan.get() == entry.object; });
  if (found == listed.rend()) return;
  // A copy of the handle, since `found` refers into the list and is no longer usable once the plan
  // is removed.
  const Shared<OperationPlan> plan = *found;
  operation->operation_plans.remove_last(plan);
  // Nothing else can reach the plan now: its links to its flow plans and operation go too.
  plan->lock()->delete_plan();
}

void PlanningJournal::undo_demand_quantity(const Entry& entry) {
  auto demand = object<Demand>(entry.object).lock();
  demand->quantity = entry.value;
  if (demand->distribution && demand->distribution->quantity) {
    demand->distribution->quantity->value =
        entry.had ? std::optional<double>(entry.drawn) : std::nullopt;
  }
}

void PlanningJournal::undo_demand_plan(const Entry& entry) {
  const auto same_figures = [&entry](const auto& listed) {
    // Compares the bits, so only the identical number matches: 0.0 and -0.0 differ, and a NaN
    // matches itself.
    return std::bit_cast<uint64_t>(listed.quantity) == std::bit_cast<uint64_t>(entry.value) &&
           listed.date == entry.date && listed.root_cause == entry.had;
  };
  if (entry.other != nullptr) {
    // The SKU's list can hold plans of several demands with equal figures, so the demand is
    // compared as well. The lock taken in the argument lasts until the statement ends, covering
    // the search and the erase.
    erase_last(object<SKU>(entry.other).lock()->demand_plans, [&](const DemandPlan& listed) {
      return same_figures(listed) && listed.demand.lock().get() == entry.object;
    });
  }
  // The demand's own list holds only its own plans.
  erase_last(object<Demand>(entry.object).lock()->demand_plans, same_figures);
}

}  // namespace supply
