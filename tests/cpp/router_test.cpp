/*
 * Takes requests through routing without a socket: a method and target are matched against a route
 * table, a request head is admitted or refused, a failed body read becomes a reply, and a matched
 * route is run. The service's own route_table() serves the cases about real paths, while small
 * local tables serve those about table order and failures. A match points into the table it was
 * found in, so the table must outlive the match. Admission does the same matching and ends in
 * either a match or a reply, and running a route needs the match together with the raw target and
 * the body.
 */
#include "web/router.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "web/content_type.h"
#include "web/dispatch.h"
#include "web/routes.h"

namespace supply::web {
namespace {

// One request line with the result wanted from match_route. The views refer to string literals, so
// they stay valid for the whole test. Rows that leave out scenario_id still check it: the match
// must then report no id at all.
struct MatchCase {
  std::string_view method;
  std::string_view target;
  std::optional<std::string_view> pattern;  // nothing: no route
  std::optional<std::string_view> scenario_id = std::nullopt;
};

// The query is cut off before comparing, while case, doubled slashes and trailing slashes all
// count. A placeholder takes exactly one segment that is not empty, and segments are split before
// they are decoded: "/skus/a%2Fb" matches with the id "a/b", but "/skus/a/b" has one segment too
// many and matches nothing. A GET route does not answer HEAD.
TEST(RouterTest, MatchesExactPathAndMethodOnly) {
  const std::vector<MatchCase> cases = {
      {"GET", "/health", "/health"},
      {"GET", "/health?verbose=1", "/health"},
      {"GET", "/health/", std::nullopt},
      {"POST", "/health", std::nullopt},
      {"HEAD", "/health", std::nullopt},
      {"get", "/health", std::nullopt},
      {"GET", "/Health", std::nullopt},
      {"GET", "//health", std::nullopt},
      {"GET", "http://127.0.0.1:8080/health", std::nullopt},
      {"POST", "/retrieve", "/retrieve"},
      {"GET", "/retrieve", std::nullopt},
      {"GET", "/skus", "/skus"},
      {"GET", "/skus/Base", "/skus/{scenario_id}", "Base"},
      {"GET", "/skus/", std::nullopt},
      {"GET", "/skus/a/b", std::nullopt},
      {"GET", "/skus/Base/", std::nullopt},
      {"GET", "/skus/a%2Fb", "/skus/{scenario_id}", "a/b"},
      {"GET", "/skus/What%20if?x=1", "/skus/{scenario_id}", "What if"},
      {"GET", "/operations/a+b", "/operations/{scenario_id}", "a+b"},
      {"GET", "/operations", "/operations"},
      {"POST", "/operations", std::nullopt},
      {"GET", "/scenarios/list", "/scenarios/list"},
      {"GET", "/scenarios/list/", std::nullopt},
      {"GET", "/scenarios", std::nullopt},
      {"GET", "/demands", "/demands"},
      {"GET", "/demands/What%20if", "/demands/{scenario_id}", "What if"},
      {"POST", "/demands", std::nullopt},
      {"GET", "/resources", "/resources"},
      {"GET", "/resources/Base", "/resources/{scenario_id}", "Base"},
      {"GET", "/resources/", std::nullopt},
      {"GET", "/stats", "/stats"},
      {"GET", "/stats/S1?x=1", "/stats/{scenario_id}", "S1"},
      {"GET", "/stats/a/b", std::nullopt},
      {"POST", "/inventory-profile", "/inventory-profile"},
      {"GET", "/inventory-profile", std::nullopt},
      {"POST", "/operation-plans", "/operation-plans"},
      {"POST", "/operation-plans/Base", std::nullopt},
      {"POST", "/supply-chain/create", "/supply-chain/create"},
      {"GET", "/supply-chain/create", std::nullopt},
      {"POST", "/upstream-resources", "/upstream-resources"},
      {"GET", "/upstream-resources", std::nullopt},
      {"POST", "/upstream-supply-chain", "/upstream-supply-chain"},
      {"POST", "/upstream-supply-chain/", std::nullopt},
      {"POST", "/network/upstream_of", "/network/upstream_of"},
      {"POST", "/network/upstream-of", std::nullopt},
      {"POST", "/products-at-location", "/products-at-location"},
      {"GET", "/products-at-location", std::nullopt},
      {"POST", "/locations-for-product?x=1", "/locations-for-product"},
      {"POST", "/scenarios/create", "/scenarios/create"},
      {"GET", "/scenarios/create", std::nullopt},
      {"POST", "/scenarios/delete", "/scenarios/delete"},
      {"POST", "/scenarios/list", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto match = match_route(route_table(), c.method, c.target);
    // Must be fatal: the lines below dereference both the match and the wanted pattern, so the two
    // have to agree on being present.
    ASSERT_EQ(match.has_value(), c.pattern.has_value()) << c.method << " " << c.target;
    if (!match) continue;
    EXPECT_EQ(match->route->pattern, *c.pattern) << c.target;
    EXPECT_EQ(match->scenario_id, c.scenario_id) << c.target;
  }
}

// Compares the table as a whole list, so a route that is added, dropped or moved fails here.
// Position matters because the first matching row wins.
TEST(RouterTest, ServiceTableHoldsEveryRouteInRegistrationOrder) {
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"GET", "/health"},
      {"POST", "/retrieve"},
      {"GET", "/skus/{scenario_id}"},
      {"GET", "/skus"},
      {"GET", "/operations/{scenario_id}"},
      {"GET", "/operations"},
      {"POST", "/upstream-resources"},
      {"POST", "/upstream-supply-chain"},
      {"POST", "/scenarios/create"},
      {"GET", "/scenarios/list"},
      {"POST", "/supply-chain/create"},
      {"POST", "/scenarios/delete"},
      {"POST", "/inventory-profile"},
      {"POST", "/operation-plans"},
      {"GET", "/demands/{scenario_id}"},
      {"GET", "/demands"},
      {"GET", "/resources/{scenario_id}"},
      {"GET", "/resources"},
      {"GET", "/stats/{scenario_id}"},
      {"GET", "/stats"},
      {"POST", "/network/upstream_of"},
      {"POST", "/products-at-location"},
      {"POST", "/locations-for-product"},
  };
  std::vector<std::pair<std::string_view, std::string_view>> table;
  for (const Route& route : route_table()) {
    table.emplace_back(route.method, route.pattern);
    // Every POST route reads its body as a record; no GET route has a body.
    EXPECT_EQ(route.json_body, route.method == "POST") << route.pattern;
  }
  EXPECT_EQ(table, expected);
}

// The first two rows have the same method and pattern and can only be told apart by address, so
// the test compares route pointers. The POST lookup shows that a row with a fitting path but
// another method is passed over and the search goes on.
TEST(RouterTest, FirstRouteInTableOrderWins) {
  // The handlers are never called in this test. The plus sign in the table turns each captureless
  // lambda into a plain function pointer.
  const auto first = [](const RouteInput&) { return empty_reply(201); };
  const auto second = [](const RouteInput&) { return empty_reply(202); };
  const Route routes[] = {
      {"GET", "/items/{scenario_id}", +first},
      {"GET", "/items/{scenario_id}", +second},
      {"POST", "/items/{scenario_id}", +second},
  };
  const auto get = match_route(routes, "GET", "/items/x");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->route, &routes[0]);
  const auto post = match_route(routes, "POST", "/items/x");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->route, &routes[2]);
}

