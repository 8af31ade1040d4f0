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
#include "models/unique_operations.h"

namespace supply::levelize {
namespace {

constexpr int32_t kMaxPasses = 100000;
constexpr int kMaxLevel = 20;

// Calls visit(flow) for each flow of the operation's consume side, in flow order. The network
// is held for the whole levelling, so flows are read in place.
template <class Visit>
void for_each_consume_flow(Locked<Operation>& operation, Visit&& visit) {
  const MaterialFlowVariant& consume = operation.lock()->consume_flow;
  if (const Shared<Flow>& single = consume.single()) {
    visit(*single->lock());
  } else if (const Shared<SimultaneousFlow>& group = consume.simultaneous()) {
    for (const Shared<Flow>& member : group->lock()->flows) visit(*member->lock());
  }
}

// Adds each operation of the scenario, in id order, to the consuming operations of the
// SKUs its consume flows reach. An SKU of the operation's own network is linked in place under
// the levelling's hold; one elsewhere through SKU::add_consuming_operation, which holds both.
void link_consumers(const std::string& scenario) {
  Operation::read_table_with_scenario(scenario, [](const Operation::Rows& operations) {
    for (const Shared<Operation>& operation : operations.rows()) {
      const std::string_view name = operation->lock()->name;
      for_each_consume_flow(*operation, [&](const Flow& flow) {
        Locked<SKU>* const sku = flow.sku.peek();
        if (sku == nullptr) return;
        if (sku->home() == operation->home()) {
          (void)append_unless_named(*sku, &SKU::consuming_operations, operation, name);
        } else if (const Shared<SKU> held = flow.sku.lock()) {
          SKU::add_consuming_operation(held, operation);
        }
      });
    }
  });
}

// The SKU an operation delivers to: a step of a multi-step process delivers the process's final
// product. Null for a process without steps and for a co-product or missing produce flow. The
// network is held, so the SKU is reached without taking a reference.
Locked<SKU>* produced_sku(Locked<Operation>& operation) {
  const auto locked = operation.lock();
  const MaterialFlowVariant* produce = &locked->produce_flow;
  Shared<MultiStepProcess> process;
  if (!locked->parent_multi_step_process.expired()) {
    process = locked->parent_multi_step_process.lock();
  }
  if (process) {
    const auto& steps = process->lock()->steps;
    if (steps.empty()) return nullptr;
    produce = &steps.back()->lock()->produce_flow;
  }
  const Shared<Flow>& flow = produce->single();
  return flow ? flow->lock()->sku.peek() : nullptr;
}

// An SKU that has consuming operations, with the SKUs they produce (first..last in the shared
// list), all as places in the list of levels. Level-1 SKUs never change, so they are left out
// of the passes altogether.
struct Visit {
  uint32_t sku = 0;
  uint32_t first = 0;
  uint32_t last = 0;
};

// The levels being computed: the scenario's SKUs by id, then an SKU of another network (or of
// none) for each time an operation produces one. Levelling never changes those others; it
// reads their levels as they are.
class Levels {
 public:
  // The scenario's SKU rows by id.
  explicit Levels(std::vector<Locked<SKU>*> rows)
      : rows_(std::move(rows)), levels_(rows_.size(), 0) {}

  size_t skus() const { return rows_.size(); }
  Locked<SKU>& row(uint32_t id) const { return *rows_[id]; }
  int8_t& operator[](uint32_t place) { return levels_[place]; }
  int8_t operator[](uint32_t place) const { return levels_[place]; }

  // The place of `sku` among the levels.
  uint32_t place_of(Locked<SKU>& sku) {
    const auto locked = sku.lock();
    const uint32_t id = locked->network_id.index();
    if (id < rows_.size() && rows_[id] == &sku) return id;
    levels_.push_back(locked->level);
    return static_cast<uint32_t>(levels_.size() - 1);
  }

  // Gives the scenario's SKUs their levels.
  void store() const {
    for (size_t id = 0; id < rows_.size(); ++id) rows_[id]->lock()->level = levels_[id];
  }

