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
  if (inserted) entry->second = std::make_shared<Network>();
  return entry->second;
}

NetworkAccess::NetworkAccess(std::string_view scenario_id, NetworkUse use,
                             std::span<NetworkLock* const> linked) {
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
    boost::container::small_vector<HoldRequest, 4> requests;
    for (const auto& [scenario_id, use] : wanted) {
      std::shared_ptr<Network> network =
          use == NetworkUse::Add ? network_for(scenario_id) : find_network(scenario_id);
      const HoldMode mode = use == NetworkUse::Read ? HoldMode::Shared : HoldMode::Exclusive;
      requests.push_back({network ? network->lock.get() : nullptr, mode});
      networks_.push_back(std::move(network));
    }
    requests.insert(requests.end(), also.begin(), also.end());
    hold_.emplace(std::span<const HoldRequest>(requests.data(), requests.size()), join);
    // Deleting a scenario drops its network under the network's lock: once held, the network
    // found is the one registered, unless it was dropped (or made) while this waited.
    bool current = true;
    size_t index = 0;
    for (const auto& entry : wanted) {
      if (find_network(entry.first) != networks_[index++]) current = false;
    }
    if (current) return;
    hold_.reset();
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
        // The products keep the lock they were made under.
        kept->lock = dropped->lock;
        std::swap(*kept->products.write(), *products);
        all->emplace(std::string(scenario_id), std::move(kept));
      }
    }
  }
  // The dropped network, and whatever only it held, is freed here, outside every lock.
}

}  // namespace supply
