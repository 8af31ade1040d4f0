// The upstream lot walk and the lot table: the exact lines, which source lots are followed,
// how pieces are split off and remaining quantities used up, cycles (also through the SKU the
// walk starts from, and outside "Base"), restoring after show_upstream_lots, and the table.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "lot_test_network.h"
#include "model_test_support.h"
#include "models/scenario.h"
#include "models/sku.h"
#include "models/sku_lots.h"

namespace supply {
namespace {

using lot_test::LotNetwork;
using model_test::day;
using model_test::fatal_text_of;
using model_test::jan;

std::string test_scenario() {
  return model_test::test_scenario("sku_lot_walk_test");
}

std::string id(const MaterialLot& lot) {
  return std::to_string(lot.id);
}

// C is made from A by Make (qp 1); A comes from 10 on hand. Make runs 5 from 02-18 to 02-20
// and a demand plan of 8 on 03-01 takes C: 5 pegged to Make, 3 never produced.
struct MadeFromStock {
  explicit MadeFromStock(const std::string& scenario)
      : net(scenario),
        c(net.sku("C")),
        a(net.sku("A")),
        make(net.operation("Make", c, {{a, 1.0}})) {
    SKU::add_on_hand(a, jan(1), 10);
    net.run(make, day(2024, 2, 18), day(2024, 2, 20), 5);
    net.demand("D", c, 8, day(2024, 3, 1));
    net.peg_all();
  }
  LotNetwork net;
  Shared<SKU> c;
  Shared<SKU> a;
  Shared<Operation> make;
};

TEST(SkuLotWalk, OnHandLotIsOneLine) {
  MadeFromStock net(test_scenario());
  const auto lots = LotNetwork::lots_of(net.a);
  ASSERT_EQ(lots.size(), 2u);
  const auto walked = MaterialLot::upstream_lots(lots[1], "A@L", net.net.scenario());
  EXPECT_EQ(walked.lines, std::vector<std::string>{"└── 🎁 Lot (id:" + id(lots[1]) +
                                                   " p_id:): 5.00 units of A@L Available on: "
                                                   "2024-01-01"});
  EXPECT_TRUE(walked.new_lots.empty());
  EXPECT_TRUE(walked.met.empty());
}

TEST(SkuLotWalk, DemandLotWalksItsSources) {
  MadeFromStock net(test_scenario());
  const auto lots = LotNetwork::lots_of(net.c);
  ASSERT_EQ(lots.size(), 2u);
  const auto walked = MaterialLot::upstream_lots(lots[0], "C@L", net.net.scenario());
  ASSERT_EQ(walked.new_lots.size(), 1u);
  const MaterialLot& piece = walked.new_lots[0];
  EXPECT_EQ(
      walked.lines,
      (std::vector<std::string>{
          "💰 5 units of Demand Satisfied out of 8 planned units on 2024-03-01 by",
          "└── 🎁 Lot (id:" + id(lots[0]) + " p_id:): 5.00 units of C@L Supplied on: 2024-02-20",
          "        via 🔆 Make",
          "    └── 🎁 Lot (id:" + id(piece) + " p_id:" + id(lots[0]) +
              "): 5.00 units of A@L Available on: 2024-01-01",
      }));
  EXPECT_GT(piece.id, lots[0].id);
  EXPECT_EQ(piece.parent_lot->lock()->id, lots[0].id);
  EXPECT_EQ(piece.production_date, jan(1));
  EXPECT_EQ(piece.consumption_date, day(2024, 2, 18));
  EXPECT_EQ(walked.met, std::set<std::string>{"A@L"});

  // The unproduced rest of the demand plan.
  const auto rest = MaterialLot::upstream_lots(lots[1], "C@L", net.net.scenario());
  EXPECT_EQ(rest.lines, (std::vector<std::string>{
                            "💰 3 units of Demand Satisfied out of 8 planned units on 2024-03-01 by",
                            "└── 🎁 Lot (id:" + id(lots[1]) +
                                " p_id:): 3.00 units of C@L No production flow -262143-01-01",
                        }));
}

TEST(SkuLotWalk, PiecesUseUpSourcesUntilReset) {
  // Make runs 10 but the demand takes 4: the source lot of 10 gives a piece of 4 per walk.
  const std::string scenario = test_scenario();
  LotNetwork net(scenario);
  auto c = net.sku("C");
  auto a = net.sku("A");
  auto make = net.operation("Make", c, {{a, 1.0}});
  SKU::add_on_hand(a, jan(1), 10);
  net.run(make, jan(2), jan(3), 10);
  net.demand("D", c, 4, jan(5));
  net.peg_all();
  const MaterialLot demand_lot = LotNetwork::lots_of(c).at(0);
  auto remaining = [&] { return LotNetwork::lots_of(a).at(0).remaining_quantity; };

  auto first = MaterialLot::upstream_lots(demand_lot, "C@L", scenario);
  ASSERT_EQ(first.new_lots.size(), 1u);
  EXPECT_DOUBLE_EQ(first.new_lots[0].quantity, 4);
  EXPECT_DOUBLE_EQ(remaining(), 6);
  auto second = MaterialLot::upstream_lots(demand_lot, "C@L", scenario);
  EXPECT_DOUBLE_EQ(second.new_lots.at(0).quantity, 4);
  EXPECT_DOUBLE_EQ(remaining(), 2);
  auto third = MaterialLot::upstream_lots(demand_lot, "C@L", scenario);
  EXPECT_DOUBLE_EQ(third.new_lots.at(0).quantity, 2);
  EXPECT_DOUBLE_EQ(remaining(), 0);
  EXPECT_TRUE(MaterialLot::upstream_lots(demand_lot, "C@L", scenario).new_lots.empty());
}

TEST(SkuLotWalk, FollowsOnlyWhatTheProducingPlanConsumedInTime) {
  // Two runs of Make; A's lot consumed by the second run is not a source of the first run's
  // lot. A third run, booked by hand to end before it starts, consumed its A after its own
  // production date: that lot is not followed either.
  const std::string scenario = test_scenario();
  LotNetwork net(scenario);
  auto c = net.sku("C");
  auto a = net.sku("A");
  auto make = net.operation("Make", c, {{a, 2.0}});
  SKU::add_on_hand(a, jan(1), 100);
  net.run(make, jan(2), jan(4), 3);    // takes 6 of A on 01-02
  net.run(make, jan(3), jan(10), 5);   // takes 10 of A on 01-03
  net.run(make, jan(20), jan(12), 1);  // takes 2 of A on 01-20, delivers on 01-12
  net.demand("D1", c, 3, jan(5));
  net.demand("D2", c, 6, jan(13));
  net.peg_all();
  const auto lots = LotNetwork::lots_of(c);
  ASSERT_EQ(lots.size(), 3u);
  const auto first = MaterialLot::upstream_lots(lots[0], "C@L", scenario);
  ASSERT_EQ(first.new_lots.size(), 1u);
  EXPECT_DOUBLE_EQ(first.new_lots[0].quantity, 6);
  EXPECT_EQ(first.new_lots[0].consumption_date, jan(2));
  ASSERT_EQ(lots[2].production_date, jan(12));
  EXPECT_TRUE(MaterialLot::upstream_lots(lots[2], "C@L", scenario).new_lots.empty());
}

TEST(SkuLotWalk, PiecesFollowTheirSubWalks) {
  // C <- B <- A, each qp 1: the piece of A is appended before the piece of B it was split for.
  const std::string scenario = test_scenario();
  LotNetwork net(scenario);
  auto c = net.sku("C");
  auto b = net.sku("B");
  auto a = net.sku("A");
  auto make_b = net.operation("MakeB", b, {{a, 1.0}});
  auto make_c = net.operation("MakeC", c, {{b, 1.0}});
  SKU::add_on_hand(a, jan(1), 7);
  net.run(make_b, jan(2), jan(3), 7);
  net.run(make_c, jan(4), jan(5), 7);
  net.demand("D", c, 7, jan(6));
  net.peg_all();
  const MaterialLot start = LotNetwork::lots_of(c).at(0);
  const auto walked = MaterialLot::upstream_lots(start, "C@L", scenario);
  ASSERT_EQ(walked.new_lots.size(), 2u);
  const MaterialLot& piece_a = walked.new_lots[0];
  const MaterialLot& piece_b = walked.new_lots[1];
  EXPECT_EQ(piece_b.parent_lot->lock()->id, start.id);
  EXPECT_EQ(piece_a.parent_lot->lock()->id, piece_b.id);
  EXPECT_EQ(walked.lines.at(5), "        └── 🎁 Lot (id:" + id(piece_a) + " p_id:" + id(piece_b) +
                                    "): 7.00 units of A@L Available on: 2024-01-01");
  EXPECT_EQ(walked.met, (std::set<std::string>{"A@L", "B@L"}));

  // Without lines the walk splits the same pieces.
  SKU::reset_lot_remaining_quantity_for_all_skus();
  for (const auto& sku : {a, b}) {
    auto mapping = sku->lock()->lot_mapping->lock();
    for (auto& lot : mapping->lots) lot.remaining_quantity = lot.original_quantity;
  }
  std::vector<MaterialLot> silent;
  std::set<std::string> path;
  std::set<std::string> met;
  MaterialLot::get_upstream_lots_recursive(start, nullptr, silent, path, met, 0, "C@L", scenario);
  ASSERT_EQ(silent.size(), 2u);
  EXPECT_DOUBLE_EQ(silent[0].quantity, piece_a.quantity);
  EXPECT_EQ(silent[0].consumption_date, piece_a.consumption_date);
  EXPECT_EQ(silent[1].produce_flow, piece_b.produce_flow);
  EXPECT_EQ(met, walked.met);
}

// C is made from A; A from B; B from A again. The walk from C's demand lot stops at the
// second A with the identity cycle line, in "Base" as in any other scenario.
void expect_cycle_lines(const std::string& scenario, const std::string& prefix) {
  LotNetwork net(scenario);
  auto c = net.sku(prefix + "C");
  auto a = net.sku(prefix + "A");
  auto b = net.sku(prefix + "B");
  auto make_b = net.operation(prefix + "MakeB", b, {{a, 1.0}});
  auto make_a = net.operation(prefix + "MakeA", a, {{b, 1.0}});
  auto make_c = net.operation(prefix + "MakeC", c, {{a, 1.0}});
  net.run(make_b, jan(1), jan(2), 5);
  net.run(make_a, jan(3), jan(4), 5);
  net.run(make_c, jan(5), jan(6), 5);
  net.demand(prefix + "D", c, 5, jan(7));
  net.peg_all();
  const MaterialLot start = LotNetwork::lots_of(c).at(0);
  const auto walked = MaterialLot::upstream_lots(start, prefix + "C@L", scenario);
  ASSERT_EQ(walked.new_lots.size(), 2u);
  const std::string a_name = prefix + "A@L";
  EXPECT_EQ(
      walked.lines,
      (std::vector<std::string>{
          "💰 5 units of Demand Satisfied out of 5 planned units on 2024-01-07 by",
          "└── 🎁 Lot (id:" + id(start) + " p_id:): 5.00 units of " + prefix +
              "C@L Supplied on: 2024-01-06",
          "        via 🔆 " + prefix + "MakeC",
          "    └── 🎁 Lot (id:" + id(walked.new_lots[1]) + " p_id:" + id(start) +
              "): 5.00 units of " + a_name + " Supplied on: 2024-01-04",
          "            via 🔆 " + prefix + "MakeA",
          "        └── 🎁 Lot (id:" + id(walked.new_lots[0]) + " p_id:" + id(walked.new_lots[1]) +
              "): 5.00 units of " + prefix + "B@L Supplied on: 2024-01-02",
          "                via 🔆 " + prefix + "MakeB",
          "             └── 🔄 ❌Cycle detected with SKU: " + a_name,
      }));
}

TEST(SkuLotWalk, CycleEndsWithTheIdentityLineInBase) {
  expect_cycle_lines(std::string(kBaseScenario), test_scenario() + ".");
}

TEST(SkuLotWalk, CycleEndsWithTheIdentityLineInAnotherScenario) {
  expect_cycle_lines(test_scenario(), "");
}

TEST(SkuLotWalk, ShowUpstreamLotsEndsOnACycleThroughItsOwnSkuAndRestores) {
  // A from B and B from A: the walks from A's lots come back to A itself.
  const std::string scenario = test_scenario();
  LotNetwork net(scenario);
  auto a = net.sku("A");
  auto b = net.sku("B");
  auto make_b = net.operation("MakeB", b, {{a, 1.0}});
  auto make_a = net.operation("MakeA", a, {{b, 1.0}});
  SKU::add_on_hand(a, jan(1), 4);
  net.run(make_b, jan(2), jan(3), 4);
  net.run(make_a, jan(4), jan(5), 4);
  net.demand("D", a, 4, jan(6));
  net.peg_all();
  const auto walks = SKU::show_upstream_lots(a);
  ASSERT_EQ(walks.size(), LotNetwork::lots_of(a).size());
  // The on-hand lot is one line; the demand lot goes A <- B <- A (the on-hand lot that MakeB
  // consumed) and stops there.
  EXPECT_EQ(walks[0].size(), 1u);
  ASSERT_EQ(walks[1].size(), 6u);
  EXPECT_NE(walks[1][5].find("units of A@L Available on: 2024-01-01"), std::string::npos);
  for (const auto& sku : {a, b}) {
    for (const MaterialLot& lot : LotNetwork::lots_of(sku)) {
      EXPECT_EQ(lot.remaining_quantity, lot.original_quantity);
    }
  }
}

TEST(SkuLotWalk, ShowUpstreamLotsWithoutMappingIsFatal) {
  LotNetwork net(test_scenario());
  auto a = net.sku("A");
  EXPECT_EQ(fatal_text_of([&] { SKU::show_upstream_lots(a); }),
            "No lot mapping found for SKU: A@L");
}

TEST(SkuLotWalk, IndentationPastTheLimitIsFatal) {
  MadeFromStock net(test_scenario());
  const auto lots = LotNetwork::lots_of(net.c);
  std::vector<std::string> lines;
  std::vector<MaterialLot> pieces;
  std::set<std::string> path;
  std::set<std::string> met;
  // With lines or without: the limit holds though no text is formed.
  for (std::vector<std::string>* written :
       {&lines, static_cast<std::vector<std::string>*>(nullptr)}) {
    auto walk = [&](size_t depth) {
      return fatal_text_of([&] {
        MaterialLot::get_upstream_lots_recursive(lots[0], written, pieces, path, met, depth, "C@L",
                                                 net.net.scenario());
      });
    };
    EXPECT_EQ(walk(65536), "Lot line indentation of 65536 exceeds 65535");
    // The via line is checked at its depth + 4.
    EXPECT_EQ(walk(65532), "Lot line indentation of 65536 exceeds 65535");
  }
  EXPECT_TRUE(path.empty());
  EXPECT_DOUBLE_EQ(LotNetwork::lots_of(net.a).at(0).remaining_quantity, 5);
}

TEST(SkuLotTable, RowsTotalsAndNone) {
  if (!model_test::trace_logger()) GTEST_SKIP() << "a stricter logger is installed";
  MadeFromStock net(test_scenario());
  const std::string out = model_test::capture_stdout(
      [&] { SKU::print_local_lots_by_sku_name("A@L", net.net.scenario()); });
  const std::string rule(140, '-');
  const std::string expected =
      "\nLots for the SKU: A@L\n" + rule + "\n" +
      "     Prod Date      Cons Date   Quantity                               Production Flow"
      "                              Consumption Flow\n" +
      rule + "\n" +
      "    2024-01-01     2024-02-18       5.00                             10.00-via-On-Hand"
      "                                 5.00-via-Make\n" +
      "    2024-01-01           None       5.00                             10.00-via-On-Hand"
      "                                          None\n" +
      rule + "\nTotal Quantity: 10.00\nNumber of Lots: 2\n";
  EXPECT_EQ(out, expected);

  const std::string c_rows = model_test::capture_stdout(
      [&] { SKU::print_local_lots_by_sku_name("C@L", net.net.scenario()); });
  EXPECT_NE(c_rows.find("    2024-02-20     2024-03-01       5.00                                "
                        " 5.00-via-Make                        8.00-of-Planned Demand\n"),
            std::string::npos);
  EXPECT_NE(c_rows.find("          None     2024-03-01       3.00                               "
                        "           None                        8.00-of-Planned Demand\n"),
            std::string::npos);
}

TEST(SkuLotTable, EmptyMappingAndMissingSku) {
  if (!model_test::trace_logger()) GTEST_SKIP() << "a stricter logger is installed";
  LotNetwork net(test_scenario());
  auto a = net.sku("A");
  auto b = net.sku("B");
  EXPECT_EQ(model_test::capture_stdout(
                [&] { SKU::print_local_lots_by_sku_name("Nope@L", net.scenario()); }),
            "SKU not found: Nope@L\n");
  EXPECT_EQ(
      model_test::capture_stdout([&] { SKU::print_local_lots_by_sku_name("B@L", net.scenario()); }),
      "No lot mapping found for SKU: B@L\n");
  SKU::create_peggings(a);
  const std::string rule(140, '-');
  const std::string out =
      model_test::capture_stdout([&] { SKU::print_local_lots_by_sku_name("A@L", net.scenario()); });
  EXPECT_EQ(out, "\nLots for the SKU: A@L\n" + rule + "\n" +
                     "     Prod Date      Cons Date   Quantity                               "
                     "Production Flow                              Consumption Flow\n" +
                     rule + "\n" + rule + "\nTotal Quantity: 0.00\nNumber of Lots: 0\n");
}

TEST(SkuLotTable, PlanThatLostItsOperationIsFatal) {
  MadeFromStock net(test_scenario());
  net.make->lock()->operation_plans.front()->lock()->delete_plan();
  auto mapping = net.a->lock()->lot_mapping;
  EXPECT_NE(fatal_text_of([&] { mapping->lock()->print_local_lots("A@L"); }), "");
}

TEST(SkuLotWalk, LotsKeepDroppedPlansAnswering) {
  // The plans leave their operation's list; the lots still walk and print through them.
  MadeFromStock net(test_scenario());
  net.make->lock()->operation_plans.clear();
  const auto walked =
      MaterialLot::upstream_lots(LotNetwork::lots_of(net.c).at(0), "C@L", net.net.scenario());
  ASSERT_EQ(walked.lines.size(), 4u);
  EXPECT_NE(walked.lines[1].find("Supplied on: 2024-02-20"), std::string::npos);
}

}  // namespace
}  // namespace supply