struct DecodeCase {
  std::string_view segment;
  std::string_view decoded;
};

// Escapes are decoded with hex digits of either case, a malformed escape such as "%zz" stays as
// written, and a plus sign is not a space. Bytes that are not valid UTF-8 then become replacement
// characters: the cut-off sequence F0 9F 98 gives one, but the surrogate ED A0 80 gives three,
// because A0 cannot follow ED and so each byte fails alone.
TEST(RouterTest, SegmentsArePercentDecodedWithInvalidUtf8Replaced) {
  const std::string_view kBad = "\xEF\xBF\xBD";
  // The literal ending in "A" is split in two because a hex escape in C++ takes in every hex digit
  // after it, and A is one.
  const std::vector<DecodeCase> cases = {
      {"Base", "Base"},
      {"%20", " "},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"caf%c3%a9", "caf\xC3\xA9"},
      {"%zz%4", "%zz%4"},
      {"100%", "100%"},
      {"a+b", "a+b"},
      {"%e9", kBad},
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%F0%9F%98", kBad},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%E2%82A",
       "\xEF\xBF\xBD"
       "A"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.segment), c.decoded) << c.segment;
}

// Type and subtype ignore case and outer spaces are dropped. The subtype must be json itself or
// end in +json, so "json-patch" and "xml+jsonp" fail. A parameter needs a name, an equals sign and
// a closed quote if it opens one; a bad parameter rejects the whole header even when the type is
// right.
TEST(ContentTypeTest, JsonSubtypeOrSuffixWithWellFormedParameters) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON;charset=\"utf-8\"", true},
      {"application/vnd.api+json", true},
      {"application/vnd.api+JSON; charset=utf-8", true},
      {"text/json", true},
      {" application/json ", true},
      {"text/plain", false},
      {"application/json-patch", false},
      {"application/jsonx", false},
      {"application/xml+jsonp", false},
      {"json", false},
      {"/json", false},
      {"application/", false},
      {"", false},
      {"application/json; charset", false},
      {"application/json; =utf-8", false},
      {"application/json; charset=\"utf-8", false},
      {"application/json x", false},
      {"application json", false},
  };
  for (const auto& [header, json] : cases) {
    EXPECT_EQ(is_json_content_type(header), json) << header;
  }
}

