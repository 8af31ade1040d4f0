// The network query and scenario management routes, run through the route table: exact
// bodies, statuses and printed lines. The upstream-resources route only reads "Base", so its
// tests name their SKUs after the test; the others work in scenarios of their own.

#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model_test_support.h"
#include "models/scenario.h"
#include "models/sku.h"
#include "upstream_test_network.h"
#include "utilities/upstream_traverse.h"
#include "utilities/upstream_traverse_visualize.h"
#include "web/dispatch.h"
#include "web/network_handlers.h"
#include "web/routes.h"
#include "web/scenario_handlers.h"

namespace supply::web {
namespace {

using model_test::capture_stdout;
using upstream_test::scenario_of_test;
using upstream_test::TestNetwork;

// Runs one POST request through the same route table lookup and dispatch for every test here. A
// target that matches no route gives an empty 404, so a mistyped path shows up as a failed
// comparison and the empty match is never dereferenced.
Reply call(std::string_view target, std::string_view body) {
  const auto match = match_route(route_table(), "POST", target);
  if (!match) return empty_reply(404);
  return run_route(*match, target, body);
}

// The body is compared as one exact string, so key order and spacing count. The status check
// prints the body on failure, because the error text there usually explains a wrong status.
void expect_json(const Reply& reply, unsigned status, std::string_view body) {
  EXPECT_EQ(reply.status, status) << reply.body;
  EXPECT_EQ(reply.content_type, "application/json");
  EXPECT_EQ(reply.body, body);
}

// Texts are wrapped without any escaping, so they must hold no quotes or backslashes. No texts
// give [], and a, b give ["a","b"].
std::string quoted_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ",\"" : "\"") + texts[i] + "\"";
  return out + "]";
}

