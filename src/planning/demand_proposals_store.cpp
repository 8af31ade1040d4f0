#include "planning/demand_proposals_store.h"

#include <utility>

#include "models/demand.h"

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

}  // namespace

void DemandProposals::unplan() const {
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
    index_.erase(found);
  }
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
  if (slots_.size() < 16 || slots_.size() <= 2 * live_) return;
  std::vector<Slot> kept;
  kept.reserve(live_);
  for (Slot& slot : slots_) {
    if (!slot.entry) continue;
    index_[slot.key] = kept.size();
    kept.push_back(std::move(slot));
  }
  slots_ = std::move(kept);
}

}  // namespace supply
