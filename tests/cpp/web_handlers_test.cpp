// The listing, plan inspection and sample supply-chain routes, run through the route table
// against model objects made here: exact bodies, statuses and number forms. Every test works in
// its own scenario, except the sample supply chain, which always fills "Base".

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model_test_support.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "web/dispatch.h"
#include "web/listing_handlers.h"
#include "web/plan_handlers.h"
#include "web/routes.h"
#include "web/supply_chain_handlers.h"

namespace supply::web {
namespace {

using model_test::capture_stdout;
using model_test::make_flow;

// The name is put into request paths as it is. The test names hold only letters and digits, so
// with the dot and underscores here nothing needs percent encoding.
std::string test_scenario() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string("web_handlers_test.") + info->name();
}

// 2024 is a leap year, so days 1 to 29 are valid; the optional is dereferenced without a check.
Date feb(unsigned day) {
  return *Date::from_ymd(2024, 2, day);
}

// Goes through route matching and the handler without a server or a socket. A target that no route
// takes gives an empty 404, so a wrong path shows up as a failed status check.
Reply call(std::string_view method, std::string_view target, std::string_view body = {}) {
  const auto match = match_route(route_table(), method, target);
  if (!match) return empty_reply(404);
  return run_route(*match, target, body);
}

TEST(WebHandlersTest, UtilizationRoundsHalvesAwayFromZeroAndIsZeroWithoutCapacity) {
  // Not a number must not pass through to the reply; the last row expects 0 for it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double total, available, expected;
  };
  // The result is the used share of the total in percent, rounded to a whole number. 8 and 7 leave
  // 1 of 8 used, 12.5, which becomes 13; 8 and 9 give -12.5 and so -13. 200 and 199 give 0.5 and
  // round to 1, while 200 and 199.5 give 0.25 and round to 0. A total that is zero, negative or
  // not a number gives 0.
  const std::vector<Case> cases = {
      {8.0, 7.0, 13.0},  {8.0, 9.0, -13.0}, {100.0, 150.0, -50.0}, {4.0, 1.0, 75.0},
      {8.0, 8.0, 0.0},   {3.0, 0.0, 100.0}, {200.0, 199.0, 1.0},   {200.0, 199.5, 0.0},
      {-0.0, -0.0, 0.0}, {0.0, -5.0, 0.0},  {-10.0, 0.0, 0.0},     {nan, 1.0, 0.0},
  };
  for (const auto& c : cases) {
    const double got = utilization_percentage(c.total, c.available);
    EXPECT_EQ(got, c.expected) << c.total << " " << c.available;
    // Equality treats -0.0 and 0.0 as the same, so the sign is checked apart: a zero result has to
    // be the positive one, or it would be written as "-0.0".
    EXPECT_FALSE(std::signbit(got) && c.expected == 0.0) << c.total << " " << c.available;
  }
}

TEST(WebHandlersTest, DemandRowsSumTheirPlansFromNegativeZero) {
  const std::string scenario = test_scenario();
  const Shared<SKU> sku = SKU::create_with_scenario("P", "L", scenario);
  // This demand gets no plans, which leaves its sum at the starting value.
  const auto unplanned = Demand::new_with_scenario("D1", 125.0, feb(1), 3, sku, scenario);
  const auto planned = Demand::new_with_scenario("D2", 0.1, feb(29), 0, sku, scenario);
  // The two plans are given different flags, and both count towards the satisfied total of 40 + 60
  // = 100.
  Demand::add_demand_plan(planned, 40.0, feb(2), false);
  Demand::add_demand_plan(planned, 60.0, feb(3), true);

  const DemandInfo empty = demand_info_of(unplanned);
  EXPECT_EQ(empty.total_satisfied, 0.0);
  // The sum starts at -0.0, so that is what no plans leave behind. The equality above cannot tell
  // the two zeros apart, but the JSON text can.
  EXPECT_TRUE(std::signbit(empty.total_satisfied));
  EXPECT_EQ(to_json(empty),
            R"({"id":"D1","quantity":125.0,"request_date":"2024-02-01","max_lateness":3,)"
            R"("sku_name":"P@L","total_satisfied":-0.0})");
  EXPECT_EQ(to_json(demand_info_of(planned)),
            R"({"id":"D2","quantity":0.1,"request_date":"2024-02-29","max_lateness":0,)"
            R"("sku_name":"P@L","total_satisfied":100.0})");

  // The route lists every demand of the scenario, in the registry's order.
  const Reply listed = call("GET", "/demands/" + scenario);
  // The two rows may come in either order, so both joined forms are accepted below rather than one
  // being fixed here.
  EXPECT_EQ(listed.status, 200u);
  EXPECT_EQ(listed.content_type, "application/json");
  const std::string first = to_json(demand_info_of(unplanned));
  const std::string second = to_json(demand_info_of(planned));
  EXPECT_TRUE(listed.body == "[" + first + "," + second + "]" ||
              listed.body == "[" + second + "," + first + "]")
      << listed.body;
}