// Random node and edge ids become <0>, <1>, ... in order of first appearance, so a body can be
// compared whole while references between ids stay checked.
std::string with_numbered_ids(const std::string& body) {
  // Static, so the pattern is compiled once. It takes only lowercase version 4 UUIDs: the third
  // group starts with 4 and the fourth with 8, 9, a or b. Any other text stays as it is.
  static const std::regex uuid(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::map<std::string, size_t> numbers;
  std::string out;
  auto from = body.cbegin();
  for (std::sregex_iterator it(body.begin(), body.end(), uuid), end; it != end; ++it) {
    out.append(from, (*it)[0].first);
    // The size is read before the insertion, so the first id gets 0 and the next new one 1. For an
    // id already seen, try_emplace keeps the old entry: ids X, Y, X come out as <0>, <1>, <0>.
    const auto [entry, added] = numbers.try_emplace(it->str(), numbers.size());
    out += '<';
    out += std::to_string(entry->second);
    out += '>';
    from = (*it)[0].second;
  }
  // Adds the text after the last id, or the whole body when there was no id at all.
  out.append(from, body.cend());
  return out;
}

// --- upstream resources (always "Base") ---

struct UpstreamResourcesCase {
  std::string label;
  std::vector<std::string> names;  // "~" stands for the test's prefix
  unsigned status;
  // For a 404 this holds the error message as its single element, since the route answers with it
  // in the same "resources" list.
  std::vector<std::string> resources;
};

// Each row is a request with its expected list, and the order of that list is checked too. A needs
// Press itself and reaches Oven through B, whose own use of Press adds no second entry.
TEST(WebNetworkHandlersTest, UpstreamResourcesResolveNamesInBaseOnly) {
  const std::string p = "WebNetworkUpstream.";
  // The braces matter: with parentheses this line would declare a function instead of a network.
  TestNetwork base{std::string(kBaseScenario)};
  base.produce(p + "A", base.operation(p + "MakeA", {{p + "B", 1}}, {{p + "Press", 1}}));
  base.produce(p + "B", base.operation(p + "MakeB", {}, {{p + "Oven", 1}, {p + "Press", 2}}));
  base.produce(p + "C", base.operation(p + "MakeC", {}, {{p + "Press", 1}}));
  base.sku(p + "Bare");
  // This SKU is registered only in the test's own scenario, so the route must report it as
  // missing.
  TestNetwork other(scenario_of_test("web_network"));
  other.produce(p + "Elsewhere", other.operation(p + "MakeE", {}, {{p + "Kiln", 1}}));

  const std::vector<UpstreamResourcesCase> cases = {
      {"no names", {}, 200, {}},
      {"one SKU walks its whole upstream", {"A"}, 200, {p + "Press", p + "Oven"}},
      {"a shared resource is listed once", {"C", "B"}, 200, {p + "Press", p + "Oven"}},
      {"a name given twice", {"A", "A"}, 200, {p + "Press", p + "Oven"}},
      {"nothing upstream", {"Bare"}, 200, {}},
      {"missing names in request order, repeats kept",
       {"A", "X", "Y", "X"},
       404,
       {"SKUs not found: " + p + "X, " + p + "Y, " + p + "X"}},
      {"an SKU of another scenario is missing",
       {"Elsewhere"},
       404,
       {"SKUs not found: " + p + "Elsewhere"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The request and the expected output grow together, one printed line per name. The header is
    // printed even for no names, and A, X, Y, X expects four lines after it although the answer is
    // a 404.
    std::string body = "{\"sku_names\":[";
    std::string printed = "Getting upstream resources\n";
    for (size_t i = 0; i < c.names.size(); ++i) {
      // The prefix is put on here, so the rows hold short names while their expected resources and
      // messages spell it out.
      body += (i ? ",\"" : "\"") + p + c.names[i] + "\"";
      printed += "Getting upstream resources for: " + p + c.names[i] + "\n";
    }
    body += "]}";
    // Declared outside the lambda because capture_stdout returns the printed text; the reply has
    // to come out by reference.
    Reply reply;
    EXPECT_EQ(capture_stdout([&] { reply = call("/upstream-resources", body); }), printed);
    expect_json(reply, c.status,
                std::string("{\"success\":") + (c.status == 200 ? "true" : "false") +
                    ",\"resources\":" + quoted_list(c.resources) + "}");
  }
}

// --- upstream supply chain and graph ---

TEST(WebNetworkHandlersTest, UpstreamSupplyChainGivesTodaysTreeOr404) {
  TestNetwork n(scenario_of_test("web_network"));
  n.produce("A@L", n.operation("MakeA", {{"B@L", 2}}, {{"Press", 1}}));
  const std::string s = n.scenario();

  const Reply found =
      call("/upstream-supply-chain", "{\"sku_name\":\"A@L\",\"scenario_id\":\"" + s + "\"}");
  // The expected tree comes from calling the traversal directly with the local date. This test
  // therefore checks what the route passes on and how it writes the lines, not whether the tree
  // itself is right.
  const auto lines = upstream_traverse::get_supply_chain(n.sku("A@L"), 0, local_today());
  // Without this, a traversal that finds nothing would match an equally empty answer and the test
  // would prove little.
  ASSERT_FALSE(lines.empty());
  std::string list = "[";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) list += ',';
    list += json::to_text(lines[i]);
  }
  expect_json(found, 200, "{\"success\":true,\"supply_chain\":" + list + "]}");

  // Registered elsewhere only: the effective scenario decides, "Base" without an id.
  expect_json(call("/upstream-supply-chain", "{\"sku_name\":\"A@L\"}"), 404,
              "{\"success\":false,\"supply_chain\":[\"SKU 'A@L' not found in scenario 'Base'\"]}");
  // The record may also come as an array, read by position: the first element is the SKU name, the
  // second the scenario id.
  expect_json(call("/upstream-supply-chain", "[\"A@L\",\"Other\"]"), 404,
              "{\"success\":false,\"supply_chain\":[\"SKU 'A@L' not found in scenario 'Other'\"]}");
}

TEST(WebNetworkHandlersTest, LocalTodayIsTheClocksCivilDate) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The fields need shifting before use: tm_year counts from 1900 and tm_mon from 0, so 5 March
  // 2024 is held as 124, 2, 5.
  localtime_r(&now, &local);
  const Date today = local_today();
  // Around midnight the clock may move on between the two readings.
  const Date read = *Date::from_ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The clock was read before local_today() ran, so the handler's date can be one day later but
  // not one day earlier.
  EXPECT_TRUE(today == read || today == read.add_days(1)) << today.to_string();
}

