/*
 * Turns a finished attempt into an entry that can be undone later, and holds such entries in a
 * list ordered by when they were stored. An attempt passes through keep(), which makes its
 * proposals independent of the handles they were built from, and then store(); unplan_all() later
 * undoes the entries one by one. The list and the key index are changed together: a key's number
 * is the position of its filled slot, and replaced slots stay empty until compact() closes the
 * gaps.
 */
#include "planning/demand_proposals_store.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "models/demand.h"
#include "models/flow.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource_flow.h"
#include "models/sku.h"

namespace supply {
namespace {

// The scenario id's length first, so that no pair of texts can build the same key.
std::string key_of(std::string_view scenario_id, std::string_view demand_id) {
  std::string key = std::to_string(scenario_id.size());
  key += ':';
  key += scenario_id;
  key += demand_id;
  return key;
}

// Copies the handle `named` points at into `kept` and points `named` at the copy; `kept` has
// room for it, so that earlier copies stay where they are.
template <class T>
void keep_handle(const Shared<T>*& named, std::vector<Shared<T>>& kept) {
  if (named == nullptr) return;
  kept.push_back(*named);
  named = &kept.back();
}

}  // namespace

DemandProposals::Handles::Handles() = default;
DemandProposals::Handles::~Handles() = default;
DemandProposals::Handles::Handles(Handles&&) noexcept = default;
DemandProposals::Handles& DemandProposals::Handles::operator=(Handles&&) noexcept = default;

DemandProposals DemandProposals::keep(ProposalStack proposals, Shared<Demand> demand,
                                      const std::vector<Shared<OperationPlan>>& plans) {
  DemandProposals kept{.proposals = std::move(proposals), .demand = std::move(demand)};
  // Kept past the demand, the stack may end on another thread.
  kept.proposals.let_go_of_spares();
  Handles& handles = kept.handles;
  size_t counts[4] = {};
  for (const Proposal& proposal : kept.proposals) ++counts[static_cast<size_t>(proposal.kind())];
  handles.operations.reserve(counts[static_cast<size_t>(Proposal::Kind::Operation)]);
  // An operation proposal adds at most one plan, so the operation count is enough here too.
  handles.plans.reserve(counts[static_cast<size_t>(Proposal::Kind::Operation)]);
  handles.flows.reserve(counts[static_cast<size_t>(Proposal::Kind::Flow)]);
  handles.resource_flows.reserve(counts[static_cast<size_t>(Proposal::Kind::ResourceFlow)]);
  handles.skus.reserve(counts[static_cast<size_t>(Proposal::Kind::SKU)]);
  for (Proposal& proposal : kept.proposals) {
    std::visit(
        [&](auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, Proposal::Operation>) {
            keep_handle(value.operation, handles.operations);
            if (value.op_plan == nullptr) return;
            // Matched by object address: the proposal keeps its plain pointer, and the handle
            // copied below keeps that plan alive.
            const auto made = std::find_if(plans.begin(), plans.end(), [&](const auto& plan) {
              return plan.get() == value.op_plan;
            });
            // Every run's plan is among the plans made; one that is not could not be kept.
            if (made == plans.end()) {
              value.op_plan = nullptr;
              return;
            }
            handles.plans.push_back(*made);
          } else if constexpr (std::is_same_v<T, Proposal::Flow>) {
            keep_handle(value.flow, handles.flows);
          } else if constexpr (std::is_same_v<T, Proposal::ResourceFlow>) {
            keep_handle(value.resource_flow, handles.resource_flows);
          } else {
            keep_handle(value.sku, handles.skus);
          }
        },
        proposal.value);
  }
  return kept;
}

void DemandProposals::unplan() const {
  // Held exclusively for the whole undo; an entry without a demand passes a null home and skips
  // the last step.
  const NetworkHold hold(HoldMode::Exclusive, demand ? demand->home() : nullptr);
  proposals.resize_attached_operation_plans();
  proposals.reset_all();
  if (demand != nullptr) demand->lock()->unplan_demand_plan_with_rc();
}

void DemandProposalsStore::store(std::string_view scenario_id, std::string_view demand_id,
                                 DemandProposals entry) {
  std::string key = key_of(scenario_id, demand_id);
  if (const auto found = index_.find(key); found != index_.end()) {
    slots_[found->second].entry.reset();
    --live_;
    // Erased first because emplace leaves an existing key's old position unchanged. The emptied
    // slot stays, so the positions of the other keys remain right.
    index_.erase(found);
  }
  // Runs before the push: the current size is the new slot's position, and the key is copied here
  // before it is moved into the slot.
  index_.emplace(key, slots_.size());
  slots_.push_back(Slot{.key = std::move(key), .entry = std::move(entry)});
  ++live_;
  compact();
}

void DemandProposalsStore::unplan_all() {
  for (const Slot& slot : slots_) {
    if (slot.entry) slot.entry->unplan();
  }
  slots_.clear();
  index_.clear();
  live_ = 0;
}

const DemandProposals* DemandProposalsStore::find(std::string_view scenario_id,
                                                  std::string_view demand_id) const {
  const auto found = index_.find(key_of(scenario_id, demand_id));
  if (found == index_.end()) return nullptr;
  // An indexed slot is always filled, so the entry is read unchecked. The pointer holds only until
  // the next store() or unplan_all(), which may move or drop entries.
  return &*slots_[found->second].entry;
}

std::vector<const DemandProposals*> DemandProposalsStore::entries() const {
  std::vector<const DemandProposals*> list;
  list.reserve(live_);
  for (const Slot& slot : slots_) {
    if (slot.entry) list.push_back(&*slot.entry);
  }
  return list;
}

void DemandProposalsStore::compact() {
  // With 16 slots, 8 live ones are left alone (16 <= 16), while 7 trigger compaction (16 > 14).
  // One demand stored over and over thus reaches 16 slots and falls back to 1.
  if (slots_.size() < 16 || slots_.size() <= 2 * live_) return;
  std::vector<Slot> kept;
  kept.reserve(live_);
  for (Slot& slot : slots_) {
    if (!slot.entry) continue;
    // The new position is recorded while the slot still has its key, as the next line moves it
    // away. Order is preserved, so undoing still follows the order stored.
    index_[slot.key] = kept.size();
    kept.push_back(std::move(slot));
  }
  slots_ = std::move(kept);
}

}  // namespace supply
