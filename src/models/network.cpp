#include "models/network.h"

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
        std::swap(*kept->products.write(), *products);
        all->emplace(std::string(scenario_id), std::move(kept));
      }
    }
  }
  // The dropped network, and whatever only it held, is freed here, outside every lock.
}

}  // namespace supply