TEST(WebNetworkHandlersTest, UpstreamOfComposesTheNameAndSortsGraphKeys) {
  TestNetwork n(scenario_of_test("web_network"));
  n.produce("A@L", n.operation("MakeA", {{"B@L", 2}}, {{"Press", 1}}));
  const std::string s = n.scenario();

  const Reply reply =
      call("/network/upstream_of",
           "{\"scenario_id\":\"" + s + "\",\"product_name\":\"A\",\"location_name\":\"L\"}");
  EXPECT_EQ(reply.status, 200);
  // The value form of the graph that the route's flags (the config's defaults) give, its ids
  // numbered in the same way.
  const auto graph = upstream_traverse_visualize::visualize_supply_chain_with_config(
      n.sku("A@L"), upstream_traverse_visualize::VisualizationConfig{});
  // A lower bound on the graph's size, so that the comparison below cannot pass on two nearly
  // empty graphs.
  EXPECT_GE(graph.nodes.size(), 4u);
  // The route and the direct call each draw their own random ids, so both texts are numbered
  // separately. They agree only if ids appear in the same order and refer to each other in the
  // same way.
  const std::string body = with_numbered_ids(reply.body);
  EXPECT_EQ(body,
            "{\"success\":true,\"message\":\"Supply chain network generated for A at L\","
            "\"graph\":" +
                with_numbered_ids(json::to_text(graph.to_json_value().value())) + "}");
  // "graph": is 8 characters long, so the graph object must start right after it, with "edges" as
  // its first key and "edge_type" as the first key of the first edge. That is the sorted key
  // order.
  EXPECT_EQ(body.find("{\"edges\":[{\"edge_type\":"), body.find("\"graph\":") + 8) << body;
  // Only a filled list is ruled out; an empty one or a missing key would pass.
  EXPECT_EQ(body.find("\"flow_plans\":[{"), std::string::npos);

  struct Missing {
    std::string body, answer;
  };
  // The name is product, "@", location, joined without checks: "A@L" with an empty location looks
  // up "A@L@". Case counts, so "a" does not find "A@L".
  const std::vector<Missing> missing = {
      {"{\"product_name\":\"A\",\"location_name\":\"L\"}",
       "SKU 'A@L' not found in scenario 'Base'"},
      {"{\"product_name\":\"A@L\",\"location_name\":\"\",\"scenario_id\":\"" + s + "\"}",
       "SKU 'A@L@' not found in scenario '" + s + "'"},
      {"{\"product_name\":\"a\",\"location_name\":\"L\",\"scenario_id\":\"" + s + "\"}",
       "SKU 'a@L' not found in scenario '" + s + "'"},
  };
  for (const auto& m : missing) {
    expect_json(call("/network/upstream_of", m.body), 404,
                "{\"success\":false,\"message\":\"" + m.answer + "\",\"graph\":null}");
  }
}

// --- products and locations ---

