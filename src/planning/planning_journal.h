#pragma once
// An undo log of the changes that planning one demand makes to the network: before each change
// it keeps what the change overwrites, so that planning cut short by a fatal error can put the
// network back exactly as it was, down to profile entries that did not exist before. A journal
// is opened on the planning thread; the planning code books stock and capacity through the
// functions below, which note the change in the thread's open journal, if any.

#include <cstddef>
#include <optional>
#include <variant>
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
  static void add_inventory(const Shared<SKU>& sku, Date date, double quantity);
  // Adds to the capacity of the resource's bucket in force on the date as
  // Resource::add_capacity does.
  static Result<void> add_capacity(const Shared<Resource>& resource, Date date, double quantity);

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

  // Undoes every noted change, the last one first, and empties the journal. Locks one object
  // at a time.
  void roll_back();
  // Forgets the noted changes; they stay made.
  void clear();
  bool empty() const { return entries_.empty(); }

 private:
  struct StockEntry {
    Shared<SKU> sku;
    Date date;
    std::optional<double> change;  // the profile's entry of the date; none: no entry
  };
  struct CapacityEntry {
    Shared<Resource> resource;
    Date date;
    double available = 0.0;  // of the bucket in force on the date
  };
  struct EnlargedPlanEntry {
    Shared<OperationPlan> plan;
    double quantity = 0.0;
    // Quantities of the plan's flow plans, then of its resource flow plans, in list order, at
    // this position of numbers_.
    size_t first_number = 0;
  };
  struct NewPlanEntry {
    Shared<Operation> operation;
    Shared<OperationPlan> plan;
  };
  struct DemandQuantityEntry {
    Shared<Demand> demand;
    double quantity = 0.0;
    std::optional<double> drawn;  // the distribution's last drawn value
  };
  struct DemandPlanEntry {
    Shared<Demand> demand;
    DemandPlan plan;
    Shared<SKU> sku;  // null when the SKU's list was not changed
  };
  using Entry = std::variant<StockEntry, CapacityEntry, EnlargedPlanEntry, NewPlanEntry,
                             DemandQuantityEntry, DemandPlanEntry>;

  void undo(const StockEntry& entry);
  void undo(const CapacityEntry& entry);
  void undo(const EnlargedPlanEntry& entry);
  void undo(const NewPlanEntry& entry);
  void undo(const DemandQuantityEntry& entry);
  void undo(const DemandPlanEntry& entry);

  std::vector<Entry> entries_;
  std::vector<double> numbers_;
};

}  // namespace supply
