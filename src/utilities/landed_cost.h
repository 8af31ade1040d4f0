#pragma once
// Landed cost: every material lot of a planned scenario priced. From each demand the lots that
// satisfied it are followed upstream through the pegging, and one row is written per lot met,
// with the SKU-side costs, the cost of the operation that produced the lot, the line costs of
// that operation and the fixed operating cost of the lot SKU's location; then the same for
// every lot that nothing consumed (remaining stock). The rows of a scenario id are computed
// once in the life of the process and then served from a cache.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct MaterialLot;
struct SKU;

enum class LandedCostCategory : uint8_t { Demand = 0, Stock = 1 };

std::string_view to_string(LandedCostCategory category);

struct LandedCostRow {
  std::string source_product;   // the lot SKU's product id
  std::string source_location;  // the lot SKU's location id
  std::string product;   // of the anchor SKU (the demand's, or the stock's); "Unknown" if none
  std::string location;  // likewise
  Date period_start_date;
  uint64_t lot_id = 0;
  uint64_t parent_lot_id = 0;  // 0 without a parent lot
  double lot_quantity = 0.0;
  Date production_date;
  Date consumption_date;
  float inbound_cost = 0.0f;
  float outbound_cost = 0.0f;
  float production_cost = 0.0f;
  float shipping_cost = 0.0f;
  float sourcing_cost = 0.0f;
  float line_cost = 0.0f;
  float storage_cost = 0.0f;
  float throughput_cost = 0.0f;
  float fixed_operating_cost = 0.0f;
  float total_cost = 0.0f;
  float driving_qty = 0.0f;  // the quantity of the lot that started the walk
  LandedCostCategory category = LandedCostCategory::Demand;
};

// The nine cost figures added left to right in 32-bit arithmetic.
float sum_of_costs(const LandedCostRow& row);

struct LandedCost {
  // The producing operation's cost (dated by the production date) into the production,
  // shipping or sourcing cost by the operation's category, and for a manufacturing operation
  // its resources' costs (dated by the consumption date) into the line cost. Nothing for a lot
  // from on-hand stock, without a producer, or whose plan has lost its operation.
  static void calculate_op_and_line_costs(const MaterialLot& lot, Date production_date,
                                          Date consumption_date, LandedCostRow& row);

  // inbound quantity x the location rate at the production date + outbound quantity x the
  // rate at the consumption date. 0 when the location has no cost table; an SKU without a
  // location is logged and leaves the row unchanged.
  static void calculate_fixed_operating_cost(Date production_date, Date consumption_date,
                                             LandedCostRow& row, const Shared<SKU>& sku,
                                             float inbound_quantity, float outbound_quantity);
};

namespace landed_cost {

// The rows of the scenario: Demand rows first, then Stock rows. The first call for an id pegs
// every SKU of the scenario again (new lot ids), spreads the lots over the planning periods,
// walks them and caches the rows; every later call returns a copy of the cached rows, whatever
// happened to the scenario since. Computations run one at a time, so two first calls for one
// id compute once and never walk the same lots together.
std::vector<LandedCostRow> get_or_calculate_landed_costs(std::string_view scenario_id);

}  // namespace landed_cost

}  // namespace supply
