/*
 * Decides whether a header value is a complete, well-formed media type that names JSON. The
 * scanners share one index: each starts at it, moves it past what it accepts and leaves the rest
 * to the next. The subtype's name is judged only after the whole text has parsed, so a malformed
 * parameter refuses even "application/json".
 */
#include "web/content_type.h"

#include <cctype>
#include <string>

namespace supply::web {
namespace {

bool is_token_char(char c) {
  // The cast is needed because char may be signed, and passing isalnum a negative value other than
  // EOF is undefined.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

void skip_blanks(std::string_view text, size_t& i) {
  while (i < text.size() && is_blank(text[i])) ++i;
}

// The result is a view into text. It is empty, with i unmoved, when no token character stands at
// i.
std::string_view token(std::string_view text, size_t& i) {
  const size_t start = i;
  while (i < text.size() && is_token_char(text[i])) ++i;
  return text.substr(start, i - start);
}

// A parameter value: a token or a quoted string with backslash escapes.
bool parameter_value(std::string_view text, size_t& i) {
  if (i < text.size() && text[i] == '"') {
    for (++i; i < text.size(); ++i) {
      // Steps over the escaped character unseen, so the inner quote in "a\"b" does not end the
      // string.
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        ++i;
        return true;
      }
    }
    return false;
  }
  return !token(text, i).empty();
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

bool is_json_content_type(std::string_view header) {
  size_t i = 0;
  skip_blanks(header, i);
  if (token(header, i).empty()) return false;
  if (i >= header.size() || header[i] != '/') return false;
  ++i;
  const std::string_view subtype = token(header, i);
  if (subtype.empty()) return false;
  skip_blanks(header, i);
  while (i < header.size()) {
    if (header[i] != ';') return false;
    ++i;
    skip_blanks(header, i);
    if (i == header.size()) break;  // a lone trailing ";" is tolerated
    if (token(header, i).empty()) return false;
    if (i >= header.size() || header[i] != '=') return false;
    ++i;
    if (!parameter_value(header, i)) return false;
    skip_blanks(header, i);
  }
  // The last plus counts: "vnd.api+json" leaves "json", while "a+json+xml" leaves "xml" and is
  // refused.
  const size_t plus = subtype.rfind('+');
  const std::string_view suffix =
      plus == std::string_view::npos ? std::string_view() : subtype.substr(plus + 1);
  return iequals(subtype, "json") || (plus != std::string_view::npos && iequals(suffix, "json"));
}

}  // namespace supply::web
