/*
 * Carries a request through the steps that need no socket. The head is first admitted or answered
 * at once; a body that fails to arrive or decode gets its answer here, and otherwise the matched
 * route is run. Exceptions thrown by a handler are turned into a 500 that also ends the
 * connection.
 */
#include "web/dispatch.h"

#include <exception>

#include "core/console.h"
#include "core/log.h"
#include "models/scenario.h"
#include "web/content_type.h"
#include "web/payload.h"

namespace supply::web {
namespace {

constexpr std::string_view kLogTarget = "supply::web::supply_plan_service";

Reply handler_failure(std::string_view text) {
  console::write_stderr_line("Request handler failed: " + std::string(text));
  Reply reply = empty_reply(500);
  reply.close_connection = true;
  return reply;
}

}  // namespace

Admission admit(std::span<const Route> routes, const RequestHead& head) {
  auto match = match_route(routes, head.method, head.target);
  if (!match) return Admission{std::nullopt, empty_reply(404)};
  if (match->route->json_body) {
    // The content type is checked before the length, so a request failing both gets 400, not 413.
    if (!head.content_type || !is_json_content_type(*head.content_type)) {
      return Admission{std::nullopt, text_reply(400, std::string(payload::kContentTypeError))};
    }
    // Only a declared length can be judged here, and one equal to the cap passes. Without a
    // declaration the cap is enforced while the body is being decoded.
    if (head.content_length && *head.content_length > payload::kLimit) {
      return Admission{std::nullopt,
                       text_reply(413, payload::declared_too_large(*head.content_length))};
    }
  }
  return Admission{std::move(match), std::nullopt};
}

Reply body_failure(DecodeStatus status, std::string_view reason) {
  if (status == DecodeStatus::TooLarge) return text_reply(413, payload::exceeded());
  return text_reply(400, std::string(payload::kReadingErrorPrefix) + std::string(reason));
}

Reply run_route(const RouteMatch& match, std::string_view target, std::string_view body,
                std::string* room) {
  const std::string_view path = path_of(target);
  try {
    // A route that matched without a scenario id runs against the base scenario.
    const RouteInput input{path, match.scenario_id.value_or(std::string(kBaseScenario)), body,
                           room};
    if (match.route->default_scenario && log::enabled(log::Level::Debug)) {
      log::write(
          log::Level::Debug, kLogTarget,
          "Failed during Path extractor deserialization. Request path: " + std::string(path));
    }
    return match.route->run(input);
  } catch (const std::exception& error) {
    return handler_failure(error.what());
  } catch (...) {
    return handler_failure("unknown failure");
  }
}

}  // namespace supply::web
