#pragma once
// A small network for the lot walk and landed cost: registered SKUs with products and
// locations, operations that produce one SKU from others, plans booked by hand, demands with
// demand plans, and pegging of every SKU.

#include <string>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "models/sku_lots.h"

namespace supply::lot_test {

class LotNetwork {
 public:
  explicit LotNetwork(std::string scenario) : scenario_(std::move(scenario)) {}

  const std::string& scenario() const { return scenario_; }

  // "P@L" made with its product P and internal location L.
  Shared<SKU> sku(const std::string& product, const std::string& location = "L") {
    auto handle = SKU::create_with_scenario(product, location, scenario_);
    for (const auto& known : skus_) {
      if (known == handle) return handle;
    }
    skus_.push_back(handle);
    return handle;
  }

  // An operation producing `output` (quantity per 1) from the consumed SKUs; the SKUs list it
  // among their producing and consuming operations.
  Shared<Operation> operation(const std::string& name, const Shared<SKU>& output,
                              const std::vector<std::pair<Shared<SKU>, double>>& consumes,
                              int32_t lead_time = 0) {
    std::vector<Shared<Flow>> flows;
    for (const auto& [input, per] : consumes) {
      flows.push_back(make_shared_locked<Flow>(
          Flow{.is_consume_flow = true, .quantity_per = per, .sku = input}));
    }
    MaterialFlowVariant consume_flow;
    if (flows.size() == 1) consume_flow = MaterialFlowVariant::make_single(flows.front());
    if (flows.size() > 1) {
      consume_flow = MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(flows));
    }
    auto produce_flow = MaterialFlowVariant::make_single(make_shared_locked<Flow>(
        Flow{.is_consume_flow = false, .quantity_per = 1.0, .sku = output}));
    auto handle = Operation::new_with_scenario(name, lead_time, 1, 1, std::move(produce_flow),
                                               std::move(consume_flow), {}, scenario_);
    SKU::add_producing_operation(output, handle);
    for (const auto& [input, per] : consumes) SKU::add_consuming_operation(input, handle);
    return handle;
  }

  // A booked plan: consumption at `start`, production at `end`.
  Shared<OperationPlan> run(const Shared<Operation>& operation, Date start, Date end,
                            double quantity) {
    return operation->lock()->create_operation_plan_and_play(start, end, quantity, true);
  }

  // A demand with one plan of `planned` on `date`, listed on the SKU too.
  DemandPlan demand(const std::string& id, const Shared<SKU>& sku, double planned, Date date) {
    auto handle = Demand::new_with_scenario(id, planned, date, 0, sku, scenario_);
    auto plan = Demand::add_demand_plan(handle, planned, date, false);
    sku->lock()->demand_plans.push_back(plan);
    return plan;
  }

  void peg_all() {
    for (const auto& handle : skus_) SKU::create_peggings(handle);
  }

  static std::vector<MaterialLot> lots_of(const Shared<SKU>& sku) {
    return sku->lock()->lot_mapping->lock()->lots;
  }

 private:
  std::string scenario_;
  std::vector<Shared<SKU>> skus_;
};

}  // namespace supply::lot_test
