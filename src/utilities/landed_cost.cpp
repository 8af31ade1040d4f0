/*
 * Works out what the lots behind a scenario's demands and remaining stock cost, and keeps the rows
 * by scenario id. A computation pegs the SKUs, then walks upstream from the lots of each demand
 * and after that from the lots nothing consumed. RowWriter turns each lot of a walk that has an
 * SKU into one row, and the two LandedCost methods add operation, line and location costs to it. A
 * cached id is not computed again, so later changes to the network do not show in its rows.
 */
#include "utilities/landed_cost.h"

#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/log.h"
#include "core/registry.h"
#include "models/cost_structure.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/location.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/periods.h"
#include "models/product.h"
#include "models/resource.h"
#include "models/sku.h"
#include "models/sku_lots.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::utilities::landed_cost";

// LANDED_COSTS_CACHE: rows by scenario id, kept for the life of the process.
struct LandedCostsCache {
  // Guards rows only. It is taken for a lookup or an insertion, not for a computation, so cached
  // ids are still answered while another id is being worked out.
  std::shared_mutex lock;
  TextMap<std::vector<LandedCostRow>> rows;
  // Held for a whole computation: the walks lower the remaining quantities of shared lots, so
  // two computations must never run together.
  std::mutex computing;
};

LandedCostsCache& cache() {
  static LandedCostsCache instance;
  return instance;
}

// Returns a copy made under the shared lock. Nothing means the id was not computed yet; an empty
// vector is a finished answer and is not computed again.
std::optional<std::vector<LandedCostRow>> cached_rows(std::string_view scenario_id) {
  LandedCostsCache& c = cache();
  std::shared_lock reader(c.lock);
  const auto found = c.rows.find(scenario_id);
  if (found == c.rows.end()) return std::nullopt;
  return found->second;
}

void warn(const std::string& message) {
  log::message(log::Level::Warn, kTarget, message);
}

// The ids of an SKU's linked product and location, "Unknown" where a link is missing.
struct Anchor {
  std::string product = "Unknown";
  std::string location = "Unknown";
};

// What the rows need of the SKU a walk starts from, read under its lock.
struct AnchorSku {
  std::string name;
  Anchor anchor;
  Shared<SKULotMapping> mapping;
};

// Locks the product and the location while the SKU is held. The mapping may come back null, which
// the callers check before they use it.
AnchorSku read_anchor(const Shared<SKU>& sku) {
  auto locked = sku->lock();
  AnchorSku read{.name = locked->name, .mapping = locked->lot_mapping};
  if (locked->product) read.anchor.product = locked->product->lock()->id;
  if (locked->location) read.anchor.location = locked->location->lock()->id;
  return read;
}

// Builds the rows of one walk's lots: the lot that started the walk, then its pieces.
class RowWriter {
 public:
  RowWriter(std::vector<LandedCostRow>& rows, std::string scenario_id)
      : rows_(rows), scenario_id_(std::move(scenario_id)) {}

  // Walks upstream from the lot and writes a row for it and for every piece split off.
  void walk_and_write(const MaterialLot& start, std::string_view sku_name, const Anchor& anchor,
                      LandedCostCategory category, Date period_start) {
    // The starting lot goes in first, so a lot with nothing upstream still gets its own row.
    std::vector<MaterialLot> lots{start};
    MaterialLot::get_upstream_lots_recursive(start, nullptr, lots, path_, met_, 0, sku_name,
                                             scenario_id_);
    // Every row of the walk carries the starting lot's quantity, not its own: a start of 125 with
    // pieces of 50 and 75 gives three rows with a driving quantity of 125.
    const float driving = cost_table::narrow(start.quantity);
    for (const MaterialLot& lot : lots) write(lot, anchor, category, period_start, driving);
  }

