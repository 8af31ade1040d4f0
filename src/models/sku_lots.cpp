/*
 * Pegs the supply of one SKU to its demand first in, first out, and records each match as a lot.
 * create_lots gathers the entering plans (on-hand receipts and producers' out-flows) and the
 * leaving plans (consumers' in-flows and demand plans), sorts both by date, then walks them side
 * by side. Demand that no supply reaches in time becomes a lot without a producer, and supply left
 * at the end a lot without a consumer. get_lot_sku goes the other way, from a finished lot back to
 * its SKU through whichever side the lot has.
 */
#include "models/sku_lots.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string_view>

#include "core/constants.h"
#include "core/id_counters.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/sku.h"

namespace supply {

namespace {

constexpr std::string_view kTarget = "supply::sku_lots";

// An entering or leaving plan with the date and quantity read once.
struct Dated {
  Date date;
  double quantity = 0.0;
};

// The number is appended directly to `what`, so `what` must bring its own separator.
LotMappingError invalid_quantity(std::string_view what, double quantity) {
  return LotMappingError{LotMappingError::Kind::InvalidQuantity,
                         std::string(what) + format_number(quantity)};
}

// True when the flow plan's flow is on the SKU (the same shared object).
bool is_on_sku(const FlowPlan& plan, const Shared<SKU>& sku) {
  // A plan without a flow counts as being on no SKU.
  if (!plan.flow) return false;
  auto flow = plan.flow->lock();
  return flow->sku.lock() == sku;
}

}  // namespace

MaterialLotConsumer MaterialLotConsumer::of_flow_plan(HeldFlowPlan plan) {
  MaterialLotConsumer consumer;
  consumer.consumer_ = std::move(plan);
  return consumer;
}

MaterialLotConsumer MaterialLotConsumer::of_demand_plan(const supply::DemandPlan& plan) {
  MaterialLotConsumer consumer;
  consumer.consumer_ = plan;
  return consumer;
}

Date MaterialLotConsumer::date() const {
  switch (kind()) {
    case Kind::FlowPlan:
      return flow_plan().read().date;
    case Kind::DemandPlan:
      return demand_plan().date;
    case Kind::None:
      break;
  }
  // The same date create_lots gives the consumption side of a lot that has no consumer.
  return Date::max();
}

double MaterialLotConsumer::quantity() const {
  switch (kind()) {
    case Kind::FlowPlan:
      return flow_plan().read().quantity;
    case Kind::DemandPlan:
      return demand_plan().quantity;
    case Kind::None:
      break;
  }
  return 0.0;
}

uint64_t MaterialLot::next_id() {
  return static_cast<uint64_t>(ids::next_lot_id());
}

// The producing side decides when there is one; the consumer is asked only for a lot without a
// producer. Null also comes back, without a log line, when the flow, the demand or the SKU behind
// the plan is gone; the error is logged only when both sides are empty.
Shared<SKU> MaterialLot::get_lot_sku(const MaterialLot& lot) {
  auto sku_of_flow_plan = [](const HeldFlowPlan& plan) -> Shared<SKU> {
    const Shared<Flow> flow = plan.read().flow;
    if (!flow) return nullptr;
    return flow->lock()->sku.lock();
  };
  if (lot.produce_flow) return sku_of_flow_plan(*lot.produce_flow);
  switch (lot.consume_flow.kind()) {
    case MaterialLotConsumer::Kind::FlowPlan:
      return sku_of_flow_plan(lot.consume_flow.flow_plan());
    case MaterialLotConsumer::Kind::DemandPlan: {
      Shared<Demand> demand = lot.consume_flow.demand_plan().demand.lock();
      if (!demand) return nullptr;
      return demand->lock()->sku;
    }
    case MaterialLotConsumer::Kind::None:
      break;
  }
  log::message(log::Level::Error, kTarget,
               "Lot " + std::to_string(lot.id) + " has no produce flow and no consume flow");
  return nullptr;
}

// The kind's name, then the message through quote_debug in parentheses. A kind without a case here
// would print with an empty name.
std::string LotMappingError::debug_text() const {
  std::string_view name;
  switch (kind) {
    case Kind::InvalidQuantity:
      name = "InvalidQuantity";
      break;
    case Kind::InvalidDate:
      name = "InvalidDate";
      break;
    case Kind::LockError:
      name = "LockError";
      break;
  }
  return std::string(name) + "(" + quote_debug(message) + ")";
}

// Takes the SKU's lock twice, and those of its operations, their plans and flows, so the caller
// must hold none of them. An invalid quantity returns early: lots is cleared only once both sides
// are gathered and still has its earlier content then, while productions is already rewritten.
std::variant<std::monostate, LotMappingError> SKULotMapping::create_lots() {
  // A mapping whose SKU is gone has nothing left to peg.
  const Shared<SKU> owner = sku.lock();
  // The empty variant is monostate, the success value; all three lists stay as they were.
  if (!owner) return {};

  // Entering plans.
  productions.clear();
  // Runs parallel to productions: entry i describes productions[i], so the two are filled and
  // reordered together.
  std::vector<Dated> production_values;
  std::vector<Shared<Operation>> producers;
  {
    // Held just long enough to read the receipts and copy the operation list; it is released
    // before any operation is locked.
    auto guard = owner->lock();
    if (guard->on_hand_flows) {
      for (const FlowPlan& receipt : guard->on_hand_flows->in_flows) {
        // A receipt within kTolerance of zero, on either side, is skipped; one further below fails
        // the whole build.
        if (receipt.quantity < -kTolerance) {
          return invalid_quantity("Negative on-hand quantity: ", receipt.quantity);
        }
        if (receipt.quantity > kTolerance) {
          productions.push_back(HeldFlowPlan::of_receipt(receipt));
          production_values.push_back(Dated{receipt.date, receipt.quantity});
        }
      }
    }
    producers = guard->producing_operations;
  }
  for (const auto& operation : producers) {
    auto op = operation->lock();
    for (const auto& op_plan : op->operation_plans) {
      auto plan = op_plan->lock();
      for (uint32_t i = 0; i < plan->out_flow_count(); ++i) {
        const FlowPlan& flow_plan = plan->out_flows()[i];
        // An operation may also put out material on other SKUs; those flows belong to their own
        // mappings.
        if (!is_on_sku(flow_plan, owner)) continue;
        if (flow_plan.quantity < -kTolerance) {
          return invalid_quantity("Negative production quantity: ", flow_plan.quantity);
        }
        if (flow_plan.quantity > kTolerance) {
          productions.push_back(HeldFlowPlan::of_plan(op_plan, plan->out_flow_place(i)));
          production_values.push_back(Dated{flow_plan.date, flow_plan.quantity});
        }
      }
    }
  }
  {
    // Sorts indices rather than the plans, so that one order can be applied to both parallel
    // vectors.
    std::vector<size_t> order(productions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const Dated& x = production_values[a];
      const Dated& y = production_values[b];
      if (x.date != y.date) return x.date < y.date;
      // On one date the smaller quantity comes first. Differences below epsilon count as equal,
      // and the stable sort then keeps receipts ahead of produced plans.
      return y.quantity - x.quantity >= kEpsilon;
    });
    std::vector<HeldFlowPlan> sorted;
    std::vector<Dated> sorted_values;
    for (size_t i : order) {
      sorted.push_back(productions[i]);
      sorted_values.push_back(production_values[i]);
    }
    productions = std::move(sorted);
    production_values = std::move(sorted_values);
  }

