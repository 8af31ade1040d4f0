#pragma once
// An undo log of the changes that planning one demand makes to the network: before each change
// it keeps what the change overwrites, so that planning cut short by a fatal error can put the
// network back exactly as it was, down to profile entries that did not exist before. Planning
// holds the network exclusively for the demand, so the objects noted stay alive and unchanged
// by others until the journal is rolled back or cleared: entries name them by address, and a
// journal is cleared (a size reset) after every demand. The planning code books stock and
// capacity through the functions below, which note the change in the journal they are handed
// (the demand planner hands its own to the asks through their context), or else in the journal
// open on the calling thread, if any.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "core/result.h"
#include "models/demand_plan.h"

namespace supply {

struct Demand;
struct Operation;
struct OperationPlan;
struct Resource;
struct SKU;

class PlanningJournal {
 public:
  // Keeps the journal open on the calling thread for its lifetime; the journal open before is
  // open again afterwards.
  class Open {
   public:
    explicit Open(PlanningJournal& journal);
    ~Open();
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    PlanningJournal* previous_;
  };

  // The journal open on the calling thread, or null.
  static PlanningJournal* open();

  // Books a stock change on the SKU's profile as InventoryProfile::add_inventory does.
  static void add_inventory(Locked<SKU>& sku, Date date, double quantity);
  // Adds to the capacity of the resource's bucket in force on the date as
  // Resource::add_capacity does.
  static Result<void> add_capacity(const Shared<Resource>& resource, Date date, double quantity);
  // The same, noted in `journal` (none when null) rather than in the thread's open journal:
  // for callers that looked the journal up once for many bookings.
  static void add_inventory(PlanningJournal* journal, Locked<SKU>& sku, Date date, double quantity);
  // Books as add_capacity does and drops its failure: a date without a bucket in force changes
  // nothing.
  static void book_capacity(PlanningJournal* journal, Locked<Resource>& resource, Date date,
                            double quantity);

  // Notes, each before the change it names:
  // an operation plan about to be enlarged (locked by the caller);
  void note_enlarged_plan(const Shared<OperationPlan>& handle, const OperationPlan& plan);
  // the demand's quantity about to be redrawn (locked by the caller).
  void note_demand_quantity(const Shared<Demand>& handle, const Demand& demand);
  // Notes, each after the change it names:
  // a new operation plan attached to its operation;
  void note_new_plan(const Shared<Operation>& operation, const Shared<OperationPlan>& plan);
  // a demand plan appended to the demand's plans, and to the SKU's when `sku` is given.
  void note_demand_plan(const Shared<Demand>& demand, const DemandPlan& plan,
                        const Shared<SKU>& sku);

  // Undoes every noted change, the last one first, and empties the journal.
  void roll_back();
  // Forgets the noted changes; they stay made.
  void clear();
  bool empty() const { return count_ == 0; }

 private:
  enum class Kind : uint8_t { Stock, Capacity, EnlargedPlan, NewPlan, DemandQuantity, DemandPlan };
  // One noted change, a plain record: the objects it names are the network's, which keeps them
  // for at least as long as the journal holds the demand's changes, so it holds their addresses.
  struct Entry {
    Kind kind;
    // Stock: the date had a profile entry. Demand quantity: a value had been drawn. Demand
    // plan: the plan's root cause flag.
    bool had = false;
    // Enlarged plan: where its flow quantities start in numbers_.
    uint32_t first_number = 0;
    Date date;  // stock, capacity, demand plan
    // Stock: the SKU. Capacity: the resource. Enlarged and new plan: the plan. Demand quantity
    // and demand plan: the demand.
    void* object = nullptr;
    // New plan: its operation. Demand plan: the SKU whose list took the plan too, or null.
    void* other = nullptr;
    // Stock: the date's change. Capacity: the bucket's available capacity. Enlarged plan: its
    // quantity. Demand quantity: the quantity. Demand plan: the plan's quantity.
    double value = 0.0;
    // Demand quantity: the drawn value.
    double drawn = 0.0;
  };
  static_assert(std::is_trivially_copyable_v<Entry>);

  // Appends an entry. Most bookings note one, so the usual case, with room left, is a few
  // stores in place; the rare growth is a call.
  void note(const Entry& entry) {
    if (count_ == capacity_) [[unlikely]] {
      grow();
    }
    entries_[count_++] = entry;
  }
  void grow();

  // Notes a capacity change in `journal`, when there is one: the bucket had `before`.
  static void note_capacity(PlanningJournal* journal, Locked<Resource>& resource, Date date,
                            double before);
  static void undo_stock(const Entry& entry);
  static void undo_capacity(const Entry& entry);
  void undo_enlarged_plan(const Entry& entry) const;
  static void undo_new_plan(const Entry& entry);
  static void undo_demand_quantity(const Entry& entry);
  static void undo_demand_plan(const Entry& entry);

  // The noted entries, entries_[0, count_), in the order noted; the array only grows.
  std::unique_ptr<Entry[]> entries_;
  size_t count_ = 0;
  size_t capacity_ = 0;
  std::vector<double> numbers_;
};

}  // namespace supply