 private:
  void write(const MaterialLot& lot, const Anchor& anchor, LandedCostCategory category,
             Date period_start, float driving) {
    const Shared<SKU> sku = MaterialLot::get_lot_sku(lot);
    if (!sku) {
      // A lot without an SKU gets no row in either category; this message is written for demand
      // walks only.
      if (category == LandedCostCategory::Demand) {
        log::message(log::Level::Error, kTarget, "No SKU found for lot: " + std::to_string(lot.id));
      }
      return;
    }
    LandedCostRow row;
    row.product = anchor.product;
    row.location = anchor.location;
    row.period_start_date = period_start;
    row.lot_id = lot.id;
    // next_id() hands out ids from 1, so 0 is free to mean that the lot has no parent.
    row.parent_lot_id = lot.parent_lot ? lot.parent_lot->lock()->id : 0;
    row.lot_quantity = lot.quantity;
    row.production_date = lot.production_date;
    row.consumption_date = lot.consumption_date;
    // Remaining stock is costed up to the last period instead of a date that never comes.
    if (category == LandedCostCategory::Stock && row.consumption_date == Date::max()) {
      row.consumption_date = period_start;
    }
    {
      // The lock must end with this block, because calculate_fixed_operating_cost() locks the same
      // SKU again.
      auto locked = sku->lock();
      row.source_product = locked->product_id();
      row.source_location = locked->location_id();
    }
    // Passes the row's consumption date, since the lot still holds the largest date for remaining
    // stock. Entries 0 to 3 and 5 of the result are costs; 6 and 7 are the inbound and outbound
    // quantities that the fixed operating cost multiplies by its rates.
    const std::array<float, 8> sku_costs =
        SKU::calculate_all_sku_costs(sku, lot, row.consumption_date, lot.production_date);
    row.inbound_cost = sku_costs[0];
    row.outbound_cost = sku_costs[1];
    row.throughput_cost = sku_costs[2];
    row.storage_cost = sku_costs[3];
    row.sourcing_cost = sku_costs[5];
    // Comes after the assignments above: for a procurement operation it replaces the sourcing cost
    // taken from the SKU.
    LandedCost::calculate_op_and_line_costs(lot, lot.production_date, row.consumption_date, row);
    LandedCost::calculate_fixed_operating_cost(lot.production_date, row.consumption_date, row, sku,
                                               sku_costs[6], sku_costs[7]);
    row.driving_qty = driving;
    // Summed only now, when both calls have filled in their parts of the row.
    row.total_cost = sum_of_costs(row);
    row.category = category;
    rows_.push_back(std::move(row));
  }

  std::vector<LandedCostRow>& rows_;
  std::string scenario_id_;
  // Shared by every walk of the computation; the path is empty again after each walk.
  std::set<std::string> path_;
  std::set<std::string> met_;
};

void write_demand_rows(const std::vector<Shared<Demand>>& demands, RowWriter& writer) {
  for (const Shared<Demand>& demand : demands) {
    Shared<SKU> sku;
    std::string demand_id;
    Date request_date;
    {
      // The fields are copied and the demand is released, because the lot filter below locks the
      // same demand again through its plan.
      auto locked = demand->lock();
      sku = locked->sku;
      demand_id = locked->id;
      request_date = locked->request_date;
    }
    if (!sku) continue;
    const AnchorSku anchor = read_anchor(sku);
    if (!anchor.mapping) {
      warn("No lot mapping found for demand SKU: " + anchor.name);
      continue;
    }
    std::vector<MaterialLot> demand_lots;
    {
      // The mapping holds the lots of every demand on this SKU, so they are filtered by demand id.
      // Matches are copied out, and the mapping is unlocked before the walks begin.
      auto locked = anchor.mapping->lock();
      for (const MaterialLot& lot : locked->lots) {
        if (lot.consume_flow.kind() != MaterialLotConsumer::Kind::DemandPlan) continue;
        // The plan's link does not keep the demand alive; a lot whose demand is gone is passed
        // over.
        const Shared<Demand> owner = lot.consume_flow.demand_plan().demand.lock();
        if (owner && owner->lock()->id == demand_id) demand_lots.push_back(lot);
      }
    }
    if (demand_lots.empty()) {
      warn("No demand lots found for demand " + demand_id);
      continue;
    }
    for (const MaterialLot& lot : demand_lots) {
      writer.walk_and_write(lot, anchor.name, anchor.anchor, LandedCostCategory::Demand,
                            request_date);
    }
  }
}

