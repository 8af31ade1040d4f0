/*
 * Formats a duration by picking its unit from the size, then splitting it into whole units and a
 * remainder by integer arithmetic, so the decimals are exact, not rounded.
 */
#include "core/duration_text.h"

#include <cstdint>

namespace supply {
namespace {

// Whole units, then the rest as `digits` decimals with trailing zeros removed.
std::string with_fraction(uint64_t nanos, uint64_t unit, int digits, const char* suffix) {
  std::string text = std::to_string(nanos / unit);
  uint64_t rest = nanos % unit;
  if (rest != 0) {
    // Filled from the right, keeping leading zeros: 1050000 ns leaves 50000, which becomes
    // "050000" and ends as 1.05ms.
    std::string fraction(static_cast<size_t>(digits), '0');
    for (int position = digits - 1; position >= 0; --position) {
      fraction[static_cast<size_t>(position)] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += '.';
    text += fraction;
  }
  text += suffix;
  return text;
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds elapsed) {
  const int64_t count = elapsed.count();
  // Clamped before the cast, which would turn a negative count into a huge one.
  const uint64_t nanos = count < 0 ? 0 : static_cast<uint64_t>(count);
  if (nanos >= 1'000'000'000) return with_fraction(nanos, 1'000'000'000, 9, "s");
  if (nanos >= 1'000'000) return with_fraction(nanos, 1'000'000, 6, "ms");
  if (nanos >= 1'000) return with_fraction(nanos, 1'000, 3, "\xc2\xb5s");
  return std::to_string(nanos) + "ns";
}

}  // namespace supply
