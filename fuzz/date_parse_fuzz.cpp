// The date parser on arbitrary bytes. A date it accepts, written and parsed again, is the same
// date; the first eight bytes, read as a day count, must give a date that survives the same
// round trip, or no date at all.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/date.h"
#include "fuzz_check.h"

namespace {

void check_round_trip(supply::Date date) {
  const auto again = supply::Date::parse(date.to_string());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.value() == date);
  const supply::YearMonthDay ymd = date.ymd();
  const auto rebuilt = supply::Date::from_ymd(ymd.year, ymd.month, ymd.day);
  FUZZ_CHECK(rebuilt.has_value());
  FUZZ_CHECK(*rebuilt == date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = supply::Date::parse(text)) check_round_trip(parsed.value());

  if (size >= sizeof(int64_t)) {
    int64_t days = 0;
    std::memcpy(&days, data, sizeof days);
    if (const auto date = supply::Date::from_days(days)) {
      FUZZ_CHECK(date->days_since_epoch() == days);
      check_round_trip(*date);
    } else {
      FUZZ_CHECK(days < supply::Date::min().days_since_epoch() ||
                 days > supply::Date::max().days_since_epoch());
    }
  }
  return 0;
}
