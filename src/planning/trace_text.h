#pragma once
// Builds planning messages piece by piece: texts as they are, numbers in their shortest form
// (100.0 -> "100"), dates as "%Y-%m-%d". Callers check that the level is on first.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/number_text.h"

namespace supply::trace_text {

inline void append(std::string& out, std::string_view text) {
  out += text;
}
inline void append(std::string& out, const char* text) {
  out += text;
}
inline void append(std::string& out, const std::string& text) {
  out += text;
}
inline void append(std::string& out, double value) {
  out += format_number(value);
}
inline void append(std::string& out, int32_t value) {
  out += std::to_string(value);
}
inline void append(std::string& out, int64_t value) {
  out += std::to_string(value);
}
inline void append(std::string& out, uint64_t value) {
  out += std::to_string(value);
}
inline void append(std::string& out, Date date) {
  out += date.to_string();
}

template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  (append(out, parts), ...);
  return out;
}

}  // namespace supply::trace_text
