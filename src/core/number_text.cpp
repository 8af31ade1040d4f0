/*
 * Turns floating-point values into text without exponents, and quotes strings for debug output.
 * The shortest forms share one template, which takes the digits and exponent from std::to_chars
 * and places the decimal point itself; the fixed form leaves the layout to std::to_chars.
 * Non-finite values branch off first, since the layout code needs an exponent to parse.
 */
#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace supply {
namespace {

std::string non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// Shortest round-trip digits of the value's own type, laid out without exponent.
template <class Float>
std::string shortest_text(Float value) {
  if (!std::isfinite(value)) return non_finite(value);
  // The shortest round-trip digits come from the scientific form; they are then laid out
  // without exponent, padding with zeros (1e23 -> "100000000000000000000000").
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = text.find('e');
  const bool negative = text.front() == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // std::from_chars accepts a minus sign but not a plus, so a plus is skipped.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  // Scientific form has one digit before its point: 1234.5 gives digits 12345 and exponent 3, so
  // point is 4.
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  // 1e-7 has point -6: six zeros go between "0." and the digit 1.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

std::string format_number(double value) {
  return shortest_text(value);
}

std::string format_number_f32(float value) {
  return shortest_text(value);
}

std::string format_debug(double value) {
  std::string text = format_number(value);
  // NaN and infinities stay as they are; without the finite test they would gain ".0".
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite(value);
  // The largest double has 309 integer digits; with sign and point, that leaves room for 89
  // decimals.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

std::string quote_debug(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace supply
