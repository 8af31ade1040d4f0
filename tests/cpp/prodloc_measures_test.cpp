// Daily SKU measures over plans built by hand, so each row's sources are known exactly.

#include "utilities/prodloc_measures.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/date.h"
#include "core/locked.h"
#include "model_test_support.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/sku.h"

namespace supply {
namespace {

using model_test::jan;
using prodloc_measures::get_multiple_sku_daily_measures;
using prodloc_measures::get_sku_daily_measures;
using prodloc_measures::SKUDailyMeasure;

// Each test builds a small network by hand, asks for a SKU's daily measures and compares the rows,
// or the error text, with exact expected values. Flow plans are described by SKU, quantity and
// date, turned into model objects and attached to an operation, which must also be linked to the
// SKU as a consumer or producer before the report sees them. Demand plans go straight into the
// SKU's own list. Model objects and report calls meet only through the scenario name, so
// everything must be created under that name before the report is requested.
struct FlowPlanSpec {
  Shared<SKU> sku;
  double quantity;
  Date date;
};

class MeasuresTest : public testing::Test {
 protected:
  // The factories below and measures() all take this string, which is how the report finds what
  // the fixture made. The same SKU name looked up under another scenario gives a not-found error.
  std::string scenario = model_test::test_scenario("prodloc_measures_test");

  Shared<SKU> sku(const std::string& name) { return SKU::new_with_scenario(name, scenario); }

  // The three empty arguments leave the operation without material or resource flows, so creating
  // it links it to no SKU. Tests make that link themselves with consumes() or produces().
  Shared<Operation> operation(const std::string& name) {
    return Operation::new_with_scenario(name, 0, 1, 1, {}, {}, {}, scenario);
  }

  static FlowPlan flow_plan(const FlowPlanSpec& spec, bool consume) {
    // The flow is what ties a flow plan to its SKU, since the FlowPlan itself is given none. Each
    // plan gets a Flow of its own that the operation does not list.
    auto flow = make_shared_locked<Flow>(
        Flow{.is_consume_flow = consume, .quantity_per = 1.0, .sku = spec.sku});
    return FlowPlan{.flow = flow, .quantity = spec.quantity, .date = spec.date};
  }

  // A plan attached to the operation; out-flow plans keep their own date, which the report
  // must not use.
  static void add_plan(const Shared<Operation>& op, Date start, Date end,
                       const std::vector<FlowPlanSpec>& ins,
                       const std::vector<FlowPlanSpec>& outs) {
    auto plan = make_shared_locked<OperationPlan>();
    {
      // The inner block gives up the plan's lock before the operation is locked below, so this
      // helper does not hold the two together.
      auto guard = plan->lock();
      guard->start_date = start;
      guard->end_date = end;
      guard->operation = op;
      for (const auto& in : ins) guard->add_in_flow(flow_plan(in, true));
      for (const auto& out : outs) guard->add_out_flow(flow_plan(out, false));
    }
    op->lock()->add_operation_plan_arc(plan);
  }

  // Without this link the operation's plans add nothing to the consumption of `s`, even when their
  // flow plans name it. The same holds for produces() and production.
  static void consumes(const Shared<SKU>& s, const Shared<Operation>& op) {
    SKU::add_consuming_operation(s, op);
  }
  static void produces(const Shared<SKU>& s, const Shared<Operation>& op) {
    SKU::add_producing_operation(s, op);
  }

  // The request date decides what counts as on time: a plan on that date adds the demand's whole
  // quantity to unconstrained demand, while a later plan adds none.
  Shared<Demand> demand(const std::string& id, double quantity, Date request,
                        const Shared<SKU>& s) {
    return Demand::new_with_scenario(id, quantity, request, 0, s, scenario);
  }

  // A plan in the SKU's own list only: the report must not depend on the demand's list.
  static void plan_demand(const Shared<SKU>& s, const Shared<Demand>& d, double quantity, Date date,
                          bool root_cause = false) {
    // The entry's own quantity and date give the constrained demand. The root cause flag makes no
    // difference to the measures: flagged and unflagged entries are added up alike in the split
    // test.
    s->lock()->demand_plans.push_back(
        DemandPlan{.quantity = quantity, .date = date, .root_cause = root_cause, .demand = d});
  }

