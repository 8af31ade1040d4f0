#pragma once
// The one step by which planning climbs a level of the network: an operation asking an SKU it
// consumes for material. The step counts the levels on the ask path. The first levels run on
// the caller's stack, deeper ones on a large stack, and none past kMaxNetworkDepth: an ask
// that would go there answers 0 and marks the context too deep, every later ask of the
// attempt answers 0 too, and the demand planner undoes the demand and reports the depth.
// Planning passes here at every level, so the usual case is inline.

#include <cstddef>

#include "core/date.h"
#include "core/locked.h"
#include "core/network_depth.h"
#include "models/sku.h"
#include "planning/planner.h"
#include "planning/specification.h"

namespace supply {

class Motivator;
class ProposalStack;

namespace planner {

// Material asks nested on one thread's own stack before the rest of the path moves to a
// large stack.
inline constexpr size_t kLevelsOnCallerStack = 64;

// The ask of the SKU's service, run on a large stack.
double ask_on_large_stack(SKUService service, const Shared<SKU>& sku, Date date,
                          ProposalStack& proposals, Specification& spec, const Motivator& motivator,
                          double quantity);

// Counts one material ask on the path for one scope.
class UpstreamLevel {
 public:
  explicit UpstreamLevel(Specification& spec) : spec_(spec) { ++spec_.upstream_levels; }
  ~UpstreamLevel() { --spec_.upstream_levels; }
  UpstreamLevel(const UpstreamLevel&) = delete;
  UpstreamLevel& operator=(const UpstreamLevel&) = delete;

 private:
  Specification& spec_;
};

// Asks the planning service of `sku` (chosen as planner::choose_planner does) for `quantity`
// by `date` on behalf of one of its consuming operations.
inline double ask_consumed_sku(const Shared<SKU>& sku, Date date, ProposalStack& proposals,
                               Specification& spec, const Motivator& motivator, double quantity) {
  if (spec.too_deep) return 0.0;
  // The asked SKU's level: the demand's SKU is level 1, and each material ask on the path
  // adds one.
  if (spec.upstream_levels + 2 > kMaxNetworkDepth) {
    spec.too_deep = true;
    return 0.0;
  }
  const UpstreamLevel level(spec);
  const SKUService service = sku_service_of(*sku->lock());
  if (spec.upstream_levels == kLevelsOnCallerStack) {
    return ask_on_large_stack(service, sku, date, proposals, spec, motivator, quantity);
  }
  return ask_sku(service, sku, date, proposals, spec, motivator, quantity);
}

}  // namespace planner
}  // namespace supply
