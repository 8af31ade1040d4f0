// Landed cost: a priced two-level network row by row (SKU-side, operation, line and fixed
// operating costs, pieces and their parents, Demand then Stock rows), the cache, and the rows
// the Part singles out (procurement without a cost table, an empty period table, missing
// mappings and locations).

#include "utilities/landed_cost.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lot_test_network.h"
#include "model_test_support.h"
#include "models/cost_structure.h"
#include "models/location.h"
#include "models/periods.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/sku.h"

namespace supply {
namespace {

using lot_test::LotNetwork;
using model_test::day;
using model_test::jan;

std::string test_scenario() {
  return model_test::test_scenario("landed_cost_test");
}

Date feb1() {
  return day(2024, 2, 1);
}

// Sets the process-wide planning periods for one test and empties them afterwards.
class Periods {
 public:
  explicit Periods(std::vector<periods::PeriodInfo> table) {
    EXPECT_TRUE(periods::replace_all_periods(std::move(table)).ok());
  }
  ~Periods() { (void)periods::replace_all_periods({}); }
};

Periods january_and_february() {
  return Periods({{"P1", jan(1), jan(31)}, {"P2", feb1(), day(2024, 2, 29)}});
}

// RM@Plant (100 on hand) -> Make (manufacturing, RM qp 2, Line qp 0.5) -> FG@Plant -> Move
// (distribution) -> FG@DC, where a demand takes 6 of the 10 moved.
struct PricedNetwork {
  explicit PricedNetwork(const std::string& scenario) : net(scenario) {
    dc = net.sku("FG", "DC");
    plant = net.sku("FG", "Plant");
    rm = net.sku("RM", "Plant");
    make = net.operation("Make", plant, {{rm, 2.0}});
    move = net.operation("Move", dc, {{plant, 1.0}});
    auto line = Resource::from_name_with_scenario("Line", scenario);
    line->lock()->cost.emplace().add_period(jan(1), 2, 3);
    {
      auto op = make->lock();
      op->category = OperationCategory::Manufacturing;
      op->resource_flow = ResourceFlowVariant::make_single(
          make_shared_locked<ResourceFlow>(ResourceFlow{.quantity_per = 0.5, .resource = line}));
      op->cost.emplace().add_period(jan(1), 5, 1.5f);
    }
    {
      auto op = move->lock();
      op->category = OperationCategory::Distribution;
      op->cost.emplace().add_period(jan(1), 1, 0.25f);
    }
    Location::fetch_with_scenario("Plant", scenario)->lock()->cost =
        LocationCostStructure{.periods = {{jan(1), 0.5f}}};
    {
      auto sku = dc->lock();
      sku->cost.emplace();
      sku->cost->add_period(feb1(), 20, 10, 20, 40);
      sku->cost->add_period(jan(1), 12, 1, 2, 4);
    }
    SKU::add_on_hand(rm, jan(1), 100);
    net.run(make, jan(5), jan(7), 10);
    net.run(move, jan(8), jan(10), 10);
    net.demand("D", dc, 6, jan(12));
  }
  LotNetwork net;
  Shared<SKU> dc, plant, rm;
  Shared<Operation> make, move;
};

struct ExpectedRow {
  LandedCostCategory category;
  const char* source_product;
  const char* source_location;
  double lot_quantity;
  Date production_date;
  Date consumption_date;
  std::array<float, 9> costs;  // inbound .. fixed operating, in row order
  float total;
};

// The anchor is the SKU whose lot started the walk: the demand's, or the one holding the stock.
void expect_row(const LandedCostRow& row, const ExpectedRow& expected, Date period_start,
                float driving, const char* anchor_product = "FG",
                const char* anchor_location = "DC") {
  EXPECT_EQ(row.category, expected.category);
  EXPECT_EQ(row.source_product, expected.source_product);
  EXPECT_EQ(row.source_location, expected.source_location);
  EXPECT_EQ(row.product, anchor_product);
  EXPECT_EQ(row.location, anchor_location);
  EXPECT_EQ(row.period_start_date, period_start);
  EXPECT_DOUBLE_EQ(row.lot_quantity, expected.lot_quantity);
  EXPECT_EQ(row.production_date, expected.production_date);
  EXPECT_EQ(row.consumption_date, expected.consumption_date);
  const std::array<float, 9> costs = {
      row.inbound_cost,  row.outbound_cost,   row.production_cost,
      row.shipping_cost, row.sourcing_cost,   row.line_cost,
      row.storage_cost,  row.throughput_cost, row.fixed_operating_cost};
  EXPECT_EQ(costs, expected.costs);
  EXPECT_EQ(row.total_cost, expected.total);
  EXPECT_EQ(row.driving_qty, driving);
}

TEST(LandedCost, PricesEveryLotOfAPlannedNetwork) {
  auto periods = january_and_february();
  PricedNetwork net(test_scenario());
  const auto rows = landed_cost::get_or_calculate_landed_costs(net.net.scenario());
  ASSERT_EQ(rows.size(), 7u);

  // The demand lot, then the pieces of its walk, each after the pieces split off below it.
  const LandedCostRow& demand_lot = rows[0];
  const LandedCostRow& rm_piece = rows[1];
  const LandedCostRow& plant_piece = rows[2];
  const auto demand = LandedCostCategory::Demand;
  expect_row(demand_lot,
             {demand, "FG", "DC", 6, jan(10), jan(12), {6, 12, 0, 2.5f, 0, 0, 7.2f, 24, 0}, 51.7f},
             jan(12), 6);
  expect_row(rm_piece, {demand, "RM", "Plant", 12, jan(1), jan(5), {}, 0}, jan(12), 6);
  expect_row(plant_piece,
             {demand, "FG", "Plant", 6, jan(7), jan(8), {0, 0, 14, 0, 0, 11, 0, 0, 3}, 28}, jan(12),
             6);
  EXPECT_EQ(demand_lot.parent_lot_id, 0u);
  EXPECT_EQ(plant_piece.parent_lot_id, demand_lot.lot_id);
  EXPECT_EQ(rm_piece.parent_lot_id, plant_piece.lot_id);

  // Stock rows, costed up to the last period start: the moved laptops nobody took, walked
  // through what the demand walk left of the sources, and the raw material left on hand.
  std::vector<LandedCostRow> stock(rows.begin() + 3, rows.end());
  for (const auto& row : stock) EXPECT_EQ(row.category, LandedCostCategory::Stock);
  auto find = [&](const char* product, const char* location, double quantity) {
    const auto found = std::find_if(stock.begin(), stock.end(), [&](const LandedCostRow& row) {
      return row.source_product == product && row.source_location == location &&
             row.lot_quantity == quantity;
    });
    EXPECT_NE(found, stock.end()) << product << "@" << location << " " << quantity;
    return found == stock.end() ? LandedCostRow{} : *found;
  };
  const auto stock_kind = LandedCostCategory::Stock;
  const LandedCostRow unsold = find("FG", "DC", 4);
  expect_row(unsold,
             {stock_kind, "FG", "DC", 4, jan(10), feb1(), {4, 0, 0, 2, 0, 0, 24.8f, 8, 0}, 38.8f},
             feb1(), 4);
  const LandedCostRow plant_for_unsold = find("FG", "Plant", 4);
  expect_row(plant_for_unsold,
             {stock_kind, "FG", "Plant", 4, jan(7), jan(8), {0, 0, 11, 0, 0, 8, 0, 0, 2}, 21},
             feb1(), 4);
  const LandedCostRow rm_for_unsold = find("RM", "Plant", 8);
  expect_row(rm_for_unsold, {stock_kind, "RM", "Plant", 8, jan(1), jan(5), {}, 0}, feb1(), 4);
  const LandedCostRow rm_left = find("RM", "Plant", 80);
  expect_row(rm_left, {stock_kind, "RM", "Plant", 80, jan(1), feb1(), {}, 0}, feb1(), 80, "RM",
             "Plant");
  EXPECT_EQ(plant_for_unsold.parent_lot_id, unsold.lot_id);
  EXPECT_EQ(rm_for_unsold.parent_lot_id, plant_for_unsold.lot_id);
  EXPECT_EQ(rm_left.parent_lot_id, 0u);

  for (const auto& row : rows) EXPECT_EQ(row.total_cost, sum_of_costs(row));
}

TEST(LandedCost, IsComputedOncePerScenarioId) {
  auto periods = january_and_february();
  PricedNetwork net(test_scenario());
  const auto first = landed_cost::get_or_calculate_landed_costs(net.net.scenario());
  const auto mapping = net.dc->lock()->lot_mapping;
  // More planning, a new demand and new costs change nothing of what is returned.
  net.net.run(net.move, jan(20), jan(21), 3);
  net.net.demand("D2", net.dc, 3, jan(22));
  net.make->lock()->cost.reset();
  const auto second = landed_cost::get_or_calculate_landed_costs(net.net.scenario());
  EXPECT_EQ(net.dc->lock()->lot_mapping, mapping);  // no pegging again, no new lots
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].lot_id, first[i].lot_id);
    EXPECT_EQ(second[i].total_cost, first[i].total_cost);
  }
}

