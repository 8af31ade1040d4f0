/*
 * Converts between day counts and civil dates, and between dates and text. Parsing collects three
 * numbers, checks them and hands them to from_ymd, which turns them into the stored day count;
 * printing goes back through ymd. The private constructor narrows to 32 bits without a check, so
 * from_days and from_ymd test the range before calling it.
 */
#include "core/date.h"

#include <cstdio>

#include "core/fatal_error.h"

namespace supply {
namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (Hinnant's algorithm).
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so a leap day falls at the end: January and February count to the
  // year before. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, hence 584388 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: -1 gives era -1
  // and yoe 399, not a negative yoe.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr YearMonthDay civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing; on an era's last day, doe 146096, this is 145999 /
  // 365 = 399, where omitting the last term would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

constexpr bool is_leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr unsigned days_in_month(int64_t y, unsigned m) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

constexpr int64_t kMinDays = days_from_civil(Date::kMinYear, 1, 1);
constexpr int64_t kMaxDays = days_from_civil(Date::kMaxYear, 12, 31);
// add_days in the header compares with these literals, so they must agree with the formula.
static_assert(kMinDays == Date::kFirstDay && kMaxDays == Date::kLastDay);

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<Date> Date::from_days(int64_t days) {
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  return Date(days);
}

std::optional<Date> Date::from_ymd(int64_t year, unsigned month, unsigned day) {
  // Month is tested before days_in_month runs, which indexes its table with month - 1.
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return Date(days_from_civil(year, month, day));
}

Date Date::min() {
  return Date(kMinDays);
}
Date Date::max() {
  return Date(kMaxDays);
}

YearMonthDay Date::ymd() const {
  return civil_from_days(days_);
}

std::optional<Date> Date::checked_add_days(int64_t days) const {
  int64_t sum = 0;
  // Catches overflow of the 64-bit sum, which from_days could not see.
  if (__builtin_add_overflow(days_, days, &sum)) return std::nullopt;
  return from_days(sum);
}

void Date::left_range(int64_t days) const {
  fatal("Date arithmetic left the representable range: " + to_string() + " plus " +
        std::to_string(days) + " days");
}

std::string Date::to_string() const {
  const YearMonthDay d = ymd();
  char buffer[32];
  if (d.year >= 0 && d.year <= 9999) {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(d.year),
                  d.month, d.day);
  } else if (d.year > 9999) {
    std::snprintf(buffer, sizeof buffer, "+%lld-%02u-%02u", static_cast<long long>(d.year), d.month,
                  d.day);
  } else {
    std::snprintf(buffer, sizeof buffer, "-%04lld-%02u-%02u", static_cast<long long>(-d.year),
                  d.month, d.day);
  }
  return buffer;
}

Result<Date> Date::parse(std::string_view text) {
  size_t pos = 0;
  auto fail = [](std::string_view reason) { return Error{std::string(reason)}; };

  // Reads up to `max_digits` digits; at least one is required.
  auto read_number = [&](size_t max_digits, int64_t& out) -> std::optional<std::string_view> {
    if (pos >= text.size()) return date_error::kTooShort;
    if (!is_digit(text[pos])) return date_error::kInvalid;
    out = 0;
    size_t count = 0;
    while (pos < text.size() && is_digit(text[pos]) && count < max_digits) {
      out = out * 10 + (text[pos] - '0');
      ++pos;
      ++count;
    }
    return std::nullopt;
  };
  auto expect_dash = [&]() -> std::optional<std::string_view> {
    if (pos >= text.size()) return date_error::kTooShort;
    if (text[pos] != '-') return date_error::kInvalid;
    ++pos;
    return std::nullopt;
  };

  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  // Nine digits cannot overflow the total; a tenth is reported as out of range.
  if (auto e = read_number(9, year)) return fail(*e);
  if (pos < text.size() && is_digit(text[pos])) return fail(date_error::kOutOfRange);
  if (negative) year = -year;
  if (auto e = expect_dash()) return fail(*e);
  // A third month digit fails at the dash as invalid; a third day digit counts as trailing input.
  if (auto e = read_number(2, month)) return fail(*e);
  if (auto e = expect_dash()) return fail(*e);
  if (auto e = read_number(2, day)) return fail(*e);
  if (pos != text.size()) return fail(date_error::kTrailing);

  // The day is held only to 31 here, so 2023-02-30 passes and ends as kNoSuchDate below, while
  // 2023-02-32 is out of range.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < kMinYear || year > kMaxYear) {
    return fail(date_error::kOutOfRange);
  }
  if (auto date = from_ymd(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) {
    return *date;
  }
  return fail(date_error::kNoSuchDate);
}

}  // namespace supply
