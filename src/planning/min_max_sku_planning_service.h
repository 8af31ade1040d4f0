#pragma once
// Plans an SKU under a reorder-point policy: above the minimum threshold it serves from stock
// only; at or below it, it orders from its producer what brings the stock up to the maximum
// and serves from stock plus that order. What the order brings beyond the promise stays in
// stock.

#include <string>
#include <string_view>
#include <utility>

#include "core/locked.h"
#include "planning/planning_service.h"

namespace supply {

struct SKU;

class MinMaxSKUPlanningService final : public PlanningService {
 public:
  // Borrows the handle: the proposals of an ask name it by address, so it must outlive them
  // (a handle held by a network object does, while its network is planned).
  explicit MinMaxSKUPlanningService(const Shared<SKU>& sku) : sku(sku) {}
  explicit MinMaxSKUPlanningService(Shared<SKU>&&) = delete;

  std::string fmt() const override;
  std::string_view ask_internal() const override;
  // Never more than `quantity`. Appends exactly one proposal, after the producer's.
  double ask(Date date, ProposalStack& proposals, Specification& spec, const Motivator& motivator,
             double quantity) override;

  const Shared<SKU>& sku;
};

}  // namespace supply
