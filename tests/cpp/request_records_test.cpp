/*
 * Checks how JSON bodies become request records, and the exact message when they are refused. Most
 * tests are tables of bodies passed to read_request, whose result is tested with ok() before
 * value() or error() is used. A record may arrive as an object with named fields or as an array
 * with the fields in fixed positions. Messages end with a line and column, so editing a body in a
 * table usually means recounting its expected column.
 */
#include "web/requests.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace supply::web {
namespace {

struct RetrieveCase {
  std::string body;
  std::string_view sku_name;
  // Empty both when the field is absent and when it is null; the reader does not distinguish the
  // two.
  std::optional<std::string_view> scenario_id;
};

TEST(RequestRecordTest, RetrieveSkuRequestReadsInObjectAndArrayForm) {
  // Unknown keys are skipped along with whatever is nested in them, fields may come in either
  // order, and whitespace around tokens is ignored. The escape for é must come out as the two
  // UTF-8 bytes c3 a9. An empty sku_name is accepted, since only presence and type are checked.
  const std::vector<RetrieveCase> cases = {
      {R"({"sku_name":"A@B"})", "A@B", std::nullopt},
      {R"({"sku_name":"A@B","scenario_id":null})", "A@B", std::nullopt},
      {R"({"sku_name":"A@B","extra":[{"x":[1,{"y":null}]},"z"]})", "A@B", std::nullopt},
      {R"({"scenario_id":"S","sku_name":""})", "", "S"},
      {" \n{ \"sku_name\" : \"caf\\u00e9\" , \"scenario_id\" : \"S 1\" } \n", "caf\xc3\xa9", "S 1"},
      {R"(["A@B",null])", "A@B", std::nullopt},
      {R"(["A@B","S"])", "A@B", "S"},
  };
  for (const auto& c : cases) {
    auto read = read_request<RetrieveSKURequest>(c.body);
    // Stops the test before value() is used on a failed read, and prints the body with its error
    // to identify the row.
    ASSERT_TRUE(read.ok()) << c.body << ": " << read.error();
    EXPECT_EQ(read.value().sku_name, c.sku_name);
    EXPECT_EQ(read.value().scenario_id, c.scenario_id);
  }
}

struct FailureCase {
  std::string body;
  std::string_view message;
};

// The array form is stricter than the object form: an object may omit scenario_id, but an array of
// one element is refused with "invalid length 1". An element beyond the second counts as trailing
// characters.
TEST(RequestRecordTest, RetrieveSkuRequestFailuresNameTheProblemAndPlace) {
  // Columns start at 1 and begin again after a newline, and an empty body reports column 0. In the
  // repeated sku_name row the second key's closing quote is character 26, so the duplicate is
  // reported there, before the wrongly typed 5 is read. A sequence in place of a string is
  // reported one column before its bracket: the bracket is character 13 and the message says 12.
  const std::vector<FailureCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `sku_name` at line 1 column 2"},
      {"{\n}", "missing field `sku_name` at line 2 column 1"},
      {R"({"scenario_id":"S"})", "missing field `sku_name` at line 1 column 19"},
      {R"({"sku_name":"a","sku_name":5})", "duplicate field `sku_name` at line 1 column 26"},
      {R"({"scenario_id":null,"scenario_id":"S","sku_name":"a"})",
       "duplicate field `scenario_id` at line 1 column 33"},
      {R"({"sku_name":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
      {R"({"sku_name":null})", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"sku_name":["a"]})", "invalid type: sequence, expected a string at line 1 column 12"},
      {R"({"sku_name":"a","scenario_id":1.5})",
       "invalid type: floating point `1.5`, expected a string at line 1 column 33"},
      {R"({"sku_name":"a","scenario_id":false})",
       "invalid type: boolean `false`, expected a string at line 1 column 35"},
      {"5", "invalid type: integer `5`, expected struct RetrieveSKURequest at line 1 column 1"},
      {R"("A@B")",
       R"(invalid type: string "A@B", expected struct RetrieveSKURequest at line 1 column 5)"},
      {"null", "invalid type: null, expected struct RetrieveSKURequest at line 1 column 4"},
      {R"(["A@B"])",
       "invalid length 1, expected struct RetrieveSKURequest with 2 elements at line 1 column 7"},
      {"[]",
       "invalid length 0, expected struct RetrieveSKURequest with 2 elements at line 1 column 2"},
      {R"(["A@B",null,1])", "trailing characters at line 1 column 13"},
      {R"(["A@B",null,])", "trailing comma at line 1 column 13"},
      {R"(["A@B" null])", "expected `,` or `]` at line 1 column 8"},
      {R"({"sku_name":"a"} x)", "trailing characters at line 1 column 18"},
      {R"({"sku_name":"a"}{})", "trailing characters at line 1 column 17"},
      {R"({"sku_name":"a",})", "trailing comma at line 1 column 17"},
      {R"({"sku_name" "a"})", "expected `:` at line 1 column 13"},
      {R"({sku_name:"a"})", "key must be a string at line 1 column 2"},
      {R"({"sku_name":"a")", "EOF while parsing an object at line 1 column 15"},
      {R"({"sku_name":"a)", "EOF while parsing a string at line 1 column 14"},
      {R"({"sku_name":"a","x":[1,)", "EOF while parsing a value at line 1 column 23"},
      {R"({"sku_name":"a","x":tru})", "expected ident at line 1 column 24"},
  };
  for (const auto& c : cases) {
    auto read = read_request<RetrieveSKURequest>(c.body);
    ASSERT_FALSE(read.ok()) << c.body;
    EXPECT_EQ(read.error(), c.message) << c.body;
  }
}

