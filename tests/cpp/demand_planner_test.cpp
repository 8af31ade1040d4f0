// The demand planner: attempts at growing delays, the 1000-day limit and the maximum lateness,
// the demand plans it records, stochastic quantities, unconstrained planning with its store and
// undo, and a worked two-level network (a finished good made from a component on a bucketed
// line) checked plan by plan, bucket by bucket and line by line of its trace.

#include "planning/demand_planner.h"

#include <limits>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/network_hold.h"
#include "core/number_text.h"
#include "models/demand.h"
#include "models/simultaneous_flow.h"
#include "models/sku_replenshment.h"
#include "planning/specification.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;

// Tests that build several networks append a suffix to this id, so that each network has a
// scenario of its own.
std::string scenario() {
  return test_scenario("demand_planner_test");
}

// The parts of a demand plan that the tests compare, taken from a demand's list or from a SKU's.
// Equality is exact, also on the doubles, so expected quantities must be the very values the
// planner computes.
struct PlanRow {
  double quantity;
  Date date;
  bool root_cause;
  friend bool operator==(const PlanRow&, const PlanRow&) = default;
  // Used when a comparison fails: a row prints as 17@2024-01-10, or as 8@2024-01-10(rc) when its
  // root-cause flag is set.
  friend std::ostream& operator<<(std::ostream& out, const PlanRow& row) {
    return out << row.quantity << "@" << row.date.to_string() << (row.root_cause ? "(rc)" : "");
  }
};

// A template because the demand's list and the SKU's list are both read this way; it needs only
// the three fields named in the loop.
template <class Plans>
std::vector<PlanRow> rows_of(const Plans& plans) {
  std::vector<PlanRow> rows;
  for (const auto& plan : plans) {
    rows.push_back(PlanRow{plan.quantity, plan.date, plan.root_cause});
  }
  return rows;
}
// The temporary returned by lock() lives until the end of the return expression, so the rows are
// copied out before it goes. The name hides planning_test::plans_of, which the tests therefore
// call qualified when they ask for an operation's plans.
std::vector<PlanRow> plans_of(const Shared<Demand>& demand) {
  return rows_of(demand->lock()->demand_plans);
}
std::vector<PlanRow> sku_plans_of(const Shared<SKU>& sku) {
  return rows_of(sku->lock()->demand_plans);
}

// Moves on by one character after a match, so overlapping matches would count separately. The
// pieces searched for here cannot overlap themselves, and the count is then the number of trace
// lines that hold the piece.
size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// A finished good made from a component on a line with weekly buckets of 10:
//   FG@DC (5 in stock) <- Make_FG (2 days, 2 COMP and 1 of Line per FG) <- COMP@DC (100)
struct TwoLevelNetwork {
  explicit TwoLevelNetwork(const std::string& id)
      : scenario(id),
        fg(SKU::new_with_scenario("FG@DC", id)),
        comp(SKU::new_with_scenario("COMP@DC", id)),
        line(Resource::from_name_with_scenario("Line", id)),
        make(Operation::new_with_scenario(
            "Make_FG", 2, 0, 0, MaterialFlowVariant::make_single(produce(1, fg)),
            MaterialFlowVariant::make_single(consume(2, comp)),
            ResourceFlowVariant::make_single(make_load(1, line)), id)) {
    // A bucket lasts until the next one starts: the bucket of Jan 1 still serves a run that starts
    // on Jan 7.
    for (const Date start : {jan(1), jan(8), jan(15)}) line->lock()->set_capacity(start, 10);
    make_top_producer(fg, make);
    add_stock(fg, jan(1), 5);
    add_stock(comp, jan(1), 100);
  }

  // Requests are for Jan 10, so with two days of lead time an on-time run starts on Jan 8, the
  // first day of the second bucket.
  Shared<Demand> demand(const std::string& id, double quantity, uint16_t max_lateness) const {
    return Demand::new_with_scenario(id, quantity, jan(10), max_lateness, fg, scenario);
  }

  // Members are initialized in this order, whatever the initializer list says: make is built from
  // fg, comp and line and has to stay behind them.
  std::string scenario;
  Shared<SKU> fg, comp;
  Shared<Resource> line;
  Shared<Operation> make;
};

// The trace of an attempt of the two-level network that finds no capacity.
std::string attempt_without_capacity(const std::string& id, double quantity, Date date) {
  // The trace writes a demand's own quantity with format_debug, as 8.0, and the quantities of
  // material and capacity with format_number, as 8.
  const std::string q = format_number(quantity);
  const std::string on = date.to_string();
  // The two days are the lead time of Make_FG: the run for a demand on Jan 11 starts on Jan 9.
  const std::string start = date.add_days(-2).to_string();
  return "Delay Planning Demand Id: \"" + id + "\" for Quantity: " + format_debug(quantity) +
         " on Date: " + on + "\n" + "  Material required from: FG@DC : " + q + " on " + on +
         " available: 0\n" + "    Need to  Op:Make_FG Quantity:" + q + " on " + start +
         " q_per:1,minlot:0,increment:0,lt:2\n" +
         "      Capacity required from: Line amount: " + q + " on: " + start + "\n" +
         "      Capacity Promised by Line on " + start + ", is 0\n" +
         "    Promise from Operation: Make_FG is 0\n" + "  Material Promised by FG@DC is 0\n";
}