TEST(WebHandlersTest, ResourceRowsSumBucketsAndCountThem) {
  const std::string scenario = test_scenario();
  const auto bare = Resource::from_name_with_scenario("Bare", scenario);
  const auto line = Resource::from_name_with_scenario("Line", scenario);
  {
    auto locked = line->lock();
    locked->set_capacity(feb(1), 5.0);
    locked->set_capacity(feb(2), 3.0);
    // Takes 1 from what is left on the second day. The total stays 5 + 3 = 8 while the available
    // amount falls to 5 + 2 = 7, so the use is 12.5 percent, written as 13.0. The call reports
    // success because that day already has a bucket.
    ASSERT_TRUE(locked->add_capacity(feb(2), -1.0));
    locked->is_constrained = false;
  }
  // With no buckets both sums keep their start of -0.0, but the utilization is a positive zero, as
  // the test above requires.
  EXPECT_EQ(
      to_json(resource_info_of(bare)),
      R"({"name":"Bare","is_constrained":true,"total_capacity":-0.0,)"
      R"("available_capacity":-0.0,"utilization_percentage":0.0,"capacity_buckets_count":0})");
  EXPECT_EQ(
      to_json(resource_info_of(line)),
      R"({"name":"Line","is_constrained":false,"total_capacity":8.0,)"
      R"("available_capacity":7.0,"utilization_percentage":13.0,"capacity_buckets_count":2})");

  const Reply listed = call("GET", "/resources/" + scenario);
  EXPECT_EQ(listed.status, 200u);
  const std::string a = to_json(resource_info_of(bare));
  const std::string b = to_json(resource_info_of(line));
  EXPECT_TRUE(listed.body == "[" + a + "," + b + "]" || listed.body == "[" + b + "," + a + "]")
      << listed.body;
}

TEST(WebHandlersTest, UnknownScenariosListNothingAndCountZero) {
  // An unknown scenario is not an error: the status is 200 with empty lists or zero counts. The
  // paths also cover decoding, as %20 comes back as a space, and %C3%A9%22 as an accented letter
  // and a quote that is escaped again in the JSON.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/demands/Nowhere%20at%20all", "[]"},
      {"/resources/Nowhere%20at%20all", "[]"},
      {"/stats/Nowhere%20at%20all",
       R"({"scenario_name":"Nowhere at all","sku_count":0,"operation_count":0,)"
       R"("operation_plan_count":0,"demand_count":0,"resource_count":0})"},
      {"/stats/caf%C3%A9%22", R"({"scenario_name":"café\"","sku_count":0,"operation_count":0,)"
                              R"("operation_plan_count":0,"demand_count":0,"resource_count":0})"},
  };
  for (const auto& [target, body] : cases) {
    const Reply reply = call("GET", target);
    EXPECT_EQ(reply.status, 200u) << target;
    EXPECT_EQ(reply.content_type, "application/json") << target;
    EXPECT_EQ(reply.body, body) << target;
  }
}

TEST(WebHandlersTest, SkuListingIsWrittenFromTheTableInTheOrderOfGetAllSkus) {
  const std::string scenario = test_scenario();
  SKU::new_with_scenario("Z@L", scenario);
  SKU::new_with_scenario("A \"quoted\"@L", scenario);
  SKU::create_with_scenario("M", "Hub", scenario);
  // Built from the getter's own order at run time, since the test does not assume any sorting. The
  // names were chosen so that a sorted listing, an insertion order and the real order can differ.
  std::string expected = R"({"success":true,"skus":[)";
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(scenario)) {
    // The text ends in the opening bracket only before the first name; after that it ends in a
    // quote, so a comma is needed.
    if (expected.back() != '[') expected += ',';
    expected += '"';
    for (char c : sku->lock()->name) {
      // Quotes are the only characters in these names that JSON has to escape, so nothing else is
      // handled here.
      if (c == '"') expected += '\\';
      expected += c;
    }
    expected += '"';
  }
  expected += "]}";
  const Reply reply = call("GET", "/skus/" + scenario);
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, expected);
  // A scenario that does not exist still answers with success and an empty list.
  EXPECT_EQ(call("GET", "/skus/" + scenario + ".none").body, R"({"success":true,"skus":[]})");
}

