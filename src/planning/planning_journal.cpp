#include "planning/planning_journal.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "models/demand.h"
#include "models/flow_plan.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow_plan.h"
#include "models/sku.h"

namespace supply {
namespace {

thread_local PlanningJournal* open_journal = nullptr;

// Removes the last copy of the plan: what was appended last is nearest the end.
template <class List>
void erase_last(List& list, const DemandPlan& plan) {
  const auto found = std::find_if(list.rbegin(), list.rend(), [&](const DemandPlan& listed) {
    return same_record(listed, plan);
  });
  if (found != list.rend()) list.erase(std::next(found).base());
}

}  // namespace

PlanningJournal::Open::Open(PlanningJournal& journal) : previous_(open_journal) {
  open_journal = &journal;
}

PlanningJournal::Open::~Open() {
  open_journal = previous_;
}

PlanningJournal* PlanningJournal::open() {
  return open_journal;
}

void PlanningJournal::add_inventory(const Shared<SKU>& sku, Date date, double quantity) {
  const std::optional<double> before = sku->lock()->inventory_profile.add_inventory(date, quantity);
  if (PlanningJournal* journal = open_journal) {
    journal->entries_.emplace_back(StockEntry{.sku = sku, .date = date, .change = before});
  }
}

Result<void> PlanningJournal::add_capacity(const Shared<Resource>& resource, Date date,
                                           double quantity) {
  auto locked = resource->lock();
  if (PlanningJournal* journal = open_journal) {
    if (const CapacityBucketValue* bucket = locked->bucket_in_force(date)) {
      journal->entries_.emplace_back(CapacityEntry{
          .resource = resource, .date = date, .available = bucket->available_capacity});
    }
  }
  return locked->add_capacity(date, quantity);
}

void PlanningJournal::note_enlarged_plan(const Shared<OperationPlan>& handle,
                                         const OperationPlan& plan) {
  const size_t first = numbers_.size();
  for (const FlowPlan& flow : plan.in_flows()) numbers_.push_back(flow.quantity);
  for (const FlowPlan& flow : plan.out_flows()) numbers_.push_back(flow.quantity);
  for (const ResourceFlowPlan& load : plan.in_resource_flows) numbers_.push_back(load.quantity);
  entries_.emplace_back(
      EnlargedPlanEntry{.plan = handle, .quantity = plan.quantity, .first_number = first});
}

void PlanningJournal::note_demand_quantity(const Shared<Demand>& handle, const Demand& demand) {
  std::optional<double> drawn;
  if (demand.distribution && demand.distribution->quantity) {
    drawn = demand.distribution->quantity->value;
  }
  entries_.emplace_back(
      DemandQuantityEntry{.demand = handle, .quantity = demand.quantity, .drawn = drawn});
}

void PlanningJournal::note_new_plan(const Shared<Operation>& operation,
                                    const Shared<OperationPlan>& plan) {
  entries_.emplace_back(NewPlanEntry{.operation = operation, .plan = plan});
}

void PlanningJournal::note_demand_plan(const Shared<Demand>& demand, const DemandPlan& plan,
                                       const Shared<SKU>& sku) {
  entries_.emplace_back(DemandPlanEntry{.demand = demand, .plan = plan, .sku = sku});
}

void PlanningJournal::roll_back() {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    std::visit([this](const auto& noted) { undo(noted); }, *entry);
  }
  clear();
}

void PlanningJournal::clear() {
  entries_.clear();
  numbers_.clear();
}

void PlanningJournal::undo(const StockEntry& entry) {
  entry.sku->lock()->inventory_profile.restore_entry(entry.date, entry.change);
}

void PlanningJournal::undo(const CapacityEntry& entry) {
  auto resource = entry.resource->lock();
  if (CapacityBucketValue* bucket = resource->bucket_in_force(entry.date)) {
    bucket->available_capacity = entry.available;
  }
}

void PlanningJournal::undo(const EnlargedPlanEntry& entry) {
  auto plan = entry.plan->lock();
  plan->quantity = entry.quantity;
  // Enlarging changes quantities only, so the lists have the lengths they had when noted.
  size_t next = entry.first_number;
  for (FlowPlan& flow : plan->in_flows()) flow.quantity = numbers_[next++];
  for (FlowPlan& flow : plan->out_flows()) flow.quantity = numbers_[next++];
  for (ResourceFlowPlan& load : plan->in_resource_flows) load.quantity = numbers_[next++];
}

void PlanningJournal::undo(const NewPlanEntry& entry) {
  entry.operation->lock()->operation_plans.remove_last(entry.plan);
  // Nothing else can reach the plan now: its links to its flow plans and operation go too.
  entry.plan->lock()->delete_plan();
}

void PlanningJournal::undo(const DemandQuantityEntry& entry) {
  auto demand = entry.demand->lock();
  demand->quantity = entry.quantity;
  if (demand->distribution && demand->distribution->quantity) {
    demand->distribution->quantity->value = entry.drawn;
  }
}

void PlanningJournal::undo(const DemandPlanEntry& entry) {
  if (entry.sku != nullptr) erase_last(entry.sku->lock()->demand_plans, entry.plan);
  erase_last(entry.demand->lock()->demand_plans, entry.plan);
}

}  // namespace supply
