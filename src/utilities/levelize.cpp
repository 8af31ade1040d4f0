#include "utilities/levelize.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "models/flow.h"
#include "models/multi_step_process.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/scenario.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"

namespace supply::levelize {
namespace {

constexpr int32_t kMaxPasses = 100000;
constexpr int kMaxLevel = 20;

// The SKUs an operation consumes, in flow order. The network is held for the whole levelling,
// so flows are read in place.
std::vector<Shared<SKU>> consumed_skus(const Shared<Operation>& operation) {
  const MaterialFlowVariant& consume = operation->lock()->consume_flow;
  std::vector<Shared<SKU>> skus;
  if (const Shared<Flow> single = consume.single()) {
    if (Shared<SKU> sku = single->lock()->sku.lock()) skus.push_back(std::move(sku));
  } else if (const Shared<SimultaneousFlow> group = consume.simultaneous()) {
    for (const Shared<Flow>& member : group->lock()->flows) {
      if (Shared<SKU> sku = member->lock()->sku.lock()) skus.push_back(std::move(sku));
    }
  }
  return skus;
}

// The SKU an operation delivers to: a step of a multi-step process delivers the process's final
// product. Null for a process without steps and for a co-product or missing produce flow.
Shared<SKU> produced_sku(const Shared<Operation>& operation) {
  const MaterialFlowVariant* produce = &operation->lock()->produce_flow;
  if (const Shared<MultiStepProcess> process =
          operation->lock()->parent_multi_step_process.lock()) {
    const auto& steps = process->lock()->steps;
    if (steps.empty()) return nullptr;
    produce = &steps.back()->lock()->produce_flow;
  }
  const Shared<Flow> flow = produce->single();
  return flow ? flow->lock()->sku.lock() : nullptr;
}

// An SKU that has consuming operations, with the SKUs they produce (first..last in the shared
// list). Level-1 SKUs never change, so they are left out of the passes altogether.
struct Visit {
  Shared<SKU> sku;
  size_t first = 0;
  size_t last = 0;
};

}  // namespace

void update_sku_levels_with_scenario(std::string_view scenario_id) {
  const std::string scenario(scenario_id);
  const NetworkAccess network(scenario, NetworkUse::Change);

  for (const Shared<Operation>& operation : Operation::get_all_operations_with_scenario(scenario)) {
    for (const Shared<SKU>& sku : consumed_skus(operation)) {
      SKU::add_consuming_operation(sku, operation);
    }
  }

  // The produced SKUs cannot change while levelling, so each link is resolved once instead of
  // once per pass; the passes then read and write levels only.
  std::vector<Visit> visits;
  std::vector<Shared<SKU>> produced;
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(scenario)) {
    auto locked = sku->lock();
    locked->level = locked->consuming_operations.empty() ? 1 : 0;
    if (locked->consuming_operations.empty()) continue;
    Visit visit{.sku = sku, .first = produced.size()};
    for (const Shared<Operation>& operation : locked->consuming_operations) {
      if (Shared<SKU> output = produced_sku(operation)) produced.push_back(std::move(output));
    }
    visit.last = produced.size();
    visits.push_back(std::move(visit));
  }

  for (int32_t counter = 1;; ++counter) {
    if (counter > kMaxPasses) {
      console::write_stdout_line("Reached Max Counter: " + std::to_string(counter));
      return;
    }
    // `changed` also counts an SKU that produces itself, which changes nothing; `moved` counts
    // real changes only.
    bool changed = false;
    bool moved = false;
    for (const Visit& visit : visits) {
      int highest = 0;
      for (size_t index = visit.first; index < visit.last; ++index) {
        const Shared<SKU>& output = produced[index];
        if (output == visit.sku) {
          changed = true;
          continue;
        }
        highest = std::max<int>(highest, output->lock()->level);
      }
      if (highest <= 0) continue;
      const int next = highest + 1;
      if (next > kMaxLevel) break;
      auto locked = visit.sku->lock();
      if (locked->level != next) {
        locked->level = static_cast<int8_t>(next);
        changed = true;
        moved = true;
      }
    }
    if (!changed) return;
    if (!moved) {
      // Nothing moved, so every later pass would be this one again up to the pass limit: end
      // as that limit would, with the same line and the same levels.
      console::write_stdout_line("Reached Max Counter: " + std::to_string(kMaxPasses + 1));
      return;
    }
  }
}

void mark_most_upstream_skus() {
  const NetworkAccess network(kBaseScenario, NetworkUse::Change);
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(kBaseScenario)) {
    auto locked = sku->lock();
    if (locked->producing_operations.empty()) locked->most_upstream = true;
  }
}

}  // namespace supply::levelize