// The demands are planned in list order against shared stock and capacity, so each one sees what
// the earlier ones left. D3 ends with nothing although 2 units of capacity remain in the bucket of
// Jan 15, because its lateness does not let it wait that long.
TEST(DemandPlannerWorkedExampleTest, OnTimeLateAndUnplannedDemandsOfATwoLevelNetwork) {
  // The trace goes through the logger, so the Info level has to be on before output is captured.
  // Tests that read the trace also give the specification 1 as its second argument, where others
  // give 0.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const TwoLevelNetwork net(scenario());
  const Shared<Demand> d1 = net.demand("D1", 8, 10);
  const Shared<Demand> d2 = net.demand("D2", 25, 10);
  const Shared<Demand> d3 = net.demand("D3", 50, 3);
  DemandPlanner planner;
  Specification spec(2, 1);
  const std::string out = capture_stdout([&] { planner.plan_demand_list({d1, d2, d3}, spec); });

  // COMP falls with each booking: 100 - 6 = 94, 94 - 14 = 80, 80 - 20 = 60. Once D2 has taken 7
  // and then 10 units of the line, the request for the last 8 is promised 0, which ends the
  // attempt at 17.
  std::string expected =
      // D1: 5 from stock, 3 made in the bucket of Jan 8.
      "JIT Planning  Demand Id: \"D1\" for Quantity: 8.0 on Date: 2024-01-10\n"
      "  Material required from: FG@DC : 8 on 2024-01-10 available: 5\n"
      "    Need to  Op:Make_FG Quantity:3 on 2024-01-08 q_per:1,minlot:0,increment:0,lt:2\n"
      "      Capacity required from: Line amount: 3 on: 2024-01-08\n"
      "      Capacity Promised by Line on 2024-01-08, is 3\n"
      "      Material required from: COMP@DC : 6 on 2024-01-08 available: 100\n"
      "      Material Promised by COMP@DC is 6\n"
      "    Promise from Operation: Make_FG is 3\n"
      "  Material Promised by FG@DC is 8\n"
      "Planned Demand for: 8\n"
      // D2: the rest of the Jan 8 bucket, then the Jan 1 bucket on its last day; the 8 still
      // open wait for the bucket of Jan 15.
      "JIT Planning  Demand Id: \"D2\" for Quantity: 25.0 on Date: 2024-01-10\n"
      "  Material required from: FG@DC : 25 on 2024-01-10 available: 0\n"
      "    Need to  Op:Make_FG Quantity:25 on 2024-01-08 q_per:1,minlot:0,increment:0,lt:2\n"
      "      Capacity required from: Line amount: 25 on: 2024-01-08\n"
      "      Capacity Promised by Line on 2024-01-08, is 7\n"
      "      Material required from: COMP@DC : 14 on 2024-01-08 available: 94\n"
      "      Material Promised by COMP@DC is 14\n"
      "      Capacity required from: Line amount: 18 on: 2024-01-08\n"
      "      Capacity Promised by Line on 2024-01-07, is 10\n"
      "      Material required from: COMP@DC : 20 on 2024-01-07 available: 80\n"
      "      Material Promised by COMP@DC is 20\n"
      "      Capacity required from: Line amount: 8 on: 2024-01-07\n"
      "      Capacity Promised by Line on 2024-01-07, is 0\n"
      "    Promise from Operation: Make_FG is 17\n"
      "  Material Promised by FG@DC is 17\n";
  // Demand dates Jan 11 to 16 mean starts on Jan 9 to 14, within the bucket that D1 and D2 have
  // emptied. Jan 17 is the first date whose start, Jan 15, falls in the next bucket.
  for (unsigned d = 11; d <= 16; ++d) expected += attempt_without_capacity("D2", 8, jan(d));
  expected +=
      "Delay Planning Demand Id: \"D2\" for Quantity: 8.0 on Date: 2024-01-17\n"
      "  Material required from: FG@DC : 8 on 2024-01-17 available: 0\n"
      "    Need to  Op:Make_FG Quantity:8 on 2024-01-15 q_per:1,minlot:0,increment:0,lt:2\n"
      "      Capacity required from: Line amount: 8 on: 2024-01-15\n"
      "      Capacity Promised by Line on 2024-01-15, is 8\n"
      "      Material required from: COMP@DC : 16 on 2024-01-15 available: 60\n"
      "      Material Promised by COMP@DC is 16\n"
      "    Promise from Operation: Make_FG is 8\n"
      "  Material Promised by FG@DC is 8\n"
      "Planned Demand for: 25\n"
      // D3: no capacity within its lateness of 3 days.
      "JIT Planning  Demand Id: \"D3\" for Quantity: 50.0 on Date: 2024-01-10\n"
      "  Material required from: FG@DC : 50 on 2024-01-10 available: 0\n"
      "    Need to  Op:Make_FG Quantity:50 on 2024-01-08 q_per:1,minlot:0,increment:0,lt:2\n"
      "      Capacity required from: Line amount: 50 on: 2024-01-08\n"
      "      Capacity Promised by Line on 2024-01-08, is 0\n"
      "    Promise from Operation: Make_FG is 0\n"
      "  Material Promised by FG@DC is 0\n";
  // A lateness of 3 allows Jan 11, 12 and 13. The attempts stop there, and the demand still gets
  // its closing line.
  for (unsigned d = 11; d <= 13; ++d) expected += attempt_without_capacity("D3", 50, jan(d));
  expected += "Planned Demand for: 0\n";
  EXPECT_EQ(out, expected);

  EXPECT_EQ(plans_of(d1), (std::vector<PlanRow>{{8, jan(10), false}}));
  // The two runs of the first attempt reach the demand as one promise of 17, and the late 8 form a
  // plan of their own.
  EXPECT_EQ(plans_of(d2), (std::vector<PlanRow>{{17, jan(10), false}, {8, jan(17), false}}));
  // A demand that got nothing on its request date still gets a plan of 0 there. That row stays
  // with the demand and is absent from the SKU's list.
  EXPECT_EQ(plans_of(d3), (std::vector<PlanRow>{{0, jan(10), false}}));
  EXPECT_EQ(sku_plans_of(net.fg),
            (std::vector<PlanRow>{{8, jan(10), false}, {17, jan(10), false}, {8, jan(17), false}}));
  // The index counts from 0 and stays at the last demand of the list.
  EXPECT_EQ(spec.current_demand_index, 2);

  // D2's run on Jan 8 was merged into D1's plan of the same start.
  EXPECT_EQ(planning_test::plans_of(net.make), (std::vector<PlanView>{{.start = jan(8),
                                                                       .end = jan(10),
                                                                       .quantity = 10,
                                                                       .in_flows = {{jan(8), 20}},
                                                                       .out_flows = {{jan(10), 10}},
                                                                       .loads = {{jan(8), 10}}},
                                                                      {.start = jan(7),
                                                                       .end = jan(9),
                                                                       .quantity = 10,
                                                                       .in_flows = {{jan(7), 20}},
                                                                       .out_flows = {{jan(9), 10}},
                                                                       .loads = {{jan(7), 10}}},
                                                                      {.start = jan(15),
                                                                       .end = jan(17),
                                                                       .quantity = 8,
                                                                       .in_flows = {{jan(15), 16}},
                                                                       .out_flows = {{jan(17), 8}},
                                                                       .loads = {{jan(15), 8}}}}));
  EXPECT_EQ(buckets_of(net.line), (std::map<Date, double>{{jan(1), 0}, {jan(8), 0}, {jan(15), 2}}));
  // Entries are changes per day, not levels. On Jan 10, 3 + 7 made less 8 + 17 promised gives -15,
  // which brings the level to 5 + 10 - 15 = 0. On Jan 17 the 8 made and the 8 promised cancel out,
  // yet the entry stays.
  EXPECT_EQ(profile_of(net.fg),
            (std::map<Date, double>{{jan(1), 5}, {jan(9), 10}, {jan(10), -15}, {jan(17), 0}}));
  // Jan 8 carries the 6 taken for D1 and the 14 taken for D2 in one entry.
  EXPECT_EQ(profile_of(net.comp),
            (std::map<Date, double>{{jan(1), 100}, {jan(7), -20}, {jan(8), -20}, {jan(15), -16}}));
  // Every promise is covered: nothing runs short.
  EXPECT_FALSE(net.fg->lock()->inventory_profile.next_shortage_date(jan(1)).has_value());
  EXPECT_FALSE(net.comp->lock()->inventory_profile.next_shortage_date(jan(1)).has_value());
  // A constrained run keeps no proposals for a later undo, and the indent added on the way
  // upstream has been taken back.
  EXPECT_TRUE(planner.demand_proposals.empty());
  EXPECT_EQ(spec.indent_prefix, "");
}