  // A failed result marks the test as failed but lets it run on. The empty fallback keeps value()
  // from being called when there is no value.
  std::vector<SKUDailyMeasure> measures(const std::string& name, const std::string& start) {
    auto result = get_sku_daily_measures(name, start, scenario);
    EXPECT_TRUE(result.ok()) << result.error();
    return result ? result.value() : std::vector<SKUDailyMeasure>{};
  }
};

// Dependent demand is filled from the consumption argument, so each row comparison also checks
// that the report gives the two the same value.
SKUDailyMeasure row(Date date, double consumption, double unconstrained, double constrained,
                    double production) {
  return SKUDailyMeasure{.date = date,
                         .total_consumption = consumption,
                         .dependent_demand = consumption,
                         .unconstrained_demand = unconstrained,
                         .independent_constrained_demand = constrained,
                         .total_production = production};
}

// --- Errors ---------------------------------------------------------------------------------

TEST_F(MeasuresTest, BadStartDateIsReportedBeforeTheSkuIsLookedUp) {
  sku("Present@Here");
  struct Case {
    const char* text;
    std::string_view reason;
  };
  // Each text fails for a different reason. 30 February has a month and day within their general
  // ranges and fails only against the calendar; "2024-01-15x" holds a complete date and fails only
  // for what follows it.
  const std::vector<Case> cases = {
      {"2024-13-01", date_error::kOutOfRange},
      {"15/01/2024", date_error::kInvalid},
      {"2024-02-30", date_error::kNoSuchDate},
      {"2024-01-15x", date_error::kTrailing},
      {"", date_error::kTooShort},
  };
  for (const auto& c : cases) {
    // One name exists and the other does not. If the SKU were looked up first, the missing one
    // would give a not-found error instead of the date error.
    for (const char* name : {"Present@Here", "Missing@Nowhere"}) {
      const auto result = get_sku_daily_measures(name, c.text, scenario);
      ASSERT_FALSE(result.ok()) << name << " " << c.text;
      EXPECT_EQ(result.error(), "Invalid start_date format: " + std::string(c.reason))
          << name << " " << c.text;
    }
  }
}

TEST_F(MeasuresTest, UnknownSkuOrScenarioNamesBoth) {
  sku("Known@Here");
  struct Case {
    std::string name;
    std::optional<std::string> scenario;
    std::string expected;
  };
  // In the last two cases the SKU name is right and only the scenario is wrong. Leaving the
  // scenario out means Base, and the message says so; the case relies on Base having no SKU of
  // this name.
  const std::vector<Case> cases = {
      {"Missing@Here", scenario, "SKU 'Missing@Here' not found in scenario '" + scenario + "'"},
      {"Known@Here", scenario + ".other",
       "SKU 'Known@Here' not found in scenario '" + scenario + ".other'"},
      {"Known@Here", std::nullopt, "SKU 'Known@Here' not found in scenario 'Base'"},
  };
  for (const auto& c : cases) {
    const auto result = get_sku_daily_measures(c.name, "2024-01-01", c.scenario);
    ASSERT_FALSE(result.ok()) << c.expected;
    EXPECT_EQ(result.error(), c.expected);
  }
}

// A known SKU with nothing planned is a success with no rows, unlike an unknown SKU, which is an
// error.
TEST_F(MeasuresTest, SkuWithoutActivityGivesNoRows) {
  sku("Idle@Here");
  EXPECT_TRUE(measures("Idle@Here", "2000-01-01").empty());
}

// --- Flows ----------------------------------------------------------------------------------

TEST_F(MeasuresTest, ConsumptionAndProductionAreDatedBySourceAndSorted) {
  auto x = sku("X@Plant");
  auto other = sku("Other@Plant");
  auto rework = operation("Rework@Plant");  // consumes and produces X
  consumes(x, rework);
  produces(x, rework);
  // Production counts on the plan's end date, not the flow plan's own date; other SKUs' flow
  // plans on the same plans are ignored.
  add_plan(rework, jan(3), jan(9), {{x, 4, jan(3)}, {other, 100, jan(3)}},
           {{x, 5, jan(4)}, {other, 100, jan(9)}});
  // On 3 January both plans meet: consumption is 4 + 1.5 = 5.5, and production is 7 because this
  // plan ends that day. Its 1.5 is dated by the in-flow plan, not by the start on 1 January.
  add_plan(rework, jan(1), jan(3), {{x, 2, jan(1)}, {x, 1.5, jan(3)}}, {{x, 7, jan(1)}});
  // A zero contribution still makes a row.
  add_plan(rework, jan(20), jan(21), {{x, 0, jan(20)}}, {});

  // Rows come in date order although the plan starting on 3 January was added first, and days
  // without a source get no row.
  EXPECT_EQ(measures("X@Plant", "2024-01-01"), (std::vector<SKUDailyMeasure>{
                                                   row(jan(1), 2, 0, 0, 0),
                                                   row(jan(3), 5.5, 0, 0, 7),
                                                   row(jan(9), 0, 0, 0, 5),
                                                   row(jan(20), 0, 0, 0, 0),
                                               }));
}

TEST_F(MeasuresTest, ConsumptionIsFoundOnlyThroughListedConsumers) {
  auto x = sku("X@Plant");
  auto listed = operation("Listed@Plant");
  auto unlisted = operation("Unlisted@Plant");
  consumes(x, listed);
  add_plan(listed, jan(5), jan(6), {{x, 3, jan(5)}}, {});
  // This plan both takes and makes 40 of X, but its operation is linked to X in neither direction.
  // So 5 January stays at 3 and 6 January gets no row.
  add_plan(unlisted, jan(5), jan(6), {{x, 40, jan(5)}}, {{x, 40, jan(6)}});
  EXPECT_EQ(measures("X@Plant", "2024-01-01"),
            (std::vector<SKUDailyMeasure>{row(jan(5), 3, 0, 0, 0)}));
}

TEST_F(MeasuresTest, StartDateKeepsItsOwnDayAndHasNoEnd) {
  auto x = sku("X@Plant");
  auto make = operation("Make@Plant");
  produces(x, make);
  for (unsigned d : {4u, 5u, 6u}) add_plan(make, jan(d), jan(d), {}, {{x, double(d), jan(d)}});
  // The flow plan's date lies before every start below, yet the row must appear for the first
  // three: the filter looks at the end date, and even a date centuries ahead is not cut off.
  add_plan(make, jan(1), model_test::day(2999, 12, 31), {}, {{x, 1, jan(1)}});

  struct Case {
    const char* start;
    std::vector<Date> dates;
  };
  // The start day is included: from 5 January the row of the 5th stays and that of the 4th goes.
  // "2024-1-7" shows that month and day need no leading zero.
  const std::vector<Case> cases = {
      {"2024-01-04", {jan(4), jan(5), jan(6), model_test::day(2999, 12, 31)}},
      {"2024-01-05", {jan(5), jan(6), model_test::day(2999, 12, 31)}},
      {"2024-1-7", {model_test::day(2999, 12, 31)}},
      {"3000-01-01", {}},
  };
  for (const auto& c : cases) {
    std::vector<Date> dates;
    for (const auto& r : measures("X@Plant", c.start)) dates.push_back(r.date);
    EXPECT_EQ(dates, c.dates) << c.start;
  }
}

// --- Demand ---------------------------------------------------------------------------------

TEST_F(MeasuresTest, DemandPlansSplitIntoConstrainedAndUnconstrained) {
  auto fg = sku("FG@DC");
  // Planned in two parts, on time and late.
  auto split = demand("split", 10, jan(10), fg);
  plan_demand(fg, split, 6, jan(10));
  plan_demand(fg, split, 4, jan(12), true);
  // Planned only late: constrained only.
  auto late = demand("late", 8, jan(10), fg);
  plan_demand(fg, late, 8, jan(15));
  // Two on-time plans add the requested quantity twice.
  auto twice = demand("twice", 3, jan(12), fg);
  plan_demand(fg, twice, 1, jan(12));
  plan_demand(fg, twice, 2, jan(12), true);

  // On the 10th the on-time part of 6 brings in the full request of 10. On the 12th unconstrained
  // is 3 + 3 = 6 and constrained is 4 + 1 + 2 = 7. The late demand adds 8 on the 15th and nothing
  // unconstrained on any day.
  EXPECT_EQ(measures("FG@DC", "2024-01-01"), (std::vector<SKUDailyMeasure>{
                                                 row(jan(10), 0, 10, 6, 0),
                                                 row(jan(12), 0, 6, 7, 0),
                                                 row(jan(15), 0, 0, 8, 0),
                                             }));
}

TEST_F(MeasuresTest, DemandPlansLeftOnlyOnTheSkuStillCount) {
  auto fg = sku("FG@DC");
  auto d = demand("reset", 5, jan(2), fg);
  plan_demand(fg, d, 5, jan(2));
  d->lock()->demand_plans.clear();  // as a network reset leaves it
  // The SKU's entry still holds the demand, whose quantity and request date are untouched by the
  // clearing, so the plan still counts as on time.
  EXPECT_EQ(measures("FG@DC", "2024-01-02"),
            (std::vector<SKUDailyMeasure>{row(jan(2), 0, 5, 5, 0)}));
}

// --- Several SKUs ---------------------------------------------------------------------------

TEST_F(MeasuresTest, SeveralSkusReportFailuresOnStandardError) {
  auto a = sku("A@Plant");
  auto make = operation("MakeA@Plant");
  produces(a, make);
  add_plan(make, jan(2), jan(3), {}, {{a, 9, jan(3)}});

  struct Case {
    std::vector<std::string> names;
    std::string start;
    std::map<std::string, size_t> rows_per_name;
    std::string stderr_text;
  };
  const std::string missing_line =
      "Error getting measures for SKU 'Missing@Plant': SKU "
      "'Missing@Plant' not found in scenario '" +
      scenario + "'\n";
  // A failed SKU still gets an entry, with no rows, so the map alone does not tell failure from
  // inactivity. A repeated name gives one entry, and a bad date is reported once for each name, in
  // the order given.
  const std::vector<Case> cases = {
      {{}, "2024-01-01", {}, ""},
      {{"A@Plant", "Missing@Plant"},
       "2024-01-01",
       {{"A@Plant", 1}, {"Missing@Plant", 0}},
       missing_line},
      {{"A@Plant", "A@Plant"}, "2024-01-01", {{"A@Plant", 1}}, ""},
      {{"A@Plant", "Missing@Plant"},
       "01/02/2024",
       {{"A@Plant", 0}, {"Missing@Plant", 0}},
       "Error getting measures for SKU 'A@Plant': Invalid start_date format: " +
           std::string(date_error::kInvalid) +
           "\nError getting measures for SKU 'Missing@Plant': Invalid start_date format: " +
           std::string(date_error::kInvalid) + "\n"},
  };
  for (const auto& c : cases) {
    // GoogleTest allows one capture of a stream at a time, so it must be ended by reading it back
    // before the next case starts another.
    testing::internal::CaptureStderr();
    const auto result = get_multiple_sku_daily_measures(c.names, c.start, scenario);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
    std::map<std::string, size_t> rows_per_name;
    for (const auto& [name, rows] : result) rows_per_name[name] = rows.size();
    EXPECT_EQ(rows_per_name, c.rows_per_name);
  }
  const auto both = get_multiple_sku_daily_measures({"A@Plant"}, "2024-01-01", scenario);
  // The loop compares only row counts; this checks that the rows themselves match the single-SKU
  // report.
  EXPECT_EQ(both.at("A@Plant"), measures("A@Plant", "2024-01-01"));
}

}  // namespace
}  // namespace supply