TEST(WebNetworkHandlersTest, ProductsAndLocationsAreSortedDistinctIds) {
  const std::string s = scenario_of_test("web_network");
  SKU::create_with_scenario("Pz", "L1", s);
  SKU::create_with_scenario("Pa", "L1", s);
  SKU::create_with_scenario("Pa", "L2", s);
  // A second registration of Pa at L1, this time as a customer SKU; the answers must still list Pa
  // and L1 once.
  SKU::create_customer_sku_with_scenario("Pa", "L1", s);
  // Sorting goes by character code, so PB comes before Pa: "B" is 66 and "a" is 97.
  SKU::create_vendor_sku_with_scenario("PB", "L1", s);

  struct Case {
    std::string path, body, answer;
  };
  // Closes the value a row leaves open and adds the scenario, so {"location_id":"L1 becomes a
  // whole record.
  const std::string in = "\",\"scenario_id\":\"" + s + "\"}";
  // A missing or null scenario id means "Base", and unknown names give 200 with an empty list, not
  // a 404. The L1 row for "Base" holds only while no test in this process registers a SKU at L1
  // there.
  const std::vector<Case> cases = {
      {"/products-at-location", "{\"location_id\":\"L1" + in,
       "{\"success\":true,\"location_id\":\"L1\",\"scenario_id\":\"" + s +
           "\",\"products\":[\"PB\",\"Pa\",\"Pz\"],\"message\":\"Found products at location "
           "'L1' in scenario '" +
           s + "'\"}"},
      {"/products-at-location", "{\"location_id\":\"L1\"}",
       "{\"success\":true,\"location_id\":\"L1\",\"scenario_id\":\"Base\",\"products\":[],"
       "\"message\":\"Found products at location 'L1' in scenario 'Base'\"}"},
      {"/products-at-location", "{\"location_id\":\"nowhere" + in,
       "{\"success\":true,\"location_id\":\"nowhere\",\"scenario_id\":\"" + s +
           "\",\"products\":[],\"message\":\"Found products at location 'nowhere' in scenario '" +
           s + "'\"}"},
      {"/locations-for-product", "{\"product_id\":\"Pa" + in,
       "{\"success\":true,\"product_id\":\"Pa\",\"scenario_id\":\"" + s +
           "\",\"locations\":[\"L1\",\"L2\"],\"message\":\"Found locations for product 'Pa' in "
           "scenario '" +
           s + "'\"}"},
      {"/locations-for-product", "{\"product_id\":\"pa\",\"scenario_id\":null}",
       "{\"success\":true,\"product_id\":\"pa\",\"scenario_id\":\"Base\",\"locations\":[],"
       "\"message\":\"Found locations for product 'pa' in scenario 'Base'\"}"},
  };
  for (const auto& c : cases) expect_json(call(c.path, c.body), 200, c.answer);
}

// --- scenario management ---

TEST(WebNetworkHandlersTest, CreatingScenariosIsGetOrCreateAndCopiesARegisteredParent) {
  const std::string parent = scenario_of_test("web_network") + ".parent";
  const std::string child = parent + ".child";
  const std::string orphan = parent + ".orphan";
  SKU::create_with_scenario("P", "L", parent);
  SKU::create_with_scenario("Q", "L", parent);
  Scenario::new_scenario(parent, std::nullopt, "parent");

  // The caller's extra fields must start with a comma. The expected answer is the same whether the
  // scenario is new or already there, so the real effect has to be checked through the registry
  // afterwards.
  const auto create = [](const std::string& id, const std::string& rest) {
    const Reply reply = call("/scenarios/create", "{\"id\":\"" + id + "\"" + rest + "}");
    expect_json(reply, 200,
                "{\"success\":true,\"message\":\"Scenario created successfully\","
                "\"scenario_id\":\"" +
                    id + "\"}");
  };
  capture_stdout(
      [&] { create(child, ",\"parent_id\":\"" + parent + "\",\"description\":\"copy\""); });
  // The copy is complete when the answer comes.
  EXPECT_EQ(SKU::get_all_skus_with_scenario(child).size(), 2u);
  const Shared<Scenario> made = Scenario::fetch(child);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->lock()->description, "copy");

  // Again, with another parent and description: nothing changes.
  create(child, ",\"parent_id\":null,\"description\":\"other\"");
  // The registry must still give the handle fetched after the first call, with its description and
  // parent untouched by the second.
  EXPECT_EQ(Scenario::fetch(child), made);
  EXPECT_EQ(made->lock()->description, "copy");
  EXPECT_EQ(made->lock()->parent_id, parent);

  // An unregistered parent is no error: its id is stored as given and no SKUs are copied.
  create(orphan, ",\"parent_id\":\"no such scenario\",\"description\":\"\"");
  ASSERT_TRUE(Scenario::fetch(orphan));
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(orphan).empty());
  EXPECT_EQ(Scenario::fetch(orphan)->lock()->parent_id, "no such scenario");
}