TEST(LandedCost, UnknownScenarioGivesAndCachesNoRows) {
  const std::string scenario = test_scenario();
  EXPECT_TRUE(landed_cost::get_or_calculate_landed_costs(scenario).empty());
  LotNetwork net(scenario);
  auto a = net.sku("A");
  SKU::add_on_hand(a, jan(1), 5);
  EXPECT_TRUE(landed_cost::get_or_calculate_landed_costs(scenario).empty());
}

TEST(LandedCost, ProcurementWithoutCostTableClearsSourcing) {
  // Bought from a vendor SKU; the buying SKU's period has a sourcing rate, but the procurement
  // operation's own (absent) cost replaces it.
  auto periods = january_and_february();
  LotNetwork net(test_scenario());
  auto bought = net.sku("P", "Store");
  auto vendor = net.sku("P", "Vendor");
  auto buy = net.operation("Buy", bought, {{vendor, 1.0}});
  buy->lock()->category = OperationCategory::Procurement;
  {
    auto sku = bought->lock();
    sku->cost.emplace().add_period(jan(1), 0, 0, 1, 0);
    sku->cost->periods[0].unit_sourcing_cost = 3;
  }
  net.run(buy, jan(2), jan(3), 5);
  net.demand("D", bought, 5, jan(4));
  const auto rows = landed_cost::get_or_calculate_landed_costs(net.scenario());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].source_location, "Store");
  EXPECT_EQ(rows[0].outbound_cost, 5);
  EXPECT_EQ(rows[0].sourcing_cost, 0);
}