// Listings write into the room the connection lends them, and write the same there as into a
// buffer of their own; other routes leave the room alone.
TEST(WebHandlersTest, ListingsAreWrittenIntoTheLentRoom) {
  const std::string scenario = test_scenario();
  SKU::new_with_scenario("Z@L", scenario);
  SKU::create_with_scenario("M", "Hub", scenario);
  // The quotes in the name make the operations listing write escapes into the lent room too.
  Operation::new_with_scenario("Make \"M\"", 0, 1, 1, MaterialFlowVariant{}, MaterialFlowVariant{},
                               ResourceFlowVariant{}, scenario);
  for (const std::string& target : {"/skus/" + scenario, "/operations/" + scenario}) {
    const auto match = match_route(route_table(), "GET", target);
    ASSERT_TRUE(match) << target;
    std::string room;
    // 4096 is far more than either listing needs here. Had the string to grow, its storage would
    // move and the pointer check below would fail for the wrong reason.
    room.reserve(4096);
    const char* storage = room.data();
    const Reply lent = run_route(*match, target, "", &room);
    EXPECT_EQ(lent.body, call("GET", target).body) << target;
    // The same address shows that the body took over the lent storage and was not copied out of
    // it. The text check alone could not tell.
    EXPECT_EQ(lent.body.data(), storage) << target;
  }
  const auto health = match_route(route_table(), "GET", "/health");
  std::string room;
  room.reserve(4096);
  const char* storage = room.data();
  EXPECT_EQ(run_route(*health, "/health", "", &room).body, call("GET", "/health").body);
  // The health reply has to match as well, but this shows that the lent string kept its storage
  // and was not moved into the reply.
  EXPECT_EQ(room.data(), storage);
}

TEST(WebHandlersTest, PoisonedSkuTablesListNothing) {
  // The poisoning runs in a process of its own, so that later tests in this one do not meet the
  // poisoned table.
  model_test::run_in_fresh_process([] {
    SKU::new_with_scenario("P@L", "listed");
    // The damage is done to another scenario than the one listed. The listing still comes back
    // empty although "listed" holds a SKU, so one poisoned table is enough to empty the listing of
    // every scenario it is gathered with.
    model_test::poison(network_for("other")->skus);
    model_test::ChildFindings findings;
    findings.expect("poisoned listing", call("GET", "/skus/listed").body,
                    R"({"success":true,"skus":[]})");
    findings.exit();
  });
}

// Make@B takes 2 A and 1 C per unit together and makes 1 B; each plan made here is booked.
struct PlannedNetwork {
  explicit PlannedNetwork(const std::string& scenario_id) : scenario(scenario_id) {
    a = SKU::create_with_scenario("A", "L", scenario);
    b = SKU::create_with_scenario("B", "L", scenario);
    c = SKU::create_with_scenario("C", "L", scenario);
    // A stands before C in the group, and the plan listing is expected to give the consumed flows
    // in that order.
    const auto consumed = MaterialFlowVariant::make_simultaneous(
        SimultaneousFlow::create({make_flow(true, 2.0, a), make_flow(true, 1.0, c)}));
    const auto produced = MaterialFlowVariant::make_single(make_flow(false, 1.0, b));
    // The produced flow goes before the consumed one. Both arguments have the same type, so
    // swapping them would still compile and would turn the operation around.
    make = Operation::new_with_scenario("Make@B", 2, 1, 1, produced, consumed,
                                        ResourceFlowVariant{}, scenario);
    // Has neither flows nor resources; it serves as the operation with an empty plan list.
    idle = Operation::new_with_scenario("Idle", 0, 1, 1, MaterialFlowVariant{},
                                        MaterialFlowVariant{}, ResourceFlowVariant{}, scenario);
  }