void write_stock_rows(const std::vector<Shared<SKU>>& skus, RowWriter& writer) {
  // Serves every stock row twice: as its period start and as the consumption date of a lot that
  // nothing consumed.
  const Date last_period_start = periods::get_last_period_start_date();
  for (const Shared<SKU>& sku : skus) {
    const AnchorSku anchor = read_anchor(sku);
    if (!anchor.mapping) {
      warn("No lot mapping found for SKU: " + anchor.name);
      continue;
    }
    // A copy, so the mapping is not locked while the walks run.
    const std::vector<MaterialLot> lots = anchor.mapping->lock()->lots;
    for (const MaterialLot& lot : lots) {
      if (lot.consume_flow.kind() != MaterialLotConsumer::Kind::None) continue;
      writer.walk_and_write(lot, anchor.name, anchor.anchor, LandedCostCategory::Stock,
                            last_period_start);
    }
  }
}

// Returns the demand rows first, then the stock rows. All SKUs are pegged before the first walk,
// because a walk crosses from one SKU's lots into those of others.
std::vector<LandedCostRow> calculate_landed_costs(std::string_view scenario_id) {
  // Pegging changes the SKUs' lot state.
  const NetworkAccess network(scenario_id, NetworkUse::Change);
  const std::vector<Shared<SKU>> skus = SKU::get_all_skus_with_scenario(scenario_id);
  for (const Shared<SKU>& sku : skus) SKU::create_peggings(sku);
  for (const Shared<SKU>& sku : skus) (void)sku->lock()->process_lot_periods();
  const std::vector<Shared<Demand>> demands = Demand::get_all_demands_with_scenario(scenario_id);
  std::vector<LandedCostRow> rows;
  // Only an estimate that saves reallocations: 10 demands and 20 SKUs reserve 90 rows, and the
  // vector grows if the walks yield more.
  rows.reserve(3 * (demands.size() + skus.size()));
  RowWriter writer(rows, std::string(scenario_id));
  write_demand_rows(demands, writer);
  write_stock_rows(skus, writer);
  return rows;
}

}  // namespace

std::string_view to_string(LandedCostCategory category) {
  return category == LandedCostCategory::Demand ? "Demand" : "Stock";
}

// Adds the nine cost fields in a fixed order. Float addition rounds at each step, so another order
// could change the last digits of a total.
float sum_of_costs(const LandedCostRow& row) {
  float total = row.inbound_cost;
  total += row.outbound_cost;
  total += row.production_cost;
  total += row.shipping_cost;
  total += row.sourcing_cost;
  total += row.line_cost;
  total += row.storage_cost;
  total += row.throughput_cost;
  total += row.fixed_operating_cost;
  return total;
}

