#pragma once
// Plans an SKU of the optimal type: besides the stock no later consumption needs, it lends
// stock that later consumptions need when it can plan replacement production that arrives in
// time for them, and asks its producer for the rest at the asked date.

#include <string>
#include <string_view>
#include <utility>

#include "core/locked.h"
#include "planning/planning_service.h"

namespace supply {

struct SKU;
class OperationVariant;

class OptimalSKUPlanningService final : public PlanningService {
 public:
  // Borrows the handle: the proposals of an ask name it by address, so it must outlive them
  // (a handle held by a network object does, while its network is planned).
  explicit OptimalSKUPlanningService(const Shared<SKU>& sku) : sku(sku) {}
  explicit OptimalSKUPlanningService(Shared<SKU>&&) = delete;

  std::string fmt() const override;
  std::string_view ask_internal() const override;
  // Appends the producer's proposals and then one proposal of its own. The promise may exceed
  // `quantity` when producers deliver more than asked.
  double ask(Date date, ProposalStack& proposals, Specification& spec, const Motivator& motivator,
             double quantity) override;

  const Shared<SKU>& sku;

 private:
  // Lends the stock on the date to this ask while production for the later needs it leaves
  // short is planned; returns what that production promises.
  double lend_stock(Date date, ProposalStack& proposals, Specification& spec,
                    const OperationVariant& producer, double quantity, double level, bool logged);
};

}  // namespace supply