  Shared<OperationPlan> plan(Date start, Date end, double quantity) {
    // The operation stays locked for the length of the call, so a caller must not hold its lock
    // already.
    return make->lock()->create_operation_plan_and_play(start, end, quantity, true);
  }

  // Kept so that tests can build request paths and expected bodies from the same string the
  // objects were made with.
  std::string scenario;
  Shared<SKU> a, b, c;
  Shared<Operation> make, idle;
};

TEST(WebHandlersTest, StatsCountObjectsAndPlans) {
  PlannedNetwork network(test_scenario());
  // Two plans of one operation count as two plans, and Idle counts as an operation though it has
  // none. That gives 3 SKUs, 2 operations and 2 plans.
  network.plan(feb(1), feb(3), 4.0);
  network.plan(feb(2), feb(4), 1.0);
  Demand::new_with_scenario("D", 1.0, feb(5), 0, network.b, network.scenario);
  Resource::from_name_with_scenario("R", network.scenario);
  const Reply reply = call("GET", "/stats/" + network.scenario);
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, R"({"scenario_name":")" + network.scenario +
                            R"(","sku_count":3,"operation_count":2,"operation_plan_count":2,)"
                            R"("demand_count":1,"resource_count":1})");
}

TEST(WebHandlersTest, InventoryProfileRunsTheStockFromZero) {
  PlannedNetwork network(test_scenario());
  {
    auto locked = network.a->lock();
    locked->inventory_profile.add_inventory(feb(10), 100.0);
    locked->inventory_profile.add_inventory(feb(12), -150.0);
    // Added last but dated first, so the answer shows that the profile is run in date order. The
    // stock goes 0 + 0.5 = 0.5, then 100.5, then 100.5 - 150 = -49.5, and is not held at zero.
    locked->inventory_profile.add_inventory(feb(1), 0.5);
  }
  const std::string scenario = network.scenario;
  struct Case {
    std::string body;
    unsigned status;
    std::string answer;
  };
  // C exists without entries and gives 200 with an empty list, while a name that is not found
  // gives 404 with the same body shape and success false. Names are case sensitive. A scenario
  // left out or given as null falls back to "Base", and the fields may also come as an array in
  // their order. Broken input gives 400 with plain text; column 19 is the closing brace of the
  // object.
  const std::vector<Case> cases = {
      {R"({"sku_name":"A@L","scenario_id":")" + scenario + R"("})", 200,
       R"({"success":true,"sku_name":"A@L","scenario_id":")" + scenario +
           R"(","inventory_profile":[{"date":"2024-02-01","net_addition":0.5,"on_hand":0.5},)"
           R"({"date":"2024-02-10","net_addition":100.0,"on_hand":100.5},)"
           R"({"date":"2024-02-12","net_addition":-150.0,"on_hand":-49.5}]})"},
      {R"({"sku_name":"C@L","scenario_id":")" + scenario + R"("})", 200,
       R"({"success":true,"sku_name":"C@L","scenario_id":")" + scenario +
           R"(","inventory_profile":[]})"},
      {R"({"sku_name":"a@L","scenario_id":")" + scenario + R"("})", 404,
       R"({"success":false,"sku_name":"a@L","scenario_id":")" + scenario +
           R"(","inventory_profile":[]})"},
      {R"({"sku_name":"A@L"})", 404,
       R"({"success":false,"sku_name":"A@L","scenario_id":"Base","inventory_profile":[]})"},
      {R"(["A@L",null])", 404,
       R"({"success":false,"sku_name":"A@L","scenario_id":"Base","inventory_profile":[]})"},
      {R"({"sku_name":"A@L","scenario_id":"elsewhere"})", 404,
       R"({"success":false,"sku_name":"A@L","scenario_id":"elsewhere","inventory_profile":[]})"},
      {R"({"scenario_id":"x"})", 400,
       "Json deserialize error: missing field `sku_name` at line 1 column 19"},
  };
  for (const auto& c : cases) {
    const Reply reply = call("POST", "/inventory-profile", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.answer) << c.body;
  }
}