// A request head and the outcome wanted from admit. An empty content_length stands for a request
// that does not declare its size, and status 0 is a marker of this table, not an HTTP status.
struct AdmitCase {
  std::string_view method;
  std::string_view target;
  std::optional<std::string_view> content_type;
  std::optional<uint64_t> content_length;
  unsigned status;  // 0: admitted
  std::string_view body;
};

// Rows with several faults fix the order of the checks: route first, then content type, then
// declared length. A text/plain body of 3,000,000 bytes therefore gets 400, not 413. The limit
// itself is allowed: 2,097,152 bytes pass and one more is refused. A body of undeclared length is
// admitted, since its size only shows while it is read.
TEST(DispatchTest, HeadsAreCheckedBeforeAnyBodyIsRead) {
  const std::vector<AdmitCase> cases = {
      {"GET", "/nowhere", std::nullopt, std::nullopt, 404, ""},
      {"DELETE", "/health", std::nullopt, std::nullopt, 404, ""},
      {"POST", "/nowhere", "application/json", 5, 404, ""},
      {"GET", "/health", std::nullopt, std::nullopt, 0, ""},
      {"GET", "/health", "text/plain", 3'000'000, 0, ""},  // no JSON body on GET routes
      {"POST", "/retrieve", "application/json", 10, 0, ""},
      {"POST", "/retrieve", std::nullopt, 10, 400, "Content type error"},
      {"POST", "/retrieve", "text/plain", 10, 400, "Content type error"},
      {"POST", "/retrieve", "text/plain", 3'000'000, 400, "Content type error"},
      {"POST", "/retrieve", "application/json", 2'097'152, 0, ""},
      {"POST", "/retrieve", "application/json", 2'097'153, 413,
       "JSON payload (2097153 bytes) is larger than allowed (limit: 2097152 bytes)."},
      {"POST", "/retrieve", "application/json", std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    const Admission admission =
        admit(route_table(), RequestHead{c.method, c.target, c.content_type, c.content_length});
    // Admitted means a match and no reply; the refused rows below require the reverse, so a caller
    // can test either field.
    if (c.status == 0) {
      EXPECT_TRUE(admission.match && !admission.reply) << c.method << " " << c.target;
      continue;
    }
    ASSERT_TRUE(admission.reply) << c.method << " " << c.target;
    EXPECT_FALSE(admission.match);
    EXPECT_EQ(admission.reply->status, c.status) << c.target;
    EXPECT_EQ(admission.reply->body, c.body) << c.target;
    EXPECT_EQ(admission.reply->content_type, c.status == 404 ? "" : "text/plain; charset=utf-8");
  }
}

// The text for a body that is too large names only the limit, unlike the one from admit, which can
// also quote the declared size. The text for an invalid body ends with the detail passed in.
TEST(DispatchTest, BodyFailuresGiveTheLimitOrTheReadingText) {
  const Reply too_large = body_failure(DecodeStatus::TooLarge, "");
  EXPECT_EQ(too_large.status, 413u);
  EXPECT_EQ(too_large.body, "JSON payload has exceeded limit (2097152 bytes).");
  const Reply invalid = body_failure(DecodeStatus::Invalid, "incorrect header check");
  EXPECT_EQ(invalid.status, 400u);
  EXPECT_EQ(invalid.body, "Error that occur during reading payload: incorrect header check");
  EXPECT_EQ(invalid.content_type, "text/plain; charset=utf-8");
}

TEST(DispatchTest, RoutesRunWithTheirInputAndFailuresBecome500) {
  const auto retrieve = match_route(route_table(), "POST", "/retrieve");
  ASSERT_TRUE(retrieve);
  // Runs the service's own handler for the route, so the JSON reading and the reply text are
  // covered along with run_route.
  Reply ok = run_route(*retrieve, "/retrieve", R"({"sku_name":"P@L","scenario_id":"S"})");
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.content_type, "application/json");
  EXPECT_EQ(ok.body, R"({"success":true,"message":"SKU info retrieved for: P@L"})");

  // An unreadable body is answered with 400 and the position where reading stopped: in "{}" the
  // missing field is noticed at the closing brace, column 2.
  Reply bad = run_route(*retrieve, "/retrieve", "{}");
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(bad.body, "Json deserialize error: missing field `sku_name` at line 1 column 2");

  // Puts both inputs in the reply body so one comparison shows them. The path arrives without its
  // query but still encoded, while the id is decoded: "/echo/S%201?q" gives "/echo/S%201" and "S
  // 1". The plain "/echo" row names no scenario, and its handler sees "Base".
  const auto echo = [](const RouteInput& input) {
    return text_reply(200, std::string(input.path) + " " + input.scenario_id);
  };
  const auto fail = [](const RouteInput&) -> Reply { throw std::runtime_error("boom"); };
  const Route routes[] = {
      {"GET", "/echo/{scenario_id}", +echo},
      {"GET", "/echo", +echo, false, true},
      {"GET", "/fail", +fail},
  };
  EXPECT_EQ(run_route(*match_route(routes, "GET", "/echo/S%201"), "/echo/S%201?q", "").body,
            "/echo/S%201 S 1");
  EXPECT_EQ(run_route(*match_route(routes, "GET", "/echo"), "/echo", "").body, "/echo Base");
  // run_route catches what a handler throws. The reply has an empty body, so the exception's text
  // does not reach the client, and it asks for the connection to be closed.
  const Reply failed = run_route(*match_route(routes, "GET", "/fail"), "/fail", "");
  EXPECT_EQ(failed.status, 500u);
  EXPECT_TRUE(failed.close_connection);
  EXPECT_TRUE(failed.body.empty());
}

}  // namespace
}  // namespace supply::web
