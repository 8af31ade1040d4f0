#pragma once
// A calendar date without time of day, stored as a signed day count from 1970-01-01.
// The representable range, -262143-01-01 ..= +262142-12-31, matches the sentinels the
// model uses for "never"; arithmetic that leaves it is a fatal error.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace supply {

struct YearMonthDay {
  int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

class Date {
 public:
  static constexpr int64_t kMinYear = -262143;
  static constexpr int64_t kMaxYear = 262142;
  // Day counts of kMinYear-01-01 and kMaxYear-12-31.
  static constexpr int64_t kFirstDay = -96465292;
  static constexpr int64_t kLastDay = 95026236;

  constexpr Date() = default;

  // Nothing when the day count or the civil date lies outside the range or does not exist.
  static std::optional<Date> from_days(int64_t days_since_epoch);
  static std::optional<Date> from_ymd(int64_t year, unsigned month, unsigned day);
  static Date min();
  static Date max();

  // Parses "%Y-%m-%d": optional sign and digits for the year, one or two digits for month and
  // day, "-" between them and nothing after. The error text says what failed.
  static Result<Date> parse(std::string_view text);

  int64_t days_since_epoch() const { return days_; }
  YearMonthDay ymd() const;

  // Fatal error when the result leaves the representable range. Inline: planning shifts dates
  // at every level of an ask.
  Date add_days(int64_t days) const {
    int64_t sum = 0;
    if (__builtin_add_overflow(days_, days, &sum) || sum < kFirstDay || sum > kLastDay)
        [[unlikely]] {
      left_range(days);
    }
    return Date(sum);
  }
  std::optional<Date> checked_add_days(int64_t days) const;
  // Signed number of days from this date to `later`.
  int64_t days_until(Date later) const { return int64_t{later.days_} - days_; }

  // Four-digit year and two-digit month and day; years outside 0..9999 carry their sign.
  std::string to_string() const;

  friend constexpr auto operator<=>(Date, Date) = default;

 private:
  explicit constexpr Date(int64_t days) : days_(static_cast<int32_t>(days)) {}
  [[noreturn]] void left_range(int64_t days) const;
  // The range fits in 32 bits: plans and their records, which hold dates by the million, stay
  // smaller so.
  int32_t days_ = 0;
};

// Parse-error reasons, as the date parser reports them.
namespace date_error {
inline constexpr std::string_view kInvalid = "input contains invalid characters";
inline constexpr std::string_view kTooShort = "input ends too early";
inline constexpr std::string_view kTrailing = "trailing input after the date";
inline constexpr std::string_view kOutOfRange = "input is out of range";
inline constexpr std::string_view kNoSuchDate = "no such date in the calendar";
}  // namespace date_error

}  // namespace supply
