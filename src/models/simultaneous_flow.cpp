/*
 * Builds groups of flows and grows them one flow at a time, with the direction read from the first
 * member. A mixed list is fatal in create, while add_flow leaves the group as it was. Flows and
 * SKUs are locked one at a time, each released before the next is locked.
 */
#include "models/simultaneous_flow.h"

#include <string>
#include <utility>

#include "core/fatal_error.h"
#include "core/log.h"
#include "models/flow.h"
#include "models/sku.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::simultaneous_flow";

std::string sku_name(const Shared<SKU>& sku) {
  return sku == nullptr ? std::string() : sku->lock()->name;
}

}  // namespace

Shared<SimultaneousFlow> SimultaneousFlow::create(std::vector<Shared<Flow>> flows) {
  if (!flows.empty()) {
    const bool direction = flows.front()->lock()->is_consume_flow;
    for (const Shared<Flow>& flow : flows) {
      if (flow->lock()->is_consume_flow != direction) fatal(fatal_text::kMixedFlows);
    }
  }
  return make_shared_locked<SimultaneousFlow>(SimultaneousFlow{.flows = std::move(flows)});
}

void SimultaneousFlow::add_flow(const Shared<Flow>& flow) {
  // An empty group has no direction yet, so the first flow is taken unchecked and sets it.
  if (flows.empty()) {
    flows.push_back(flow);
    return;
  }
  bool is_consume = false;
  double quantity_per = 0.0;
  Shared<SKU> sku;
  {
    auto added = flow->lock();
    is_consume = added->is_consume_flow;
    quantity_per = added->quantity_per;
    sku = added->sku.lock();
  }
  const bool group_is_consume = flows.front()->lock()->is_consume_flow;
  if (group_is_consume != is_consume) {
    if (log::enabled(log::Level::Error)) {
      log::write(log::Level::Error, kTarget,
                 "Flow type mismatch. Expected " + std::string(direction_name(group_is_consume)) +
                     ", got " + std::string(direction_name(is_consume)));
    }
    return;
  }
  // A flow without an SKU gets the empty name, so it matches a member that has none either.
  const std::string name = sku_name(sku);
  for (const Shared<Flow>& member : flows) {
    // An SKU shared with the new flow is recognised by its handle.
    const Shared<SKU> member_sku = member->lock()->sku.lock();
    if (member_sku != sku && sku_name(member_sku) != name) continue;
    if (log::enabled(log::Level::Trace)) {
      log::write(log::Level::Trace, kTarget,
                 "Flow with SKU " + name + " already exists in simultaneous flow");
    }
    // Replaced, not summed: a member at 2.0 given a flow at 3.0 ends at 3.0.
    member->lock()->quantity_per = quantity_per;
    return;
  }
  flows.push_back(flow);
}

}  // namespace supply