TEST(WebHandlersTest, OperationPlansListConsumedFlowsBeforeProducedOnes) {
  PlannedNetwork network(test_scenario());
  // Two plans of one operation with different dates and amounts, so that a mix-up between them
  // would show in the text.
  const auto first = network.plan(feb(1), feb(3), 4.0);
  const auto second = network.plan(feb(5), feb(6), 0.5);
  // Ids are given out when plans are made, so they are read back rather than written into the
  // expected text.
  const auto id_of = [](const Shared<OperationPlan>& plan) {
    return std::to_string(plan->lock()->id);
  };
  // Writes one expected plan. Consumed flows carry the start date and the produced flow the end
  // date, and all three repeat the plan's id and operation name. The produced quantity equals the
  // plan quantity, since the operation makes 1 B per unit.
  const auto plan_text = [&](const Shared<OperationPlan>& plan, std::string_view start,
                             std::string_view end, std::string_view quantity,
                             std::string_view a_quantity, std::string_view c_quantity) {
    const std::string id = id_of(plan);
    const std::string head = R"({"operation_plan_id":)" + id + R"(,"operation_name":"Make@B",)";
    return R"({"id":)" + id + R"(,"operation_name":"Make@B","start_date":")" + std::string(start) +
           R"(","end_date":")" + std::string(end) + R"(","quantity":)" + std::string(quantity) +
           R"(,"flows":[)" + head + R"("quantity":)" + std::string(a_quantity) + R"(,"date":")" +
           std::string(start) + R"(","sku_name":"A@L","flow_type":"Consume"},)" + head +
           R"("quantity":)" + std::string(c_quantity) + R"(,"date":")" + std::string(start) +
           R"(","sku_name":"C@L","flow_type":"Consume"},)" + head + R"("quantity":)" +
           std::string(quantity) + R"(,"date":")" + std::string(end) +
           R"(","sku_name":"B@L","flow_type":"Produce"}]})";
  };
  const std::string scenario = network.scenario;
  // Plan quantity times quantity per: 4 units take 8 A and 4 C, and half a unit takes 1 A and 0.5
  // C. The plans are listed in the order they were made.
  const std::string plans = plan_text(first, "2024-02-01", "2024-02-03", "4.0", "8.0", "4.0") +
                            "," +
                            plan_text(second, "2024-02-05", "2024-02-06", "0.5", "1.0", "0.5");
  struct Case {
    std::string body;
    unsigned status;
    std::string answer;
  };
  // An operation without plans is found and gives 200, an unknown name gives 404, and the order of
  // the fields does not matter. The array form needs both elements, so one alone is refused even
  // though the object form may give null for the scenario. Column 19 is the place of the number 7,
  // and column 10 the end of the array.
  const std::vector<Case> cases = {
      {R"({"operation_name":"Make@B","scenario_id":")" + scenario + R"("})", 200,
       R"({"success":true,"operation_name":"Make@B","scenario_id":")" + scenario +
           R"(","plans":[)" + plans + "]}"},
      {R"({"scenario_id":")" + scenario + R"(","operation_name":"Idle"})", 200,
       R"({"success":true,"operation_name":"Idle","scenario_id":")" + scenario +
           R"(","plans":[]})"},
      {R"({"operation_name":"make@B","scenario_id":")" + scenario + R"("})", 404,
       R"({"success":false,"operation_name":"make@B","scenario_id":")" + scenario +
           R"(","plans":[]})"},
      {R"({"operation_name":"Make@B","scenario_id":null})", 404,
       R"({"success":false,"operation_name":"Make@B","scenario_id":"Base","plans":[]})"},
      {R"({"operation_name":7})", 400,
       "Json deserialize error: invalid type: integer `7`, expected a string at line 1 column "
       "19"},
      {R"(["Make@B"])", 400,
       "Json deserialize error: invalid length 1, expected struct GetOperationPlansRequest with "
       "2 elements at line 1 column 10"},
  };
  for (const auto& c : cases) {
    const Reply reply = call("POST", "/operation-plans", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.answer) << c.body;
  }
}

TEST(WebHandlersTest, PlanWithoutFlowsListsNoFlows) {
  PlannedNetwork network(test_scenario());
  // Start and end on the same day are accepted. With no flows on the operation, the plan is still
  // made with its quantity of 3.
  const auto plan = network.idle->lock()->create_operation_plan_and_play(feb(1), feb(1), 3.0, true);
  // The operation's name is handed over separately and is written into the detail.
  const OperationPlanDetail detail = operation_plan_detail(plan, "Idle");
  EXPECT_EQ(to_json(detail), R"({"id":)" + std::to_string(plan->lock()->id) +
                                 R"(,"operation_name":"Idle","start_date":"2024-02-01",)"
                                 R"("end_date":"2024-02-01","quantity":3.0,"flows":[]})");
}

