#pragma once
// Plans an SKU of the default replenishment policy: promises the stock available on the date
// and asks the SKU's top producing operation for the rest.

#include <string>
#include <string_view>

#include "core/locked.h"
#include "planning/planning_service.h"

namespace supply {

struct SKU;

class BasicSKUPlanningService final : public PlanningService {
 public:
  // Borrows the handle: the proposals of an ask name it by address, so it must outlive them
  // (a handle held by a network object does, while its network is planned).
  explicit BasicSKUPlanningService(const Shared<SKU>& sku) : sku(sku) {}
  explicit BasicSKUPlanningService(Shared<SKU>&&) = delete;

  std::string fmt() const override;
  std::string_view ask_internal() const override;
  double ask(Date date, ProposalStack& proposals, Specification& spec, const Motivator& motivator,
             double quantity) override;

  const Shared<SKU>& sku;
};

}  // namespace supply
