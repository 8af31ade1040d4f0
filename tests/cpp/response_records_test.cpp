/*
 * Pins the exact JSON text that to_json gives for the web responses and for lists of demands and
 * resources. Each record is built in place, turned into text and put beside the expected text in
 * one table, and a single loop compares the pairs as plain strings. Key order, number format,
 * escaping and the lack of whitespace therefore all count, and renaming or moving a key fails here
 * even if the JSON would still mean the same.
 */
#include "web/responses.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace supply::web {
namespace {

Date date(int64_t year, unsigned month, unsigned day) {
  // The result is dereferenced without a check, so only real calendar dates may be passed.
  return *Date::from_ymd(year, month, day);
}

struct TextCase {
  // Owns its text, since to_json returns a new string for each record. The expected side can be a
  // view because it refers to literals, which live as long as the program.
  std::string written;
  std::string_view expected;
};

TEST(ResponseRecordTest, RecordsWriteEveryKeyInOrderWithoutWhitespace) {
  const std::vector<std::string_view> kNoNames;
  // The second name holds quotes and a line break, to show that both are escaped. In the raw
  // literals below, the backslash and the letter after it are two separate characters of the
  // output.
  const std::vector<std::string_view> kNames = {"P@L", "Q \"x\"@L\n"};
  // The keys are put in as b, a and expected as a, b: a json::Object is written with its keys
  // sorted, unlike the records, which have a fixed order of their own. The graph shows the same,
  // with edges written before nodes.
  json::Object properties{{"b", "2"}, {"a", "1"}};
  json::Object graph{
      {"nodes", json::Array{json::Object{{"properties", properties}, {"name", "P@L"}}}},
      {"edges", json::Array{}}};
  // Whole doubles keep a decimal, as in 125.0, while integers such as max_lateness have none.
  // Fields left out of a record show their defaults: total_satisfied and the two capacities of a
  // resource start as negative zero and are written -0.0, whereas utilization_percentage gives
  // 0.0. A missing graph is written as null and its key stays, and empty lists appear as []. A
  // slash, as in B/C, is not escaped. Neighbouring raw literals join into one string, so the line
  // breaks between them are not part of the expected text.
  const std::vector<TextCase> cases = {
      {to_json(SKUInfoResponse{true, "Service is healthy"}),
       R"({"success":true,"message":"Service is healthy"})"},
      {to_json(DeleteScenarioResponse{false, "Scenario 'x' not found"}),
       R"({"success":false,"message":"Scenario 'x' not found"})"},
      {to_json(SKUListResponse{true, {}}), R"({"success":true,"skus":[]})"},
      {to_json(SKUListResponse{true, {"P@L", "Q \"x\"@L\n"}}),
       R"({"success":true,"skus":["P@L","Q \"x\"@L\n"]})"},
      {to_json(SKUNamesListing{true, kNoNames}), R"({"success":true,"skus":[]})"},
      {to_json(SKUNamesListing{true, kNames}), R"({"success":true,"skus":["P@L","Q \"x\"@L\n"]})"},
      {to_json(OperationListResponse{true, {"Make \"A\"", "B/C"}}),
       R"({"success":true,"operations":["Make \"A\"","B/C"]})"},
      {to_json(SupplyChainResponse{true, {"a\nb"}}), R"({"success":true,"supply_chain":["a\nb"]})"},
      {to_json(UpstreamResourcesResponse{false, {"x"}}), R"({"success":false,"resources":["x"]})"},
      {to_json(ScenarioResponse{true, "Scenario created successfully", "S1"}),
       R"({"success":true,"message":"Scenario created successfully","scenario_id":"S1"})"},
      {to_json(ScenarioListResponse{true, {"Scenario Id: Base, Parent Scenario Id: None"}}),
       R"({"success":true,"scenarios":["Scenario Id: Base, Parent Scenario Id: None"]})"},
      {to_json(CreateSupplyChainResponse{true, "Created 1000 supply chains", 1000, 1234}),
       R"({"success":true,"message":"Created 1000 supply chains","num_chains":1000,)"
       R"("time_taken_ms":1234})"},
      {to_json(InventoryProfileResponse{
           true,
           "P@L",
           "Base",
           {{date(2024, 2, 1), 125.0, 125.0}, {date(2024, 2, 3), -0.5, 124.5}}}),
       R"({"success":true,"sku_name":"P@L","scenario_id":"Base","inventory_profile":[)"
       R"({"date":"2024-02-01","net_addition":125.0,"on_hand":125.0},)"
       R"({"date":"2024-02-03","net_addition":-0.5,"on_hand":124.5}]})"},
      {to_json(OperationPlansResponse{true,
                                      "Make",
                                      "S",
                                      {{7,
                                        "Make",
                                        date(2024, 1, 30),
                                        date(2024, 2, 1),
                                        10.0,
                                        {{7, "Make", 20.0, date(2024, 1, 30), "C@L", "Consume"},
                                         {7, "Make", 10.0, date(2024, 2, 1), "P@L", "Produce"}}}}}),
       R"({"success":true,"operation_name":"Make","scenario_id":"S","plans":[{"id":7,)"
       R"("operation_name":"Make","start_date":"2024-01-30","end_date":"2024-02-01",)"
       R"("quantity":10.0,"flows":[{"operation_plan_id":7,"operation_name":"Make",)"
       R"("quantity":20.0,"date":"2024-01-30","sku_name":"C@L","flow_type":"Consume"},)"
       R"({"operation_plan_id":7,"operation_name":"Make","quantity":10.0,"date":"2024-02-01",)"
       R"("sku_name":"P@L","flow_type":"Produce"}]}]})"},
      {to_json(std::vector<DemandInfo>{{"D1", 125.0, date(2024, 2, 1), 3, "P@L"},
                                       {"D2", 0.1, date(2024, 2, 2), 0, "P@L", 100.0}}),
       R"([{"id":"D1","quantity":125.0,"request_date":"2024-02-01","max_lateness":3,)"
       R"("sku_name":"P@L","total_satisfied":-0.0},{"id":"D2","quantity":0.1,)"
       R"("request_date":"2024-02-02","max_lateness":0,"sku_name":"P@L","total_satisfied":100.0}])"},
      {to_json(std::vector<ResourceInfo>{{"R1"}, {"R2", false, 8.0, 7.0, 13.0, 2}}),
       R"([{"name":"R1","is_constrained":true,"total_capacity":-0.0,"available_capacity":-0.0,)"
       R"("utilization_percentage":0.0,"capacity_buckets_count":0},{"name":"R2",)"
       R"("is_constrained":false,"total_capacity":8.0,"available_capacity":7.0,)"
       R"("utilization_percentage":13.0,"capacity_buckets_count":2}])"},
      {to_json(std::vector<ResourceInfo>{}), "[]"},
      {to_json(ScenarioStats{"S", 1, 2, 3, 4, 5}),
       R"({"scenario_name":"S","sku_count":1,"operation_count":2,"operation_plan_count":3,)"
       R"("demand_count":4,"resource_count":5})"},
      {to_json(NetworkUpstreamOfSKUResponse{false, "SKU 'P@L' not found in scenario 'Base'",
                                            std::nullopt}),
       R"({"success":false,"message":"SKU 'P@L' not found in scenario 'Base'","graph":null})"},
      {to_json(NetworkUpstreamOfSKUResponse{true, "ok", json::Value(graph)}),
       R"({"success":true,"message":"ok","graph":{"edges":[],"nodes":[{"name":"P@L",)"
       R"("properties":{"a":"1","b":"2"}}]}})"},
      {to_json(GetProductsAtLocationResponse{true, "L", "Base", {"P1", "P2"}, "Found"}),
       R"({"success":true,"location_id":"L","scenario_id":"Base","products":["P1","P2"],)"
       R"("message":"Found"})"},
      {to_json(GetLocationsForProductResponse{true, "P", "S", {}, "Found"}),
       R"({"success":true,"product_id":"P","scenario_id":"S","locations":[],"message":"Found"})"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every record that differs.
  // A failure prints both texts, which is enough to tell which record it was.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace supply::web