TEST(WebHandlersTest, SizesMapToTheirChainCounts) {
  // The three counts are ten times apart; the small one is the size that the longer tests below
  // really run.
  EXPECT_EQ(chains_for(SupplyChainSize::SMALL), 1000u);
  EXPECT_EQ(chains_for(SupplyChainSize::MEDIUM), 10000u);
  EXPECT_EQ(chains_for(SupplyChainSize::LARGE), 100000u);
}

TEST(WebHandlersTest, SupplyChainRouteRefusesBadSizesBeforeCreatingAnything) {
  struct Case {
    std::string_view body;
    std::string_view answer;
  };
  // Counts are taken before and after instead of expecting zero, so the test holds whatever "Base"
  // contains at its start.
  const size_t demands_before = Demand::get_all_demands_with_scenario("Base").size();
  const size_t skus_before = SKU::get_all_skus_with_scenario("Base").size();
  // The size names are upper case only. The columns point at where reading stopped: 15 is the
  // closing quote of "small", 9 is the number, and 2 is the closing brace of the empty object.
  const std::vector<Case> cases = {
      {R"({"size":"small"})",
       "Json deserialize error: unknown variant `small`, expected one of `SMALL`, `MEDIUM`, "
       "`LARGE` at line 1 column 15"},
      {R"({"size":1})", "Json deserialize error: expected value at line 1 column 9"},
      {R"({})", "Json deserialize error: missing field `size` at line 1 column 2"},
  };
  for (const auto& c : cases) {
    const Reply reply = call("POST", "/supply-chain/create", c.body);
    EXPECT_EQ(reply.status, 400u) << c.body;
    EXPECT_EQ(reply.body, c.answer) << c.body;
  }
  EXPECT_EQ(Demand::get_all_demands_with_scenario("Base").size(), demands_before);
  EXPECT_EQ(SKU::get_all_skus_with_scenario("Base").size(), skus_before);
}