TEST(DemandPlannerWorkedExampleTest, UnconstrainedPlansAreKeptAndUndoneExactly) {
  const TwoLevelNetwork net(scenario());
  const Shared<Demand> d1 = net.demand("D1", 8, 10);
  const Shared<Demand> d2 = net.demand("D2", 25, 10);
  const Shared<Demand> d3 = net.demand("D3", 50, 3);
  DemandPlanner planner;
  Specification spec(2, 0);
  spec.unconstrained = true;
  planner.plan_demand_list({d1, d2, d3}, spec);

  // Every demand is promised in full on its request date; capacity and stock go negative.
  EXPECT_EQ(plans_of(d1), (std::vector<PlanRow>{{8, jan(10), true}}));
  // The last field is true for plans made without constraints, where a constrained run leaves it
  // false.
  EXPECT_EQ(plans_of(d2), (std::vector<PlanRow>{{25, jan(10), true}}));
  EXPECT_EQ(plans_of(d3), (std::vector<PlanRow>{{50, jan(10), true}}));
  // The demands ask for 8 + 25 + 50 = 83 and stock covers 5, so 78 are made, merged into one plan.
  // It takes 2 * 78 = 156 COMP where only 100 exist, and leaves 10 - 78 = -68 in the bucket of Jan
  // 8.
  EXPECT_EQ(planning_test::plans_of(net.make), (std::vector<PlanView>{{.start = jan(8),
                                                                       .end = jan(10),
                                                                       .quantity = 78,
                                                                       .in_flows = {{jan(8), 156}},
                                                                       .out_flows = {{jan(10), 78}},
                                                                       .loads = {{jan(8), 78}}}}));
  EXPECT_EQ(buckets_of(net.line),
            (std::map<Date, double>{{jan(1), 10}, {jan(8), -68}, {jan(15), 10}}));
  EXPECT_EQ(profile_of(net.comp), (std::map<Date, double>{{jan(1), 100}, {jan(8), -156}}));
  ASSERT_EQ(planner.demand_proposals.size(), 3u);
  EXPECT_NE(planner.demand_proposals.find(net.scenario, "D2"), nullptr);

  // Works from the attempts kept in demand_proposals and empties that store, so each kept attempt
  // is given back once.
  planner.unplan_unconstrained_plans();
  EXPECT_TRUE(planner.demand_proposals.empty());
  EXPECT_TRUE(net.make->lock()->operation_plans.empty());
  EXPECT_EQ(buckets_of(net.line),
            (std::map<Date, double>{{jan(1), 10}, {jan(8), 10}, {jan(15), 10}}));
  EXPECT_EQ(available_stock(net.fg, jan(1)), 5);
  // The total at the end of the month adds up the later changes too, so a booking left behind on
  // Jan 8 or Jan 10 shows here.
  EXPECT_EQ(net.fg->lock()->inventory_profile.running_total(jan(31)), 5);
  EXPECT_EQ(available_stock(net.comp, jan(1)), 100);
  EXPECT_EQ(net.comp->lock()->inventory_profile.running_total(jan(31)), 100);
  EXPECT_TRUE(plans_of(d1).empty());
  EXPECT_TRUE(plans_of(d2).empty());
  EXPECT_TRUE(plans_of(d3).empty());
  // The SKU's own list keeps the plans.
  EXPECT_EQ(sku_plans_of(net.fg).size(), 3u);
}

TEST(DemandPlannerWorkedExampleTest, AKeptAttemptHoldsWhatItNamesUntilItIsUndone) {
  const TwoLevelNetwork net(scenario());
  // A producer outside the scenario's table replaces Make_FG: once the SKU forgets it, only
  // the kept attempt holds it, its flows and its load.
  Shared<Operation> own = Operation::make_unregistered(
      "Own_FG", 2, 0, 0, MaterialFlowVariant::make_single(produce(1, net.fg)),
      MaterialFlowVariant::make_single(consume(2, net.comp)),
      ResourceFlowVariant::make_single(make_load(1, net.line)), net.scenario);
  make_top_producer(net.fg, own);
  const Shared<Demand> d1 = net.demand("D1", 8, 10);
  DemandPlanner planner;
  Specification spec(2, 0);
  spec.unconstrained = true;
  planner.plan_demand_list({d1}, spec);
  ASSERT_EQ(planning_test::plans_of(own).size(), 1u);
  // Stock covers 5 of the 8, so 3 are made and take 6 COMP.
  EXPECT_EQ(profile_of(net.comp), (std::map<Date, double>{{jan(1), 100}, {jan(8), -6}}));

  // A weak pointer watches the operation without keeping it alive. The SKU's reference and the
  // local one must both go before the check, or one of them could be what holds the operation.
  const std::weak_ptr<Locked<Operation>> held = own;
  net.fg->lock()->top_producing_operation = OperationVariant();
  own.reset();
  EXPECT_FALSE(held.expired());

  // The undo reaches the operation through the kept attempt, so the capacity it used goes back.
  // Dropping the attempt then releases the last reference, which is why the pointer expires only
  // now.
  planner.unplan_unconstrained_plans();
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(buckets_of(net.line),
            (std::map<Date, double>{{jan(1), 10}, {jan(8), 10}, {jan(15), 10}}));
  EXPECT_EQ(net.fg->lock()->inventory_profile.running_total(jan(31)), 5);
  EXPECT_EQ(net.comp->lock()->inventory_profile.running_total(jan(31)), 100);
  EXPECT_TRUE(plans_of(d1).empty());
}