TEST(RequestRecordTest, SkippedValuesAreBoundedInDepth) {
  // Builds a valid record whose unknown field holds the given number of nested arrays. The text
  // before the first bracket is 20 characters long, which fixes the column expected below.
  const auto nested = [](int depth) {
    return R"({"sku_name":"a","x":)" + std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']') + "}";
  };
  EXPECT_TRUE(read_request<RetrieveSKURequest>(nested(127)).ok());  // 128 with the record
  // One level more than allowed. The record uses the first level, so the 128th bracket would be
  // level 129, and it stands at column 20 + 128 = 148.
  auto too_deep = read_request<RetrieveSKURequest>(nested(128));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 148");
  // Two million unclosed brackets after a 5-character prefix. Reading has to stop at the 128th
  // one, column 5 + 128 = 133, so the depth reached does not grow with the input. The limit is
  // also reported ahead of the missing sku_name and the missing closing brackets.
  const std::string only_openings = R"({"x":)" + std::string(2'000'000, '[');
  auto bomb = read_request<RetrieveSKURequest>(only_openings);
  ASSERT_FALSE(bomb.ok());
  EXPECT_EQ(bomb.error(), "recursion limit exceeded at line 1 column 133");
}

TEST(RequestRecordTest, SupplyChainSizeReadsNamesAndUnitObjects) {
  // A size is either a plain name or an object with that name as its single key and null as its
  // value. Both spellings give the same enum value, and the second also works inside the array
  // form.
  const std::vector<std::pair<std::string, SupplyChainSize>> accepted = {
      {R"({"size":"SMALL"})", SupplyChainSize::SMALL},
      {R"({"size":"MEDIUM"})", SupplyChainSize::MEDIUM},
      {R"({"size":{"LARGE":null}})", SupplyChainSize::LARGE},
      {R"({"size": { "MEDIUM" : null } })", SupplyChainSize::MEDIUM},
      {R"([{"SMALL":null}])", SupplyChainSize::SMALL},
  };
  for (const auto& [body, size] : accepted) {
    auto read = read_request<CreateSupplyChainRequest>(body);
    ASSERT_TRUE(read.ok()) << body << ": " << read.error();
    EXPECT_EQ(read.value().size, size) << body;
  }
  // Names are case-sensitive. The column shows how far reading got: for "small" it is the closing
  // quote at 15, while a number or null in place of a size is refused on its first character at 9.
  // A second key beside LARGE is refused at 21, the last character of null, before the comma is
  // consumed.
  const std::vector<FailureCase> refused = {
      {R"({"size":"small"})",
       "unknown variant `small`, expected one of `SMALL`, `MEDIUM`, `LARGE` at line 1 column 15"},
      {R"({"size":1})", "expected value at line 1 column 9"},
      {R"({"size":null})", "expected value at line 1 column 9"},
      {R"({"size":{"LARGE":1}})", "invalid type: integer `1`, expected unit at line 1 column 18"},
      {R"({"size":{"LARGE" null}})", "expected `:` at line 1 column 18"},
      {R"({"size":{"LARGE":null,"x":1}})", "expected value at line 1 column 21"},
      {R"({"size":{"HUGE":null}})",
       "unknown variant `HUGE`, expected one of `SMALL`, `MEDIUM`, `LARGE` at line 1 column 15"},
      {R"({"size":{5:null}})",
       "invalid type: integer `5`, expected variant identifier at line 1 column 10"},
      {R"({"size":{}})", "expected value at line 1 column 10"},
      {"{}", "missing field `size` at line 1 column 2"},
      {"[]",
       "invalid length 0, expected struct CreateSupplyChainRequest with 1 element at line 1 "
       "column 2"},
  };
  for (const auto& c : refused) {
    auto read = read_request<CreateSupplyChainRequest>(c.body);
    ASSERT_FALSE(read.ok()) << c.body;
    EXPECT_EQ(read.error(), c.message) << c.body;
  }
}