// Prices the operation that produced the lot at the rate of the production date. Without a
// producing flow plan, an operation plan or an operation it returns early and leaves the row's
// costs as they were.
void LandedCost::calculate_op_and_line_costs(const MaterialLot& lot, Date production_date,
                                             Date consumption_date, LandedCostRow& row) {
  if (!lot.produce_flow) return;
  const Shared<OperationPlan>& plan = lot.produce_flow->op_plan();
  if (!plan) return;
  const Shared<Flow> flow = lot.produce_flow->read().flow;
  const Shared<Operation> operation = plan->lock()->operation.lock();
  if (!operation) return;
  const double quantity_per = flow ? flow->lock()->quantity_per : 0.0;
  // Turns the lot's quantity into operation units: 250 pieces at 2 per unit are 125 units. A
  // missing flow or a quantity per unit of 0 or less leaves the lot's quantity unchanged.
  const double quantity = quantity_per > 0.0 ? lot.quantity / quantity_per : lot.quantity;
  OperationCategory category;
  ResourceFlowVariant resources;
  // Stays 0 when the operation has no cost table or no period covers the production date.
  float cost = 0.0f;
  {
    auto locked = operation->lock();
    category = locked->category;
    resources = locked->resource_flow;
    if (locked->cost) {
      if (const CostPeriod* period = cost_table::period_in_force(*locked->cost, production_date)) {
        // The setup cost is added in full to each lot, whatever its size: 125 units at 0.5 with a
        // setup of 10 cost 72.5.
        const float variable = cost_table::narrow(quantity) * period->unit_cost;
        cost = variable + period->unit_setup_cost;
      }
    }
  }
  // Only manufacturing goes on to the line costs below; the other categories set their one field
  // and return.
  switch (category) {
    case OperationCategory::Manufacturing:
      row.production_cost = cost;
      break;
    case OperationCategory::Distribution:
      row.shipping_cost = cost;
      return;
    case OperationCategory::Procurement:
      row.sourcing_cost = cost;
      return;
    case OperationCategory::Unspecified:
      row.production_cost = cost;
      return;
  }
  for (const Shared<ResourceFlow>& resource_flow : resources.flows()) {
    double resource_quantity_per = 0.0;
    Shared<Resource> resource;
    {
      auto locked = resource_flow->lock();
      resource_quantity_per = locked->quantity_per;
      resource = locked->resource;
    }
    if (!resource) continue;
    // 125 operation units at 0.2 per unit use 25 of the resource; with 0 or less per unit, the 125
    // units themselves are charged.
    const double used = resource_quantity_per > 0.0 ? quantity * resource_quantity_per : quantity;
    auto locked = resource->lock();
    // Adds up over the resources, so the row's line cost must start at 0; a second call on the
    // same row would count it twice.
    if (locked->cost) row.line_cost += locked->cost->get_cost(consumption_date, used);
  }
}

// Charges inbound quantity at the rate of the production date and outbound quantity at that of the
// consumption date: 100 in at 0.02 and 40 out at 0.05 give 2 + 2 = 4. A date that no period covers
// has rate 0.
void LandedCost::calculate_fixed_operating_cost(Date production_date, Date consumption_date,
                                                LandedCostRow& row, const Shared<SKU>& sku,
                                                float inbound_quantity, float outbound_quantity) {
  Shared<Location> location;
  std::string sku_name;
  {
    auto locked = sku->lock();
    location = locked->location;
    sku_name = locked->name;
  }
  // Without a location the field keeps its value and a warning is logged; a location without costs
  // sets it to 0 silently.
  if (!location) {
    warn("No location found for SKU: " + sku_name);
    return;
  }
  auto locked = location->lock();
  if (!locked->cost) {
    row.fixed_operating_cost = 0.0f;
    return;
  }
  const LocationCostPeriod* produced = cost_table::period_in_force(*locked->cost, production_date);
  const float production_rate = produced ? produced->unit_cost : 0.0f;
  const LocationCostPeriod* consumed = cost_table::period_in_force(*locked->cost, consumption_date);
  const float consumption_rate = consumed ? consumed->unit_cost : 0.0f;
  const float inbound = inbound_quantity * production_rate;
  const float outbound = outbound_quantity * consumption_rate;
  row.fixed_operating_cost = inbound + outbound;
}

namespace landed_cost {

std::vector<LandedCostRow> get_or_calculate_landed_costs(std::string_view scenario_id) {
  if (auto rows = cached_rows(scenario_id)) return std::move(*rows);
  LandedCostsCache& c = cache();
  // Taken before c.lock and held to the end, so callers with uncached ids queue here, even for
  // different scenarios.
  std::lock_guard computing(c.computing);
  // Another caller may have computed this id while we waited.
  if (auto rows = cached_rows(scenario_id)) return std::move(*rows);
  std::vector<LandedCostRow> rows = calculate_landed_costs(scenario_id);
  {
    std::unique_lock writer(c.lock);
    // Stores a copy, because the local rows are still returned below. If the computation throws,
    // this line is not reached and the next caller starts afresh.
    c.rows.insert_or_assign(std::string(scenario_id), rows);
  }
  return rows;
}

}  // namespace landed_cost

}  // namespace supply