TEST(DemandPlannerWorkedExampleTest, UndoShrinksAPlanThatAnEarlierDemandKeeps) {
  const TwoLevelNetwork net(scenario());
  const Shared<Demand> d1 = net.demand("D1", 8, 0);
  const Shared<Demand> d2 = net.demand("D2", 7, 0);
  // Two planners, each with a store of its own: the second one keeps only D2, so its undo has no
  // entry for what was planned for D1.
  DemandPlanner constrained;
  Specification normal(2, 0);
  constrained.plan_demand_list({d1}, normal);
  DemandPlanner unconstrained;
  Specification spec(2, 0);
  spec.unconstrained = true;
  unconstrained.plan_demand_list({d2}, spec);
  // D1 took the 5 in stock and had 3 made. D2 finds no stock left and has 7 made on the same
  // start, so the shared plan holds 3 + 7 = 10. The at() call throws if there is no plan.
  EXPECT_EQ(planning_test::plans_of(net.make).at(0).quantity, 10);

  unconstrained.unplan_unconstrained_plans();
  // The shared plan shrinks by D2's 7 and is not removed, and its flows and load shrink with it to
  // what 3 units need.
  EXPECT_EQ(planning_test::plans_of(net.make), (std::vector<PlanView>{{.start = jan(8),
                                                                       .end = jan(10),
                                                                       .quantity = 3,
                                                                       .in_flows = {{jan(8), 6}},
                                                                       .out_flows = {{jan(10), 3}},
                                                                       .loads = {{jan(8), 3}}}}));
  EXPECT_EQ(buckets_of(net.line),
            (std::map<Date, double>{{jan(1), 10}, {jan(8), 7}, {jan(15), 10}}));
  EXPECT_EQ(plans_of(d1), (std::vector<PlanRow>{{8, jan(10), false}}));
  EXPECT_TRUE(plans_of(d2).empty());
}

// One SKU without producer; stock arrives when a test says so.
struct StockOnly {
  // With no producer to turn to, an attempt asks the SKU once and ends, so the trace lines that
  // ask for S@L count the attempts.
  explicit StockOnly(const std::string& id)
      : scenario(id), sku(SKU::new_with_scenario("S@L", id)) {}
  Shared<Demand> demand(const std::string& id, double quantity, uint16_t max_lateness) const {
    return Demand::new_with_scenario(id, quantity, jan(10), max_lateness, sku, scenario);
  }
  std::string scenario;
  Shared<SKU> sku;
};

TEST(DemandPlannerTest, AttemptsFollowTheDelayStepsUntilMetLateOrOutOfDays) {
  struct Case {
    const char* name;
    int supply_after_days;  // -1: no supply ever
    uint16_t max_lateness;
    bool succeeds;
    size_t attempts;
    std::vector<PlanRow> plans;
  };
  const Date request = jan(10);
  // After the on-time attempt, delays run day by day from 1 to 30 and then by 8: 38, 46 and on.
  // Delay 38 is attempt 1 + 30 + 1 = 32, and 30 + 8 * 121 = 998 is attempt 152. The next, 1006, is
  // past 1000 days and ends planning with an error. A lateness below the next delay ends it sooner
  // and counts as success even with nothing planned: 997 stops after delay 990, attempt 151, while
  // 998 still tries delay 998 and then runs out of days.
  const Case cases[] = {
      {"in stock", 0, 0, true, 1, {{100, request, false}}},
      {"nothing within lateness 0", -1, 0, true, 1, {{0, request, false}}},
      {"supply after 35 days, lateness 40",
       35,
       40,
       true,
       32,
       {{0, request, false}, {100, request.add_days(38), false}}},
      {"supply after 35 days, lateness 37", 35, 37, true, 31, {{0, request, false}}},
      {"never supplied, lateness 5000", -1, 5000, false, 152, {{0, request, false}}},
      {"never supplied, lateness 997", -1, 997, true, 151, {{0, request, false}}},
      {"never supplied, lateness 998", -1, 998, false, 152, {{0, request, false}}},
      {"never supplied, lateness 1000", -1, 1000, false, 152, {{0, request, false}}},
      {"met on the last possible day",
       998,
       5000,
       true,
       152,
       {{0, request, false}, {100, request.add_days(998), false}}},
  };
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StockOnly net(scenario() + "." + c.name);
    // Supply is counted from the request date: 0 puts it on that very day, and -1 leaves the SKU
    // empty for good.
    if (c.supply_after_days >= 0) add_stock(net.sku, request.add_days(c.supply_after_days), 100);
    const Shared<Demand> demand = net.demand("D", 100, c.max_lateness);
    DemandPlanner planner;
    Specification spec(2, 1);
    Result<void> result;
    // The result is assigned inside the lambda because capture_stdout hands back the printed text.
    const std::string out = capture_stdout([&] { result = planner.plan(demand, spec); });
    EXPECT_EQ(result.ok(), c.succeeds);
    if (!c.succeeds) {
      EXPECT_EQ(result.error(), "Demand \"D\" has not been planned after 1000 days. Skipping");
      // Running out of days skips the closing line, but the plan of 0 on the request date is still
      // recorded, as the rows of those cases show.
      EXPECT_EQ(count_of(out, "Planned Demand for:"), 0u);
    } else {
      EXPECT_EQ(count_of(out, "Planned Demand for:"), 1u);
    }
    EXPECT_EQ(count_of(out, "Material required from: S@L"), c.attempts);
    // The first attempt is announced as JIT Planning, so there is one delay line fewer than there
    // are attempts.
    EXPECT_EQ(count_of(out, "Delay Planning"), c.attempts - 1);
    EXPECT_EQ(plans_of(demand), c.plans);
    // Only plans above the tolerance reach the SKU.
    std::vector<PlanRow> positive;
    for (const PlanRow& row : c.plans) {
      if (row.quantity > 0) positive.push_back(row);
    }
    EXPECT_EQ(sku_plans_of(net.sku), positive);
  }
}