  // Leaving plans.
  consumptions.clear();
  std::vector<Dated> consumption_values;
  std::vector<Shared<Operation>> consumers;
  std::vector<DemandPlan> demand_plans;
  {
    auto guard = owner->lock();
    consumers = guard->consuming_operations;
    demand_plans = guard->demand_plans;
  }
  for (const auto& operation : consumers) {
    auto op = operation->lock();
    for (const auto& op_plan : op->operation_plans) {
      auto plan = op_plan->lock();
      for (uint32_t i = 0; i < plan->in_flow_count; ++i) {
        const FlowPlan& flow_plan = plan->in_flows()[i];
        if (!is_on_sku(flow_plan, owner)) continue;
        // Stricter than the entering side: any value below zero fails. Zero is kept and later
        // yields a lot of quantity zero.
        if (flow_plan.quantity < 0.0) {
          return invalid_quantity("Negative consumption quantity: ", flow_plan.quantity);
        }
        consumptions.push_back(
            MaterialLotConsumer::of_flow_plan(HeldFlowPlan::of_plan(op_plan, i)));
        consumption_values.push_back(Dated{flow_plan.date, flow_plan.quantity});
      }
    }
  }
  for (const DemandPlan& plan : demand_plans) {
    // Demand plans that are negative, near zero or carry a root cause are left out without an
    // error.
    if (plan.quantity > kTolerance && !plan.root_cause) {
      consumptions.push_back(MaterialLotConsumer::of_demand_plan(plan));
      consumption_values.push_back(Dated{plan.date, plan.quantity});
    }
  }
  {
    std::vector<size_t> order(consumptions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const Dated& x = consumption_values[a];
      const Dated& y = consumption_values[b];
      if (x.date != y.date) return x.date < y.date;
      return x.quantity < y.quantity;
    });
    std::vector<MaterialLotConsumer> sorted;
    std::vector<Dated> sorted_values;
    for (size_t i : order) {
      sorted.push_back(consumptions[i]);
      sorted_values.push_back(consumption_values[i]);
    }
    consumptions = std::move(sorted);
    consumption_values = std::move(sorted_values);
  }

  // First-in-first-out pegging.
  lots.clear();
  // The remaining quantity starts equal to the original one, which is what the resets on SKU
  // restore it to.
  auto make_lot = [&](double quantity, Date produced, Date consumed,
                      std::optional<HeldFlowPlan> producer, MaterialLotConsumer consumer) {
    MaterialLot lot;
    lot.id = MaterialLot::next_id();
    lot.production_date = produced;
    lot.consumption_date = consumed;
    lot.quantity = quantity;
    lot.remaining_quantity = quantity;
    lot.original_quantity = quantity;
    lot.consume_flow = std::move(consumer);
    lot.produce_flow = std::move(producer);
    lots.push_back(std::move(lot));
  };
  size_t next_production = 0;
  size_t next_consumption = 0;
  bool has_production = false;
  bool has_consumer = false;
  size_t production = 0;
  size_t consumer = 0;
  double p = 0.0;
  double c = 0.0;
  // Each pass makes at most one lot; p and c are the unpegged rests of the current production and
  // consumer. With 10 produced on day 1 and 5 on day 3, against 4 and 8 needed on day 2, the lots
  // are 4 and 6 from the first production, 2 without a producer, and 5 without a consumer.
  while (true) {
    if (next_production < productions.size()) {
      if (p <= kTolerance) {
        production = next_production++;
        has_production = true;
        p = production_values[production].quantity;
      }
    } else if (next_consumption >= consumptions.size() && p <= kTolerance && c <= kTolerance &&
               !has_consumer) {
      break;
    }
    if (c <= kTolerance && next_consumption < consumptions.size() && !has_consumer) {
      consumer = next_consumption++;
      has_consumer = true;
      c = consumption_values[consumer].quantity;
    }
    if (has_production) {
      const Date produced = production_values[production].date;
      // A waiting consumer would have been loaded above, so none is left and the whole rest of
      // this production is surplus.
      if (!has_consumer) {
        make_lot(p, produced, Date::max(), productions[production], MaterialLotConsumer::none());
        has_production = false;
        p = 0.0;
      } else if (produced <= consumption_values[consumer].date) {
        // The smaller side is used up, so every such pass finishes the production, the consumer or
        // both, and the loop advances.
        const double q = std::min(p, c);
        make_lot(q, produced, consumption_values[consumer].date, productions[production],
                 consumptions[consumer]);
        p -= q;
        // A rest within kTolerance counts as used up; p may keep it, since the next load
        // overwrites it and the end test accepts it.
        if (p <= kTolerance) has_production = false;
        c -= q;
        if (c <= kTolerance) {
          has_consumer = false;
          c = 0.0;
        }
      } else {
        // Productions are in date order, so if this one is too late, all later ones are too, and
        // the consumer's whole rest goes unsupplied. The production and p stay untouched for the
        // next consumer.
        make_lot(c, Date::min(), consumption_values[consumer].date, std::nullopt,
                 consumptions[consumer]);
        has_consumer = false;
        c = 0.0;
      }
    } else if (has_consumer) {
      // Productions have run out; each remaining consumer gets one lot without a producer.
      make_lot(c, Date::min(), consumption_values[consumer].date, std::nullopt,
               consumptions[consumer]);
      has_consumer = false;
      c = 0.0;
    } else {
      break;
    }
  }
  return std::monostate{};
}

}  // namespace supply