 private:
  std::vector<Locked<SKU>*> rows_;
  std::vector<int8_t> levels_;
};

enum class Settled : uint8_t { Yes, PassLimit, NeedsListingOrder };

// The passes, over `levels`, visiting in the order of `visits`. A pass stops at an SKU whose
// level would pass kMaxLevel, where the order of the visits decides the levels; a trial run
// (`trial`) gives up there instead, answering NeedsListingOrder, and prints nothing.
Settled settle(Levels& levels, const std::vector<Visit>& visits,
               const std::vector<uint32_t>& produced, bool trial) {
  for (int32_t counter = 1;; ++counter) {
    if (counter > kMaxPasses) {
      if (trial) return Settled::NeedsListingOrder;
      console::write_stdout_line("Reached Max Counter: " + std::to_string(counter));
      return Settled::PassLimit;
    }
    // `changed` also counts an SKU that produces itself, which changes nothing; `moved` counts
    // real changes only.
    bool changed = false;
    bool moved = false;
    for (const Visit& visit : visits) {
      int highest = 0;
      for (uint32_t index = visit.first; index < visit.last; ++index) {
        const uint32_t output = produced[index];
        if (output == visit.sku) {
          changed = true;
          continue;
        }
        highest = std::max<int>(highest, levels[output]);
      }
      if (highest <= 0) continue;
      const int next = highest + 1;
      if (next > kMaxLevel) {
        if (trial) return Settled::NeedsListingOrder;
        break;
      }
      if (levels[visit.sku] != next) {
        levels[visit.sku] = static_cast<int8_t>(next);
        changed = true;
        moved = true;
      }
    }
    if (!changed) return Settled::Yes;
    if (!moved) {
      // Nothing moved, so every later pass would be this one again up to the pass limit: end
      // as that limit would, with the same line and the same levels.
      console::write_stdout_line("Reached Max Counter: " + std::to_string(kMaxPasses + 1));
      return Settled::PassLimit;
    }
  }
}

// The visits in the SKUs' listing order, the order levelling is defined by.
std::vector<Visit> in_listing_order(const std::vector<Visit>& visits,
                                    const std::vector<SkuId>& order, size_t skus) {
  constexpr uint32_t kNoVisit = UINT32_MAX;
  std::vector<uint32_t> visit_of(skus, kNoVisit);
  for (uint32_t index = 0; index < visits.size(); ++index) visit_of[visits[index].sku] = index;
  std::vector<Visit> listed;
  listed.reserve(visits.size());
  for (const SkuId id : order) {
    if (visit_of[id.index()] != kNoVisit) listed.push_back(visits[visit_of[id.index()]]);
  }
  return listed;
}

}  // namespace

// Levels are defined by passes in the SKUs' listing order, but that order scatters over memory,
// so the passes first run in id order. Unless a pass meets a level that would pass kMaxLevel,
// the id-order passes end on the same levels (and lines) as the listing-order ones:
// - every level only grows: it starts at 0 (or stays 1), and a visit sets one more than the
//   highest level it reads, which only grew since the visit before;
// - so, when the id-order passes end, their levels F are a fixed point (a whole pass changed
//   nothing), none above kMaxLevel. Passes in any other order from the same start stay at or
//   below F (a visit reading levels at or below F sets at most F's level there), so they never
//   meet a level above kMaxLevel either, and after at most kMaxLevel passes they reach a fixed
//   point G <= F (an SKU k levels above the SKUs it depends on is final after k passes). By
//   the same argument the other way round F <= G: the levels are the same.
// - both end with "Reached Max Counter" exactly when some visited SKU produces itself.
// When a pass does meet such a level, levelling starts over in the listing order.
void update_sku_levels_with_scenario(std::string_view scenario_id) {
  const std::string scenario(scenario_id);
  const NetworkAccess network(scenario, NetworkUse::Change);

  link_consumers(scenario);

  // The rows are reached by address: the network is held, so none goes while levelling.
  std::vector<Locked<SKU>*> rows;
  if (!SKU::read_table_with_scenario(scenario, [&](const SKU::Rows& skus) {
        rows.reserve(skus.size());
        for (const Shared<SKU>& row : skus.rows()) rows.push_back(row.get());
      })) {
    return;
  }

  // The produced SKUs cannot change while levelling, so each link is resolved once instead of
  // once per pass; the passes then read and write levels only.
  Levels levels(std::move(rows));
  std::vector<Visit> visits;
  std::vector<uint32_t> produced;
  for (uint32_t id = 0; id < levels.skus(); ++id) {
    const auto& consumers = levels.row(id).lock()->consuming_operations;
    levels[id] = consumers.empty() ? 1 : 0;
    if (consumers.empty()) continue;
    Visit visit{.sku = id, .first = static_cast<uint32_t>(produced.size())};
    for (const Shared<Operation>& operation : consumers) {
      if (Locked<SKU>* const output = produced_sku(*operation)) {
        produced.push_back(levels.place_of(*output));
      }
    }
    visit.last = static_cast<uint32_t>(produced.size());
    visits.push_back(visit);
  }

  if (settle(levels, visits, produced, /*trial=*/true) == Settled::NeedsListingOrder) {
    for (const Visit& visit : visits) levels[visit.sku] = 0;
    std::vector<SkuId> order;
    (void)SKU::read_table_with_scenario(scenario,
                                        [&](const SKU::Rows& skus) { order = skus.index_order(); });
    settle(levels, in_listing_order(visits, order, levels.skus()), produced, /*trial=*/false);
  }
  levels.store();
}

void mark_most_upstream_skus() {
  const NetworkAccess network(kBaseScenario, NetworkUse::Change);
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(kBaseScenario)) {
    auto locked = sku->lock();
    if (locked->producing_operations.empty()) locked->most_upstream = true;
  }
}

}  // namespace supply::levelize