TEST(DemandPlannerTest, DelaysGrowByOneDayThenByEight) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const StockOnly net(scenario());
  // The stock arrives 35 days after the request, on Feb 14. No attempt falls on days 31 to 37, so
  // it is first found after 38 days, on Feb 17, which a lateness of 40 still allows.
  add_stock(net.sku, jan(10).add_days(35), 100);
  const Shared<Demand> demand = net.demand("D", 100, 40);
  DemandPlanner planner;
  Specification spec(2, 1);
  const std::string out = capture_stdout([&] { (void)planner.plan(demand, spec); });
  std::string expected =
      "JIT Planning  Demand Id: \"D\" for Quantity: 100.0 on Date: 2024-01-10\n"
      "  Material required from: S@L : 100 on 2024-01-10 available: 0\n"
      "  Material Promised by S@L is 0\n";
  std::vector<int> delays;
  for (int d = 1; d <= 30; ++d) delays.push_back(d);
  delays.push_back(38);
  for (const int delay : delays) {
    const std::string on = jan(10).add_days(delay).to_string();
    expected += "Delay Planning Demand Id: \"D\" for Quantity: 100.0 on Date: " + on + "\n";
    expected += "  Material required from: S@L : 100 on " + on +
                " available: " + (delay == 38 ? "100" : "0") + "\n";
    expected += "  Material Promised by S@L is " + std::string(delay == 38 ? "100" : "0") + "\n";
  }
  expected += "Planned Demand for: 100\n";
  EXPECT_EQ(out, expected);
}

TEST(DemandPlannerTest, ADemandAlreadyPlannedInFullMakesNoAttempt) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const StockOnly net(scenario());
  add_stock(net.sku, jan(1), 500);
  const Shared<Demand> demand = net.demand("D", 100, 5);
  (void)Demand::add_demand_plan(demand, 60, jan(10), false);
  (void)Demand::add_demand_plan(demand, 40, jan(11), false);
  DemandPlanner planner;
  Specification spec(2, 1);
  Result<void> result;
  // The open remainder, 100 - 60 - 40 = 0, is announced, but the SKU is not asked for anything.
  // The two plans were added to the demand directly and took no stock, so all 500 must still be
  // there.
  EXPECT_EQ(capture_stdout([&] { result = planner.plan(demand, spec); }),
            "JIT Planning  Demand Id: \"D\" for Quantity: 0.0 on Date: 2024-01-10\n"
            "Planned Demand for: 100\n");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(available_stock(net.sku, jan(1)), 500);
  EXPECT_EQ(plans_of(demand).size(), 2u);
}

TEST(DemandPlannerTest, PlanningAgainAsksOnlyForTheOpenRemainder) {
  const StockOnly net(scenario());
  add_stock(net.sku, jan(1), 30);
  const Shared<Demand> demand = net.demand("D", 100, 0);
  DemandPlanner planner;
  Specification spec(2, 0);
  ASSERT_TRUE(planner.plan(demand, spec).ok());
  add_stock(net.sku, jan(2), 50);
  // This call asks for 100 - 30 = 70 and gets the 50 just added; the one after it asks for the
  // last 20 and gets nothing.
  ASSERT_TRUE(planner.plan(demand, spec).ok());
  ASSERT_TRUE(planner.plan(demand, spec).ok());  // nothing more: no plan of 0 either
  EXPECT_EQ(plans_of(demand), (std::vector<PlanRow>{{30, jan(10), false}, {50, jan(10), false}}));
  EXPECT_EQ(available_stock(net.sku, jan(1)), 0);
}

TEST(DemandPlannerTest, AStochasticQuantityCountsFromTheSecondAttempt) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const StockOnly net(scenario());
  add_stock(net.sku, jan(1), 500);
  const Shared<Demand> demand = net.demand("D", 100, 1);
  {
    // The guard ends with this block, so the demand is no longer locked when planning starts.
    auto locked = demand->lock();
    // A deviation of 0 makes the draw equal to the mean, which takes the chance out of the test.
    // The 119.6 ends up as a quantity of 120.
    locked->distribution = DemandDistribution{
        .quantity = StochasticProperty{.distribution = Normal{.mean = 119.6, .std_dev = 0}}};
    locked->distribution_enabled = true;
  }
  DemandPlanner planner;
  Specification spec(2, 1);
  // The first attempt still asks for the 100 given at creation. Measured against the drawn 120, 20
  // are then open, and the lateness of 1 leaves room for the second attempt that covers them.
  EXPECT_EQ(capture_stdout([&] { ASSERT_TRUE(planner.plan(demand, spec).ok()); }),
            "JIT Planning Stochastic Demand Id: \"D\" for Quantity: 100.0 on Date: 2024-01-10\n"
            "  Material required from: S@L : 100 on 2024-01-10 available: 500\n"
            "  Material Promised by S@L is 100\n"
            "Delay Planning Demand Id: \"D\" for Quantity: 20.0 on Date: 2024-01-11\n"
            "  Material required from: S@L : 20 on 2024-01-11 available: 400\n"
            "  Material Promised by S@L is 20\n"
            "Planned Demand for: 120\n");
  // The drawn quantity replaces the demand's own, so the demand now counts as planned in full at
  // 120 rather than over-planned at 100.
  EXPECT_EQ(demand->lock()->quantity, 120);
  EXPECT_EQ(plans_of(demand), (std::vector<PlanRow>{{100, jan(10), false}, {20, jan(11), false}}));
}

TEST(DemandPlannerTest, AFailedDrawKeepsTheQuantityAndIsLoggedAsAWarning) {
  ASSERT_TRUE(test_logger::use(log::Level::Warn));
  const StockOnly net(scenario());
  add_stock(net.sku, jan(1), 500);
  const Shared<Demand> demand = net.demand("D", 100, 0);
  {
    auto locked = demand->lock();
    // A negative deviation makes the draw itself fail, while the demand and its supply are in
    // order.
    locked->distribution = DemandDistribution{
        .quantity = StochasticProperty{.distribution = Normal{.mean = 10, .std_dev = -1}}};
    locked->distribution_enabled = true;
  }
  DemandPlanner planner;
  Specification spec(2, 1);
  // The Warn level keeps the trace out although the specification asks for it, so the warning is
  // the sole output. A failed draw does not fail the demand, which is planned with its 100.
  EXPECT_EQ(capture_stdout([&] { ASSERT_TRUE(planner.plan(demand, spec).ok()); }),
            "Standard deviation must be non-negative\n");
  EXPECT_EQ(demand->lock()->quantity, 100);
  EXPECT_EQ(plans_of(demand), (std::vector<PlanRow>{{100, jan(10), false}}));
}