TEST(WebNetworkHandlersTest, DeletingRefusesBaseAndUnknownIdsAndRemovesTheRest) {
  const std::string id = scenario_of_test("web_network");
  Scenario::new_scenario(id, std::nullopt, "");
  SKU::create_with_scenario("P", "L", id);
  // Fetched before any delete request, so that the end of the test can tell whether "Base" is
  // still the same scenario.
  const Shared<Scenario> base = Scenario::fetch(kBaseScenario);
  ASSERT_TRUE(base);

  struct Case {
    std::string scenario_id;
    unsigned status;
    std::string answer;
  };
  // The rows run in order and depend on it: the first delete of the test's id succeeds and the
  // second finds nothing. Only the exact spelling "Base" is refused with 400; other spellings are
  // ordinary unknown ids.
  const std::vector<Case> cases = {
      {"Base", 400, "{\"success\":false,\"message\":\"Cannot delete BASE scenario\"}"},
      {"base", 404, "{\"success\":false,\"message\":\"Scenario 'base' not found\"}"},
      {"BASE", 404, "{\"success\":false,\"message\":\"Scenario 'BASE' not found\"}"},
      {id, 200, "{\"success\":true,\"message\":\"Successfully deleted scenario '" + id + "'\"}"},
      {id, 404, "{\"success\":false,\"message\":\"Scenario '" + id + "' not found\"}"},
      {"", 404, "{\"success\":false,\"message\":\"Scenario '' not found\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario_id);
    expect_json(call("/scenarios/delete", "{\"scenario_id\":\"" + c.scenario_id + "\"}"), c.status,
                c.answer);
  }
  EXPECT_EQ(Scenario::fetch(kBaseScenario), base);
  EXPECT_FALSE(Scenario::fetch(id));
  // Deleting a scenario takes its SKUs with it.
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(id).empty());
}

TEST(WebNetworkHandlersTest, RecordsTheFrameworkRefusesNeverReachAHandler) {
  struct Case {
    std::string path, body, answer;
  };
  // Columns count characters from 1. A missing field is reported at the closing brace, so
  // {"id":"refused"} gives 16; a wrong type is reported at the end of the value, so "A" in the
  // 17-character sku_names record also gives 16.
  const std::vector<Case> cases = {
      {"/scenarios/create", "{\"id\":\"refused\"}",
       "missing field `description` at line 1 column 16"},
      {"/scenarios/delete", "{}", "missing field `scenario_id` at line 1 column 2"},
      {"/upstream-resources", "{\"sku_names\":\"A\"}",
       "invalid type: string \"A\", expected a sequence at line 1 column 16"},
      {"/network/upstream_of", "{\"product_name\":\"A\"}",
       "missing field `location_name` at line 1 column 20"},
  };
  for (const auto& c : cases) {
    const Reply reply = call(c.path, c.body);
    EXPECT_EQ(reply.status, 400) << c.path;
    EXPECT_EQ(reply.body, "Json deserialize error: " + c.answer);
  }
  // The create request was turned down before its handler ran, so no scenario may have been
  // registered under its id.
  EXPECT_FALSE(Scenario::fetch("refused"));
}

}  // namespace
}  // namespace supply::web