TEST(RequestRecordTest, OtherRecordsReadTheirFields) {
  auto upstream = read_request<UpstreamResourcesRequest>(R"({"sku_names":["a","b",""]})");
  ASSERT_TRUE(upstream.ok());
  // The empty name is kept as an element, and the order of the list is preserved.
  EXPECT_EQ(upstream.value().sku_names, (std::vector<std::string>{"a", "b", ""}));
  // The outer array is the record and the inner one its only field, so an empty list of names is
  // valid.
  EXPECT_TRUE(read_request<UpstreamResourcesRequest>(R"([[]])").ok());

  auto scenario = read_request<CreateScenarioRequest>(R"({"id":"S1","description":"d"})");
  ASSERT_TRUE(scenario.ok());
  EXPECT_EQ(scenario.value().id, "S1");
  // parent_id may be left out of the object form, whereas the description is required, as the
  // refusal near the end of this test shows.
  EXPECT_FALSE(scenario.value().parent_id);
  EXPECT_EQ(scenario.value().description, "d");
  // Positions in the array form are id, parent_id, description.
  auto with_parent = read_request<CreateScenarioRequest>(R"(["S2","Base","copy"])");
  ASSERT_TRUE(with_parent.ok());
  EXPECT_EQ(with_parent.value().parent_id, "Base");

  // The location is given before the product, so a reader that filled fields by position would
  // swap the two names.
  auto network = read_request<NetworkUpstreamOfSKURequest>(
      R"({"location_name":"DC","product_name":"P","scenario_id":null})");
  ASSERT_TRUE(network.ok());
  EXPECT_EQ(network.value().product_name, "P");
  EXPECT_EQ(network.value().location_name, "DC");

  // These one-line checks read a field from a temporary result, which lives until the comparison
  // has finished.
  EXPECT_EQ(read_request<DeleteScenarioRequest>(R"({"scenario_id":"S"})").value().scenario_id, "S");
  EXPECT_EQ(read_request<GetOperationPlansRequest>(R"(["Op",null])").value().operation_name, "Op");
  EXPECT_EQ(
      read_request<GetProductsAtLocationRequest>(R"({"location_id":"L"})").value().location_id,
      "L");
  EXPECT_EQ(read_request<GetLocationsForProductRequest>(R"({"product_id":"P","scenario_id":"S"})")
                .value()
                .scenario_id,
            "S");

  // The list and its elements are checked separately: a string or map in place of the list is
  // refused as a whole, while a number inside it is refused at that element, column 15. As with
  // sequences, the map is reported one column before its brace, 13 and not 14.
  const std::vector<std::pair<std::string, std::string_view>> refused = {
      {R"({"sku_names":"a"})",
       R"(invalid type: string "a", expected a sequence at line 1 column 16)"},
      {R"({"sku_names":[1]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"sku_names":["a",]})", "trailing comma at line 1 column 19"},
      {R"({"sku_names":{}})", "invalid type: map, expected a sequence at line 1 column 13"},
  };
  for (const auto& [body, message] : refused) {
    auto read = read_request<UpstreamResourcesRequest>(body);
    ASSERT_FALSE(read.ok()) << body;
    EXPECT_EQ(read.error(), message) << body;
  }
  auto no_description = read_request<CreateScenarioRequest>(R"({"id":"S"})");
  ASSERT_FALSE(no_description.ok());
  // A missing field is known only once the object closes, so the column is that of the closing
  // brace, the 10th character.
  EXPECT_EQ(no_description.error(), "missing field `description` at line 1 column 10");
  auto short_network = read_request<NetworkUpstreamOfSKURequest>(R"(["P","L"])");
  ASSERT_FALSE(short_network.ok());
  // All three positions must be filled even though scenario_id may be null. The two-element array
  // is refused at its closing bracket, column 9.
  EXPECT_EQ(short_network.error(),
            "invalid length 2, expected struct NetworkUpstreamOfSKURequest with 3 elements at "
            "line 1 column 9");
}

}  // namespace
}  // namespace supply::web
