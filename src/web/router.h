#pragma once
// The route table's shape and the matching of a request to one route: exact path and method,
// with at most one "{scenario_id}" segment at the end of a path.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "web/reply.h"

namespace supply::web {

// What a route's function receives: the effective scenario of a paired route (the decoded
// path segment, or "Base" without it) and the decoded body of a JSON route.
struct RouteInput {
  std::string_view path;
  std::string scenario_id;
  std::string_view body;
  // An empty buffer lent by the connection for the answer's body, with room left by earlier
  // answers; null when none is lent. Handlers that write large bodies take it.
  std::string* room = nullptr;

  // The lent buffer, or a new one.
  std::string take_room() const { return room != nullptr ? std::move(*room) : std::string(); }
};

using RouteFunction = Reply (*)(const RouteInput&);

inline constexpr std::string_view kScenarioParameter = "{scenario_id}";

struct Route {
  std::string_view method;   // "GET" or "POST", compared exactly
  std::string_view pattern;  // "/skus" or "/skus/{scenario_id}"
  RouteFunction run;
  bool json_body = false;         // the body is read as a JSON request record first
  bool default_scenario = false;  // the paired route without its segment
  bool instant = false;  // answers without touching the model, so it runs on the event loop
};

struct RouteMatch {
  const Route* route = nullptr;
  std::optional<std::string> scenario_id;  // the decoded segment of a route that has one
};

// The request target without its query string.
std::string_view path_of(std::string_view target);

// The first route, in table order, whose method and path match; nothing when none does (also
// when only the method differs).
std::optional<RouteMatch> match_route(std::span<const Route> routes, std::string_view method,
                                      std::string_view target);

// "%XX" sequences become bytes (others stay as they are), then invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view segment);

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace supply::web