TEST(LandedCost, EmptyPeriodTableKeepsTheLargestDate) {
  ASSERT_TRUE(periods::replace_all_periods({}).ok());
  LotNetwork net(test_scenario());
  auto a = net.sku("A");
  SKU::add_on_hand(a, jan(1), 5);
  const auto rows = landed_cost::get_or_calculate_landed_costs(net.scenario());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].category, LandedCostCategory::Stock);
  EXPECT_EQ(rows[0].period_start_date, Date::max());
  EXPECT_EQ(rows[0].consumption_date, Date::max());
  EXPECT_EQ(rows[0].production_cost + rows[0].shipping_cost + rows[0].line_cost, 0);
}

TEST(LandedCost, MissingMappingsAndLocationsAreLoggedAndSkipped) {
  if (!model_test::trace_logger()) GTEST_SKIP() << "a stricter logger is installed";
  const std::string scenario = test_scenario();
  LotNetwork net(scenario);
  // A demand on an SKU of another scenario: its SKU is never pegged here.
  LotNetwork elsewhere(scenario + ".elsewhere");
  auto foreign = elsewhere.sku("F");
  Demand::new_with_scenario("Far", 1, jan(2), 0, foreign, scenario);
  // An SKU without location: its stock row keeps a fixed operating cost of 0.
  auto bare = SKU::new_with_scenario("Bare", scenario);
  SKU::add_on_hand(bare, jan(1), 2);
  std::vector<LandedCostRow> rows;
  const std::string out = model_test::capture_stdout(
      [&] { rows = landed_cost::get_or_calculate_landed_costs(scenario); });
  EXPECT_NE(out.find("No lot mapping found for demand SKU: F@L\n"), std::string::npos);
  EXPECT_NE(out.find("No location found for SKU: Bare\n"), std::string::npos);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].product, "Unknown");
  EXPECT_EQ(rows[0].location, "Unknown");
  EXPECT_EQ(rows[0].fixed_operating_cost, 0);
}

TEST(LandedCost, DemandWithoutLotsIsLogged) {
  if (!model_test::trace_logger()) GTEST_SKIP() << "a stricter logger is installed";
  LotNetwork net(test_scenario());
  auto a = net.sku("A");
  Demand::new_with_scenario("Unplanned", 3, jan(2), 0, a, net.scenario());
  const std::string out = model_test::capture_stdout(
      [&] { (void)landed_cost::get_or_calculate_landed_costs(net.scenario()); });
  EXPECT_NE(out.find("No demand lots found for demand Unplanned\n"), std::string::npos);
}

}  // namespace
}  // namespace supply
