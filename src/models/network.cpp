#include "models/network.h"

#include <algorithm>
#include <string>
#include <utility>

namespace supply {
namespace {

// Scenario id -> network. Nobody takes this lock while holding a table's, so a table may be
// locked under it.
using NetworkRegistry = Registry<TextMap<std::shared_ptr<Network>>, LockKind::ReaderWriter>;

NetworkRegistry& networks() {
  static NetworkRegistry registry;
  return registry;
}

}  // namespace

std::shared_ptr<Network> find_network(std::string_view scenario_id) {
  auto all = networks().read();
  const auto found = all->find(scenario_id);
  return found == all->end() ? nullptr : found->second;
}

std::shared_ptr<Network> network_for(std::string_view scenario_id) {
  if (std::shared_ptr<Network> found = find_network(scenario_id)) return found;
  auto all = networks().write();
  auto [entry, inserted] = all->try_emplace(std::string(scenario_id), nullptr);
  if (inserted) {
    entry->second = std::make_shared<Network>();
    entry->second->scenario_id = std::string(scenario_id);
    entry->second->lock->set_owner(entry->second);
  }
  return entry->second;
}

std::shared_ptr<Network> network_of(NetworkLock* home) {
  if (home == nullptr) return nullptr;
  return std::static_pointer_cast<Network>(home->owner());
}

void Network::keep_objects() {
  const auto keep = [this](auto& registry) {
    auto table = registry.read();
    if (!table) return;
    kept_objects_.insert(kept_objects_.end(), table->rows().begin(), table->rows().end());
  };
  keep(locations);
  keep(resources);
  keep(processes);
  keep(operations);
  keep(demands);
  keep(skus);
}

namespace {

// The networks this thread holds through accesses it still has, the latest last.
struct ListedAccess {
  Network* network;
  HoldMode mode;
};

boost::container::small_vector<ListedAccess, 8>& listed_accesses() {
  thread_local boost::container::small_vector<ListedAccess, 8> listed;
  return listed;
}

HoldMode mode_of(NetworkUse use) {
  return use == NetworkUse::Read ? HoldMode::Shared : HoldMode::Exclusive;
}

// The network of an access to the scenario that this thread has already, when it holds it in a
// mode that serves `use`; null when there is none (asking for writing where the thread reads
// goes the long way, which refuses it).
Network* reusable_access(std::string_view scenario_id, NetworkUse use) {
  const HoldMode mode = mode_of(use);
  const auto& listed = listed_accesses();
  for (auto entry = listed.rbegin(); entry != listed.rend(); ++entry) {
    if (entry->network->scenario_id != scenario_id) continue;
    if (entry->mode == HoldMode::Exclusive || mode == HoldMode::Shared) return entry->network;
    break;
  }
  return nullptr;
}

}  // namespace

NetworkAccess::NetworkAccess(std::string_view scenario_id, NetworkUse use) {
  // Inside an access to the same scenario's network on this thread, nothing is looked up or
  // taken again.
  if (Network* outer = reusable_access(scenario_id, use)) {
    networks_.push_back(outer);
    return;
  }
  take({{scenario_id, use}}, {}, Join::No);
}

NetworkAccess::~NetworkAccess() {
  if (listed_) listed_accesses().pop_back();
}

NetworkAccess::NetworkAccess(std::string_view scenario_id, NetworkUse use,
                             std::span<NetworkLock* const> linked) {
  // Linking what the scenario's network guards already joins nothing: inside an access that
  // holds it exclusively on this thread, nothing is looked up or taken again. (A join takes
  // every lock exclusively, so only an access for writing can be reused here.)
  Network* const outer = use == NetworkUse::Read ? nullptr : reusable_access(scenario_id, use);
  if (outer != nullptr) {
    NetworkLock* const root = outer->lock->root();
    if (std::all_of(linked.begin(), linked.end(),
                    [&](NetworkLock* lock) { return lock == nullptr || lock->root() == root; })) {
      networks_.push_back(outer);
      return;
    }
  }
  boost::container::small_vector<HoldRequest, 4> also;
  for (NetworkLock* lock : linked) {
    if (lock != nullptr) also.push_back({lock, HoldMode::Exclusive});
  }
  take({{scenario_id, use}}, also, also.empty() ? Join::No : Join::Yes);
}

NetworkAccess::NetworkAccess(Wanted wanted, std::span<const HoldRequest> also, Join join) {
  take(wanted, also, join);
}

void NetworkAccess::take(Wanted wanted, std::span<const HoldRequest> also, Join join) {
  for (;;) {
    networks_.clear();
    kept_.clear();
    boost::container::small_vector<HoldRequest, 4> requests;
    for (const auto& [scenario_id, use] : wanted) {
      std::shared_ptr<Network> network =
          use == NetworkUse::Add ? network_for(scenario_id) : find_network(scenario_id);
      requests.push_back({network ? network->lock.get() : nullptr, mode_of(use)});
      networks_.push_back(network.get());
      kept_.push_back(std::move(network));
    }
    requests.insert(requests.end(), also.begin(), also.end());
    hold_.emplace(std::span<const HoldRequest>(requests.data(), requests.size()), join);
    // Deleting a scenario drops its network under the network's lock: once held, the network
    // found is the one registered, unless it was dropped (or made) while this waited. One held
    // already when this began cannot have been.
    bool current = true;
    if (hold_->took_any()) {
      size_t index = 0;
      for (const auto& entry : wanted) {
        if (find_network(entry.first) != kept_[index++]) current = false;
      }
    }
    if (current) break;
    hold_.reset();
  }
  if (wanted.size() == 1 && networks_.front() != nullptr) {
    listed_accesses().push_back({networks_.front(), mode_of(wanted.begin()->second)});
    listed_ = true;
  }
}

void drop_network(std::string_view scenario_id, Leftover leftover) {
  std::shared_ptr<Network> dropped;
  {
    auto all = networks().write();
    const auto found = all->find(scenario_id);
    if (found == all->end()) return;
    dropped = std::move(found->second);
    all->erase(found);
    if (leftover == Leftover::Products) {
      auto products = dropped->products.write();
      if (!products->empty()) {
        auto kept = std::make_shared<Network>();
        kept->scenario_id = dropped->scenario_id;
        kept->lock->set_owner(kept);
        // The products keep the lock they were made under, which from now on leads to the kept
        // network's: a lock names one owner, and the dropped network stays that of its objects.
        // The caller holds the dropped network exclusively, and nobody has the new lock yet.
        dropped->lock->root()->join_into(*kept->lock.get());
        std::swap(*kept->products.write(), *products);
        all->emplace(std::string(scenario_id), std::move(kept));
      }
    }
  }
  // The dropped network, and whatever only it held, is freed here, outside every lock.
}

}  // namespace supply
