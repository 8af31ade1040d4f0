/*
 * Finds the route for a request and turns its last path segment into text. match_route drops the
 * query, walks the table in order and hands the segment of a parameter route to percent_decode,
 * which ends in utf8_lossy. Matching works on the raw path, so an encoded slash (%2F) stays inside
 * its segment and turns into a slash after the match is made. The match points into the caller's
 * table, which has to outlive it.
 */
#include "web/router.h"

namespace supply::web {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::optional<RouteMatch> match_route(std::span<const Route> routes, std::string_view method,
                                      std::string_view target) {
  const std::string_view path = path_of(target);
  for (const auto& route : routes) {
    if (route.method != method) continue;
    if (!route.pattern.ends_with(kScenarioParameter)) {
      if (route.pattern == path) return RouteMatch{&route, std::nullopt};
      continue;
    }
    const std::string_view prefix =
        route.pattern.substr(0, route.pattern.size() - kScenarioParameter.size());
    if (!path.starts_with(prefix)) continue;
    const std::string_view segment = path.substr(prefix.size());
    // "/skus/" and "/skus/a/b" both fail here: the parameter needs exactly one non-empty segment.
    if (segment.empty() || segment.find('/') != std::string_view::npos) continue;
    return RouteMatch{&route, percent_decode(segment)};
  }
  return std::nullopt;
}

std::string percent_decode(std::string_view segment) {
  std::string bytes;
  bytes.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    // Both digits must lie inside the segment, so a trailing "%4" is kept as text. "%41" gives 4 *
    // 16 + 1 = 65, "A"; decoding is a single pass, so "%2541" ends as "%41".
    if (segment[i] == '%' && i + 2 < segment.size() && hex_value(segment[i + 1]) >= 0 &&
        hex_value(segment[i + 2]) >= 0) {
      bytes.push_back(
          static_cast<char>(hex_value(segment[i + 1]) * 16 + hex_value(segment[i + 2])));
      i += 2;
    } else {
      bytes.push_back(segment[i]);
    }
  }
  return utf8_lossy(bytes);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t length = 0;
    // Bounds of the second byte. The narrowed cases below refuse overlong forms, surrogates and
    // code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Take continuation bytes while they fit; a sequence cut short is replaced as a whole.
    size_t taken = 1;
    while (length > 0 && taken < length && i + taken < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      const unsigned char min = taken == 1 ? low : 0x80;
      const unsigned char max = taken == 1 ? high : 0xBF;
      if (next < min || next > max) break;
      ++taken;
    }
    if (length > 0 && taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out.append(kReplacement);
    }
    // At least one byte is consumed, so the loop advances; the byte that broke a sequence is read
    // again as a lead. E2 82 41 gives one U+FFFD, then "A".
    i += taken;
  }
  return out;
}

}  // namespace supply::web