TEST(DemandPlannerTest, ADemandWithoutSkuNameFailsAndPlansNothing) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  const std::string id = scenario();
  // A SKU built with no arguments has no name, and the planner treats the demand as one without a
  // SKU.
  const Shared<SKU> nameless = make_shared_locked<SKU>();
  const Shared<Demand> demand =
      Demand::new_with_scenario("say \"hi\"\\", 10, jan(10), 5, nameless, id);
  DemandPlanner planner;
  Specification spec(2, 1);
  Result<void> result;
  // The opening line is written before the missing SKU is reported, and no other line follows. The
  // id holds quotes and a backslash to show that both come out escaped, here and in the error
  // text.
  EXPECT_EQ(capture_stdout([&] { result = planner.plan(demand, spec); }),
            "JIT Planning  Demand Id: \"say \\\"hi\\\"\\\\\" for Quantity: 10.0 on Date: "
            "2024-01-10\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Demand \"say \\\"hi\\\"\\\\\" does not have an associated SKU");
  // A demand refused for its missing SKU gets no plan of 0, unlike one that was asked for and
  // found no supply.
  EXPECT_TRUE(plans_of(demand).empty());
}

// A run's stepped hold is moved on to each demand's network for it, and the demand is planned
// as on its own.
TEST(DemandPlannerTest, ARunsSteppedHoldHoldsEachDemandsNetworkWhileItIsPlanned) {
  const TwoLevelNetwork first(scenario() + ".stepped_a");
  const TwoLevelNetwork second(scenario() + ".stepped_b");
  const Shared<Demand> a = first.demand("A", 8, 10);
  const Shared<Demand> b = second.demand("B", 8, 10);
  // A hold is looked up for the calling thread, so the checks on it have to run inside this
  // lambda. A failed ASSERT leaves only the lambda, and join() is still reached.
  std::thread([&] {
    DemandPlanner planner;
    Specification spec(2, 0);
    // The hold is created with a mode and a count but names no network; planning a demand points
    // it at the network of that demand.
    SteppedHold held(HoldMode::Exclusive, DemandPlanner::kDemandsPerHold);
    ASSERT_TRUE(planner.plan(a, spec, held).ok());
    EXPECT_TRUE(NetworkHold::held_by_this_thread(a->home()));
    ASSERT_TRUE(planner.plan(b, spec, held).ok());
    EXPECT_TRUE(NetworkHold::held_by_this_thread(b->home()));
    // Taking the second network gives up the first, so a demand in another network does not add to
    // what this thread keeps locked.
    EXPECT_FALSE(NetworkHold::held_by_this_thread(a->home()));
    EXPECT_EQ(plans_of(b), (std::vector<PlanRow>{{8, jan(10), false}}));
  }).join();
  // Read once more after the join, when the hold has gone with the thread's locals, to show that
  // both results outlast it.
  EXPECT_EQ(plans_of(a), (std::vector<PlanRow>{{8, jan(10), false}}));
  EXPECT_EQ(plans_of(b), (std::vector<PlanRow>{{8, jan(10), false}}));
}

TEST(DemandPlannerTest, ListPlanningSetsTheIndexAndLogsDroppedFailuresAsWarnings) {
  ASSERT_TRUE(test_logger::use(log::Level::Warn));
  const StockOnly net(scenario());
  add_stock(net.sku, jan(1), 10);
  const Shared<Demand> nameless =
      Demand::new_with_scenario("N", 10, jan(10), 0, make_shared_locked<SKU>(), net.scenario);
  const Shared<Demand> good = net.demand("G", 10, 0);
  DemandPlanner planner;
  Specification spec(2, 0);
  // The list goes on after a demand that fails: its error is logged instead of returned, and the
  // index of 1 shows that the second demand was reached.
  EXPECT_EQ(capture_stdout([&] {
              planner.plan_demand_list({nameless, good}, spec);
            }),
            "Demand \"N\" does not have an associated SKU\n");
  EXPECT_EQ(spec.current_demand_index, 1);
  EXPECT_EQ(plans_of(good), (std::vector<PlanRow>{{10, jan(10), false}}));
}

TEST(DemandPlannerTest, IterPlansTheDemandsRequestedWithinTheDaysInListOrder) {
  const StockOnly net(scenario());
  add_stock(net.sku, jan(1), 100);
  const auto on = [&](const std::string& id, Date date) {
    return Demand::new_with_scenario(id, 10, date, 0, net.sku, net.scenario);
  };
  const Shared<Demand> before = on("before", jan(4));
  const Shared<Demand> first = on("first", jan(5));
  const Shared<Demand> middle = on("middle", jan(7));
  const Shared<Demand> last = on("last", jan(9));
  const Shared<Demand> after = on("after", jan(10));
  DemandPlanner planner;
  Specification spec(2, 0);
  // The window includes both of its ends, Jan 5 and Jan 9. The demand named after stands second in
  // the list, so picking cannot stop at the first date past the window.
  planner.plan_demand_iter({before, after, first, middle, last}, jan(5), jan(9), spec);
  // The index counts the demands picked, not their places in the list: last stands at place 4 and
  // is the third one planned, index 2.
  EXPECT_EQ(spec.current_demand_index, 2);
  EXPECT_TRUE(plans_of(before).empty());
  EXPECT_TRUE(plans_of(after).empty());
  for (const auto& demand : {first, middle, last}) EXPECT_EQ(plans_of(demand).size(), 1u);
  EXPECT_EQ(available_stock(net.sku, jan(1)), 70);
}

TEST(DemandPlannerTest, NonFiniteQuantitiesAreNeverPlanned) {
  // Ordered comparisons with NaN are false, and an infinite quantity leaves an infinite remainder
  // whatever is promised, so the two values stress a test for an open quantity in different ways.
  for (const double quantity :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const StockOnly net(scenario() + "." + std::to_string(quantity));
    add_stock(net.sku, jan(1), 10);
    const Shared<Demand> demand = net.demand("D", quantity, 1000);
    DemandPlanner planner;
    Specification spec(2, 0);
    // Without constraints a promise is not cut to the stock at hand, so a quantity let through
    // here would be booked as it is.
    spec.unconstrained = true;
    // The planner reports success, records no plan of 0 and keeps nothing to undo.
    EXPECT_TRUE(planner.plan(demand, spec).ok());
    EXPECT_TRUE(plans_of(demand).empty());
    EXPECT_EQ(available_stock(net.sku, jan(1)), 10);
    EXPECT_TRUE(planner.demand_proposals.empty());
  }
}

// ---- a fatal error while a demand is planned ----