// The two lines the run prints, with their durations cut off.
std::vector<std::string> timing_heads(const std::string& printed) {
  std::vector<std::string> heads;
  size_t start = 0;
  while (start < printed.size()) {
    const size_t end = printed.find('\n', start);
    const std::string line = printed.substr(start, end - start);
    // The last ": " is the cut, and the added 1 keeps the colon. On a line without one, the search
    // result wraps to 0 and the entry is empty, so an unexpected line still shows up in the
    // comparison.
    heads.push_back(line.substr(0, line.rfind(": ") + 1));
    // Without this stop, a last line with no line break would set the start back to 0 and the loop
    // would never end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return heads;
}

// Both runs fill "Base" (emptied before each test).
TEST(WebHandlersTest, SmallSupplyChainFillsAndPlansBase) {
  Reply reply;
  // The reply is filled in from inside the capture, as the printed text is what the capture itself
  // returns.
  const std::string printed =
      capture_stdout([&] { reply = call("POST", "/supply-chain/create", R"({"size":"SMALL"})"); });
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.content_type, "application/json");
  // The body is compared up to the time value, the only part that differs between runs.
  const std::string head =
      R"({"success":true,"message":"Created 1000 supply chains","num_chains":1000,)"
      R"("time_taken_ms":)";
  // Must stop the test on failure: the length worked out on the next line assumes that the body is
  // longer than this head.
  ASSERT_EQ(reply.body.substr(0, head.size()), head) << reply.body;
  // What remains between the head and the closing brace, which is the 1 subtracted here.
  const std::string millis = reply.body.substr(head.size(), reply.body.size() - head.size() - 1);
  // Needed beside the digit check, because an empty text would also pass as having no other
  // characters.
  EXPECT_FALSE(millis.empty());
  EXPECT_EQ(millis.find_first_not_of("0123456789"), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.back(), '}');
  EXPECT_EQ(timing_heads(printed),
            (std::vector<std::string>{"Time taken to create 1000 laptop supply chains:",
                                      "Time taken till planning all demands:"}));

  const ScenarioStats stats = scenario_stats_of("Base");
  // For 1000 chains these totals are 9 SKUs, 4 operations, 10 demands and 2 resources per chain.
  EXPECT_EQ(stats.sku_count, 9000u);
  EXPECT_EQ(stats.operation_count, 4000u);
  EXPECT_EQ(stats.demand_count, 10000u);
  EXPECT_EQ(stats.resource_count, 2000u);
  // Only a lower bound, since the number of plans is the planner's choice.
  EXPECT_GT(stats.operation_plan_count, 0u);
  const auto demands = Demand::get_all_demands_with_scenario("Base");
  // One plan for each demand means that none was skipped and none was split or planned twice.
  for (const auto& demand : demands) {
    auto locked = demand->lock();
    EXPECT_EQ(locked->demand_plans.size(), 1u) << locked->id;
  }
  // One demand is checked in full as a sample, found by its id because the order of the list is
  // not relied on.
  const auto d3_7 = std::find_if(demands.begin(), demands.end(),
                                 [](const auto& demand) { return demand->lock()->id == "D3_7"; });
  // Stops the test before the iterator is used, as the end iterator must not be dereferenced.
  ASSERT_NE(d3_7, demands.end());
  EXPECT_EQ((*d3_7)->lock()->priority, 27);
  DemandInfo row = demand_info_of(*d3_7);
  row.total_satisfied = -0.0;  // what planning gave is the planner's business
  EXPECT_EQ(to_json(row),
            R"({"id":"D3_7","quantity":125.0,"request_date":"2024-02-07","max_lateness":0,)"
            R"("sku_name":"Laptop@DC_3","total_satisfied":-0.0})");

  // A second request reuses the copies and demands it finds.
  const Reply again = call("POST", "/supply-chain/create", R"({"size":{"SMALL":null}})");
  // The size may also be given as an object with the name as key and null as value. The unchanged
  // counts show that repeating the request adds no second set.
  EXPECT_EQ(again.status, 200u);
  EXPECT_EQ(scenario_stats_of("Base").demand_count, 10000u);
  EXPECT_EQ(scenario_stats_of("Base").sku_count, 9000u);
}

TEST(WebHandlersTest, PlanningFailureAnswers500WithTheErrorText) {
  // Nothing supplies this SKU: planning gives up after 1000 days, and priority 0 puts this
  // demand before every sample demand.
  const Shared<SKU> nowhere = SKU::create_with_scenario("Nothing", "Nowhere", "Base");
  // The allowed lateness of 60000 is far above the 1000 days at which planning gives up, so it is
  // the day limit that is reported and not the lateness.
  const auto stuck = Demand::new_with_scenario("Stuck", 5.0, feb(1), 60000, nowhere, "Base");
  // Set afterwards because creation takes no priority. Being first is what makes the reply speak
  // of demand 1.
  stuck->lock()->priority = 0;
  Reply reply;
  const std::string printed =
      capture_stdout([&] { reply = call("POST", "/supply-chain/create", R"({"size":"SMALL"})"); });
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.content_type, "application/json");
  // The chains had already been made when planning failed, so num_chains is still 1000. The quotes
  // around the demand's id are escaped, as they stand inside a JSON string.
  const std::string head =
      R"({"success":false,"message":"Failed to plan demand 1: Demand \"Stuck\" has not been )"
      R"(planned after 1000 days. Skipping","num_chains":1000,"time_taken_ms":)";
  EXPECT_EQ(reply.body.substr(0, head.size()), head) << reply.body;
  // The second timing line is printed only after all demands are planned, so a failed run prints
  // just the first.
  EXPECT_EQ(timing_heads(printed),
            std::vector<std::string>{"Time taken to create 1000 laptop supply chains:"});
  // The demands after the failing one are not planned by this request.
  size_t planned = 0;
  for (const auto& demand : Demand::get_all_demands_with_scenario("Base")) {
    // The stuck demand is left out of the count, so the zero below speaks only for the demands
    // that came after it.
    if (!demand->lock()->demand_plans.empty() && demand != stuck) ++planned;
  }
  EXPECT_EQ(planned, 0u);
  // Later runs in this process, if any, should not meet the stuck demand.
  Demand::clear_repository_for_scenario("Base");
}

}  // namespace
}  // namespace supply::web
