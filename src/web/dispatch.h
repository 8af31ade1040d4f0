#pragma once
// What happens to a request apart from the socket: which route takes it, the checks made on its
// head before the body is read, and running the route with every failure turned into an answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "web/body_decoder.h"
#include "web/reply.h"
#include "web/router.h"

namespace supply::web {

struct RequestHead {
  std::string_view method;
  std::string_view target;
  std::optional<std::string_view> content_type;
  std::optional<uint64_t> content_length;
};

// Either a route whose body is to be read next, or an answer to give at once: 404 for no
// route, 400 for a JSON route without a JSON content type, 413 for a declared length above the
// cap.
struct Admission {
  std::optional<RouteMatch> match;
  std::optional<Reply> reply;
};

Admission admit(std::span<const Route> routes, const RequestHead& head);

// The answer to a body that could not be read or decoded.
Reply body_failure(DecodeStatus status, std::string_view reason);

// Runs the route, lending it `room` for its answer's body (RouteInput::room). A failure inside
// it is written to standard error and answered 500 with the connection closed; the worker goes
// on.
Reply run_route(const RouteMatch& match, std::string_view target, std::string_view body,
                std::string* room = nullptr);

}  // namespace supply::web