void expect_same_network(const NetworkPrint& after, const NetworkPrint& before) {
  // Compared part by part, so that a failure tells which part of the network was not put back.
  EXPECT_EQ(after.profiles, before.profiles);
  EXPECT_EQ(after.sku_demand_plans, before.sku_demand_plans);
  EXPECT_EQ(after.operation_plans, before.operation_plans);
  EXPECT_EQ(after.buckets, before.buckets);
  EXPECT_EQ(after.demands, before.demands);
}

// Near the last representable day: FG@DC has 3 in stock, Make (no lead time) turns one COMP@DC
// (2 in stock) into one FG@DC on Line (100 a day from 9999-01-01; capacity is used up to
// 9999-12-30 at the latest). A demand on the last day that is still open after its first
// attempt needs a next day, which does not exist.
struct EndOfTimeNetwork {
  explicit EndOfTimeNetwork(const std::string& id)
      : scenario(id),
        fg(SKU::new_with_scenario("FG@DC", id)),
        comp(SKU::new_with_scenario("COMP@DC", id)),
        line(Resource::from_name_with_scenario("Line", id)),
        make(Operation::new_with_scenario(
            "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, fg)),
            MaterialFlowVariant::make_single(consume(1, comp)),
            ResourceFlowVariant::make_single(make_load(1, line)), id)) {
    line->lock()->set_capacity(day(9999, 1, 1), 100);
    make_top_producer(fg, make);
    add_stock(fg, day(10000, 1, 1), 3);
    add_stock(comp, day(9999, 1, 1), 2);
  }

  // As in the two-level network, make is built from the SKUs and the line and has to be declared
  // after them.
  std::string scenario;
  Shared<SKU> fg, comp;
  Shared<Resource> line;
  Shared<Operation> make;
};

TEST(DemandPlannerFatalErrorTest, UndoesTheDemandsAttemptsAndLeavesEarlierDemandsPlanned) {
  struct Case {
    const char* name;
    double earlier_quantity;  // 0: none; otherwise planned first, into the plan made later
  };
  // Without an earlier demand, the failing one takes 3 from stock and has 2 made. After an earlier
  // demand of 4, stock is used up and a plan of 1 exists, so the failing demand raises that plan
  // to 2 and the undo has to shrink it back to 1 instead of removing it.
  for (const Case& c : {Case{"the failing demand makes a new plan", 0},
                        Case{"the failing demand enlarges an earlier plan", 4}}) {
    SCOPED_TRACE(c.name);
    const EndOfTimeNetwork net(scenario() + "." + std::to_string(c.earlier_quantity));
    DemandPlanner planner;
    Specification spec(2, 0);
    if (c.earlier_quantity > 0) {
      const Shared<Demand> earlier =
          Demand::new_with_scenario("D0", c.earlier_quantity, Date::max(), 0, net.fg, net.scenario);
      ASSERT_TRUE(planner.plan(earlier, spec).ok());
      ASSERT_EQ(planning_test::plans_of(net.make).size(), 1u);
    }
    // 65535 is the largest lateness a uint16_t holds, so the attempts run into the end of the date
    // range long before they are too late.
    const Shared<Demand> demand =
        Demand::new_with_scenario("D1", 10, Date::max(), 65535, net.fg, net.scenario);
    {
      // The redrawn quantity is put back as well.
      auto locked = demand->lock();
      locked->distribution = DemandDistribution{
          .quantity = StochasticProperty{.distribution = Normal{.mean = 12, .std_dev = 0}}};
      locked->distribution_enabled = true;
    }
    // Taken after the distribution is set and any earlier demand is planned, so a difference can
    // come only from the failing call.
    const NetworkPrint before = network_print(net.scenario);

    // Stock and component cover at most 5 of the 10. The rest needs an attempt one day later, and
    // adding a day to the last date is a fatal error.
    EXPECT_EQ(model_test::fatal_text_of([&] { (void)planner.plan(demand, spec); }),
              "Date arithmetic left the representable range: +262142-12-31 plus 1 days");

    expect_same_network(network_print(net.scenario), before);
    // The drawn value is dropped as well, so the distribution is again as it was before the first
    // draw.
    EXPECT_FALSE(demand->lock()->distribution->quantity->value.has_value());
    // The planner goes on as usual afterwards.
    add_stock(net.fg, day(10000, 1, 1), 20);
    const Shared<Demand> next =
        Demand::new_with_scenario("D2", 10, Date::max(), 0, net.fg, net.scenario);
    EXPECT_TRUE(planner.plan(next, spec).ok());
    EXPECT_EQ(plans_of(next), (std::vector<PlanRow>{{10, Date::max(), false}}));
  }
}

TEST(DemandPlannerFatalErrorTest, UndoesWhatTheUpstreamSearchHadBookedWhenItStopped) {
  // Near the last representable day, the search stops where a purchase with a negative lead
  // time would have to start after it, after stock was already taken or lent on the way up:
  // - A@DC is assembled from one C1@DC (in stock) and one C2@DC, which is bought: C1 is taken
  //   before C2 is asked for;
  // - O@DC plans optimally: its 3 in stock are lent while a shortage 10 days later is asked
  //   of its purchase.
  const std::string id = scenario() + ".upstream";
  // A lead time of -100 puts the start 100 days after the date asked for, which is 80 days past
  // Date::max().
  const Date asked = Date::max().add_days(-20);
  const Shared<SKU> assembled = SKU::new_with_scenario("A@DC", id);
  const Shared<SKU> c1 = SKU::new_with_scenario("C1@DC", id);
  const Shared<SKU> c2 = SKU::new_with_scenario("C2@DC", id);
  const Shared<SKU> optimal = SKU::new_with_scenario("O@DC", id);
  // The purchase consumes nothing and loads no resource, so its start date is what stops it.
  const auto buy = [&](const std::string& name, const Shared<SKU>& sku) {
    make_top_producer(
        sku, Operation::new_with_scenario(
                 name, -100, 0, 0, MaterialFlowVariant::make_single(produce(1, sku)), {}, {}, id));
  };
  // The order of the two flows matters: C1 is asked first, so its 4 units are already booked when
  // C2 stops the search.
  const Shared<SimultaneousFlow> parts = SimultaneousFlow::create({consume(1, c1), consume(1, c2)});
  make_top_producer(
      assembled, Operation::new_with_scenario(
                     "Assemble", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, assembled)),
                     MaterialFlowVariant::make_simultaneous(parts), {}, id));
  buy("Buy C2", c2);
  buy("Buy O", optimal);
  optimal->lock()->sku_type = SKUType::Optimal;
  add_stock(c1, asked.add_days(-20), 5);
  add_stock(optimal, asked.add_days(-1), 3);
  // With 3 in stock and -3 due ten days after the date asked for, lending the 3 leaves that later
  // day 3 short, and this shortage is what goes to the purchase.
  add_stock(optimal, asked.add_days(10), -3);
  const std::vector<Shared<Demand>> demands = {
      Demand::new_with_scenario("A", 4, asked, 0, assembled, id),
      Demand::new_with_scenario("O", 4, asked, 0, optimal, id)};
  // One print serves both demands, because each failure has to bring the network back to this same
  // state.
  const NetworkPrint before = network_print(id);

  for (const Shared<Demand>& demand : demands) {
    SCOPED_TRACE(demand->lock()->id);
    DemandPlanner planner;
    Specification spec(2, 0);
    // It is enough that a fatal error comes back; its wording is not compared.
    EXPECT_NE(model_test::fatal_text_of([&] { (void)planner.plan(demand, spec); }), "");
    expect_same_network(network_print(id), before);
  }
}

TEST(DemandPlannerFatalErrorTest, KeepsNoUnconstrainedAttemptOfTheFailedDemand) {
  // A min/max SKU promises only its stock even unconstrained, so the demand needs a next day.
  const EndOfTimeNetwork net(scenario() + ".unconstrained");
  net.fg->lock()->replenishment_driver =
      ReplenishmentDriver{.replenishment_policy = ReplenishmentPolicy::MinMax,
                          .min_threshold = 0,
                          .max_order_quantity = 0};
  // The 3 in stock leave 7 of the 10 open on the last day, and the large lateness lets the planner
  // go on to a day that does not exist.
  const Shared<Demand> demand =
      Demand::new_with_scenario("D", 10, Date::max(), 65535, net.fg, net.scenario);
  DemandPlanner planner;
  Specification spec(2, 0);
  spec.unconstrained = true;
  const NetworkPrint before = network_print(net.scenario);

  EXPECT_NE(model_test::fatal_text_of([&] { (void)planner.plan(demand, spec); }), "");
  expect_same_network(network_print(net.scenario), before);
  // The failed demand must leave no entry. One kept by mistake would make the undo below give back
  // bookings that were already taken back, and the stock would come out too high.
  EXPECT_TRUE(planner.demand_proposals.empty());
  planner.unplan_unconstrained_plans();
  expect_same_network(network_print(net.scenario), before);
}

TEST(DemandProposalsStoreTest, OneEntryPerScenarioAndDemandIdInTheOrderStored) {
  const StockOnly base(scenario() + ".base");
  const StockOnly other(scenario() + ".other");
  for (const StockOnly* net : {&base, &other}) add_stock(net->sku, jan(1), 100);
  // Both demands have the id D, so the scenario alone tells their entries apart.
  const Shared<Demand> in_base = base.demand("D", 10, 0);
  const Shared<Demand> in_other = other.demand("D", 20, 0);
  DemandPlanner planner;
  Specification spec(2, 0);
  spec.unconstrained = true;
  planner.plan_demand_list({in_base, in_other}, spec);
  ASSERT_EQ(planner.demand_proposals.size(), 2u);

  // Planning the first again replaces its own entry only; the replaced attempt stays booked.
  (void)Demand::add_demand_plan(in_base, -10, jan(10), false);  // reopen 10
  // The plan of -10 brings the planned total back to 0, so planning asks for 10 again and takes a
  // second 10 from stock.
  planner.plan_demand_list({in_base}, spec);
  ASSERT_EQ(planner.demand_proposals.size(), 2u);
  const std::vector<const DemandProposals*> entries = planner.demand_proposals.entries();
  // The entry that was replaced moves behind the other one, so the order is that of the latest
  // store and not of the first.
  EXPECT_EQ(entries[0]->demand, in_other);
  EXPECT_EQ(entries[1]->demand, in_base);
  // Both attempts are still booked: 100 - 10 - 10 = 80. The undo further down knows only the newer
  // one and brings this to 90.
  EXPECT_EQ(available_stock(base.sku, jan(1)), 80);

  planner.unplan_unconstrained_plans();
  EXPECT_EQ(available_stock(base.sku, jan(1)), 90);  // the replaced entry cannot be undone
  EXPECT_EQ(available_stock(other.sku, jan(1)), 100);
  EXPECT_EQ(plans_of(in_other), std::vector<PlanRow>{});
  // One root-cause plan of the base demand was removed.
  EXPECT_EQ(plans_of(in_base), (std::vector<PlanRow>{{-10, jan(10), false}, {10, jan(10), true}}));
}

TEST(DemandProposalsStoreTest, ManyReplacementsKeepTheOrderOfTheLiveEntries) {
  const StockOnly net(scenario());
  add_stock(net.sku, jan(1), 1000);
  DemandProposalsStore store;
  std::vector<Shared<Demand>> demands;
  const auto id_of = [](int i) {
    std::string id = "D";
    id += std::to_string(i);
    return id;
  };
  for (int i = 0; i < 5; ++i) demands.push_back(net.demand(id_of(i), 1, 0));
  // Round 0 stores all five demands and the nine later rounds store D0, D2 and D4 again: 5 + 27 =
  // 32 calls for five live entries.
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 5; ++i) {
      if (round > 0 && i % 2 == 1) continue;  // odd demands stored once only
      // An entry carries just its demand here, since order and lookup are what is checked and no
      // booking is undone.
      store.store(net.scenario, id_of(i), DemandProposals{.demand = demands[i]});
    }
  }
  ASSERT_EQ(store.size(), 5u);
  std::vector<Shared<Demand>> order;
  for (const DemandProposals* entry : store.entries()) order.push_back(entry->demand);
  // D1 and D3 keep their order from round 0. D0, D2 and D4 were last stored in round 9 and follow
  // in the order of that round.
  EXPECT_EQ(order, (std::vector<Shared<Demand>>{demands[1], demands[3], demands[0], demands[2],
                                                demands[4]}));
  // The lookup still finds the right entry after the many replacements around it.
  EXPECT_EQ(store.find(net.scenario, "D3")->demand, demands[3]);
  // The scenario is part of the key, so a known id under another scenario gives a null pointer.
  EXPECT_EQ(store.find("elsewhere", "D3"), nullptr);
}

}  // namespace
}  // namespace supply
