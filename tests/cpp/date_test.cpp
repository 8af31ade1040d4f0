/*
 * Checks the conversions of Date between text, year-month-day and a signed count of days from
 * 1970-01-01, then the arithmetic and ordering that rest on them. Expected dates are often built
 * with make(), which goes through from_ymd, so a fault there shows in many tests at once. In the
 * loops over dates that must exist, a Result or optional is checked with ASSERT before its value
 * is read. The cases lean on the edges: leap days, year 0, negative years and both ends of the
 * supported range.
 */
#include "core/date.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"

namespace supply {

// Failure messages show the date as text rather than as raw bytes.
void PrintTo(Date date, std::ostream* os) {
  *os << date.to_string();
}

namespace {

// Builds a date that the test knows to exist.
Date make(int64_t year, unsigned month, unsigned day) {
  // The failure is recorded with EXPECT because ASSERT returns from the function and needs it to
  // return void. After a failure the caller gets the epoch from Date() and its own comparisons
  // still run.
  const std::optional<Date> date = Date::from_ymd(year, month, day);
  EXPECT_TRUE(date.has_value()) << year << "-" << month << "-" << day;
  return date.value_or(Date());
}

// Reads the fields through ymd(), so a date that compares equal but splits into the wrong month or
// day is still caught.
void expect_ymd(Date date, int64_t year, unsigned month, unsigned day) {
  const YearMonthDay ymd = date.ymd();
  EXPECT_EQ(ymd.year, year);
  EXPECT_EQ(ymd.month, month);
  EXPECT_EQ(ymd.day, day);
}

TEST(DateParseTest, AcceptsWellFormedDates) {
  struct Case {
    std::string_view text;
    int64_t year;
    unsigned month;
    unsigned day;
  };
  // Months and days are read with or without padding, and a plus sign is allowed even before a
  // four-digit year. Years count through 0, so -0001-12-31 is the day before 0000-01-01.
  const std::vector<Case> cases = {
      {"2024-03-05", 2024, 3, 5},
      {"2024-3-5", 2024, 3, 5},
      {"2024-02-29", 2024, 2, 29},
      {"2000-02-29", 2000, 2, 29},
      {"1970-01-01", 1970, 1, 1},
      {"1969-12-31", 1969, 12, 31},
      {"0000-01-01", 0, 1, 1},
      {"+2024-03-05", 2024, 3, 5},
      {"-0001-12-31", -1, 12, 31},
      {"-262143-01-01", Date::kMinYear, 1, 1},
      {"+262142-12-31", Date::kMaxYear, 12, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Date> parsed = Date::parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    expect_ymd(parsed.value(), c.year, c.month, c.day);
    EXPECT_EQ(parsed.value(), make(c.year, c.month, c.day));
  }
}

TEST(DateParseTest, RangeEndsAreTheSentinels) {
  const Result<Date> first = Date::parse("-262143-01-01");
  const Result<Date> last = Date::parse("+262142-12-31");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(first.value(), Date::min());
  EXPECT_EQ(last.value(), Date::max());
}

TEST(DateParseTest, RefusesMalformedTextWithTheReason) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  // The reason depends on what is wrong. Day 30 lies within 1 to 31, so February 30 fails as no
  // such date, while day 32 or month 13 is out of range. In 2024-03-051 the day takes two digits
  // and the 1 left over is trailing text. +262143-01-01 and -262144-12-31 are the days just past
  // either end of the range.
  const std::vector<Case> cases = {
      {"2024/03/05", date_error::kInvalid},
      {"05/03/2024", date_error::kInvalid},
      {"abc", date_error::kInvalid},
      {"2024-03-x5", date_error::kInvalid},
      {" 2024-03-05", date_error::kInvalid},
      {"2024-02-30", date_error::kNoSuchDate},
      {"1900-02-29", date_error::kNoSuchDate},
      {"2023-02-29", date_error::kNoSuchDate},
      {"2024-04-31", date_error::kNoSuchDate},
      {"2024-13-01", date_error::kOutOfRange},
      {"2024-00-10", date_error::kOutOfRange},
      {"2024-01-00", date_error::kOutOfRange},
      {"2024-01-32", date_error::kOutOfRange},
      {"+262143-01-01", date_error::kOutOfRange},
      {"-262144-12-31", date_error::kOutOfRange},
      {"1234567890-01-01", date_error::kOutOfRange},
      {"2024-03-05x", date_error::kTrailing},
      {"2024-03-051", date_error::kTrailing},
      {"2024-03-05 ", date_error::kTrailing},
      {"", date_error::kTooShort},
      {"2024-03", date_error::kTooShort},
      {"2024-03-", date_error::kTooShort},
      {"2024", date_error::kTooShort},
      {"-", date_error::kTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Date> parsed = Date::parse(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.reason);
  }
}

TEST(DateToStringTest, WritesPaddedAndSignedYears) {
  struct Case {
    Date date;
    std::string_view text;
  };
  // Years 0 to 9999 take four digits and no sign. Year 10000 needs five and gets a plus, and a
  // negative year gets a minus before its padding, so -1 becomes -0001.
  const std::vector<Case> cases = {
      {make(2024, 3, 5), "2024-03-05"},     {make(5, 1, 2), "0005-01-02"},
      {make(0, 12, 31), "0000-12-31"},      {make(9999, 12, 31), "9999-12-31"},
      {make(10000, 1, 1), "+10000-01-01"},  {make(-1, 6, 15), "-0001-06-15"},
      {make(-12345, 7, 8), "-12345-07-08"}, {Date(), "1970-01-01"},
      {Date::min(), "-262143-01-01"},       {Date::max(), "+262142-12-31"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.date.to_string(), c.text);
  }
}

TEST(DateToStringTest, ParseReadsBackWhatToStringWrote) {
  const int64_t first = Date::min().days_since_epoch();
  const int64_t last = Date::max().days_since_epoch();
  // The picked days sit on boundaries: -719528 is 0000-01-01 and -719468, 60 days later, is March
  // 1 of that leap year; 11016 and 11017 are 2000-02-29 and 2000-03-01; 2932896 and 2932897 are
  // 9999-12-31 and 10000-01-01, where the plus sign starts.
  std::vector<int64_t> days = {first,   first + 1, first + 59, first + 366, -719529, -719528,
                               -719468, -1,        0,          1,           11016,   11017,
                               2932896, 2932897,   last - 366, last - 1,    last};
  // A coarse sweep over the whole range, stepping off month and year boundaries.
  for (int64_t d = first; d <= last; d += 7919) days.push_back(d);
  for (int64_t d : days) {
    const std::optional<Date> date = Date::from_days(d);
    ASSERT_TRUE(date.has_value()) << d;
    const std::string text = date->to_string();
    const Result<Date> parsed = Date::parse(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    ASSERT_EQ(parsed.value(), *date) << text;
    ASSERT_EQ(parsed.value().days_since_epoch(), d) << text;
  }
}

TEST(DateTest, FromDaysRefusesDayCountsOutsideTheRange) {
  EXPECT_FALSE(Date::from_days(Date::min().days_since_epoch() - 1).has_value());
  EXPECT_FALSE(Date::from_days(Date::max().days_since_epoch() + 1).has_value());
  EXPECT_FALSE(Date::from_days(INT64_MIN).has_value());
  EXPECT_FALSE(Date::from_days(INT64_MAX).has_value());
}

TEST(DateTest, FromYmdRefusesDatesNotInTheCalendar) {
  struct Case {
    int64_t year;
    unsigned month;
    unsigned day;
  };
  const std::vector<Case> cases = {
      {2023, 2, 29},
      {1900, 2, 29},
      {2024, 2, 30},
      {2024, 4, 31},
      {2024, 0, 1},
      {2024, 13, 1},
      {2024, 1, 0},
      {2024, 1, 32},
      {Date::kMinYear - 1, 12, 31},
      {Date::kMaxYear + 1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Date::from_ymd(c.year, c.month, c.day).has_value())
        << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_TRUE(Date::from_ymd(2024, 2, 29).has_value());
  // The leap rule runs on through negative years: -4 is divisible by 4 and has a February 29,
  // while -100 is divisible by 100 but not by 400 and has none.
  EXPECT_TRUE(Date::from_ymd(-4, 2, 29).has_value());
  EXPECT_FALSE(Date::from_ymd(-100, 2, 29).has_value());
}

TEST(DateTest, EpochAndKnownDayCounts) {
  EXPECT_EQ(make(1970, 1, 1).days_since_epoch(), 0);
  EXPECT_EQ(make(1969, 12, 31).days_since_epoch(), -1);
  EXPECT_EQ(make(2000, 3, 1).days_since_epoch(), 11017);
  // From 2000-03-01, 24 years give 24 * 365 + 6 leap days = 8766, and 4 more days reach March 5:
  // 11017 + 8770 = 19787.
  EXPECT_EQ(make(2024, 3, 5).days_since_epoch(), 19787);
  EXPECT_EQ(make(0, 1, 1).days_since_epoch(), -719528);
  expect_ymd(Date(), 1970, 1, 1);
  expect_ymd(Date::min(), Date::kMinYear, 1, 1);
  expect_ymd(Date::max(), Date::kMaxYear, 12, 31);
}

TEST(DateArithmeticTest, AddDaysCrossesMonthYearAndLeapBoundaries) {
  struct Case {
    Date from;
    int64_t days;
    Date to;
  };
  // 146097 days are one full 400-year cycle, so the last case keeps month and day and moves from
  // 1970 to 2370.
  const std::vector<Case> cases = {
      {make(2024, 1, 31), 1, make(2024, 2, 1)},     {make(2024, 2, 28), 1, make(2024, 2, 29)},
      {make(2024, 2, 29), 1, make(2024, 3, 1)},     {make(2023, 2, 28), 1, make(2023, 3, 1)},
      {make(1900, 2, 28), 1, make(1900, 3, 1)},     {make(2000, 2, 28), 1, make(2000, 2, 29)},
      {make(2023, 12, 31), 1, make(2024, 1, 1)},    {make(2024, 1, 1), -1, make(2023, 12, 31)},
      {make(2024, 3, 1), -1, make(2024, 2, 29)},    {make(2024, 1, 1), 366, make(2025, 1, 1)},
      {make(2023, 1, 1), 365, make(2024, 1, 1)},    {make(2024, 3, 5), 0, make(2024, 3, 5)},
      {make(1, 1, 1), -1, make(0, 12, 31)},         {make(0, 3, 1), -1, make(0, 2, 29)},
      {make(1970, 1, 1), 146097, make(2370, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.to_string() + " + " + std::to_string(c.days));
    EXPECT_EQ(c.from.add_days(c.days), c.to);
    EXPECT_EQ(c.from.checked_add_days(c.days), c.to);
    EXPECT_EQ(c.from.days_until(c.to), c.days);
    EXPECT_EQ(c.to.days_until(c.from), -c.days);
  }
}

TEST(DateArithmeticTest, CheckedAddDaysStopsAtTheRangeEnds) {
  EXPECT_EQ(Date::max().checked_add_days(0), Date::max());
  EXPECT_EQ(Date::max().add_days(-1).checked_add_days(1), Date::max());
  EXPECT_EQ(Date::min().add_days(1).checked_add_days(-1), Date::min());
  EXPECT_EQ(Date().checked_add_days(Date::max().days_since_epoch()), Date::max());

  EXPECT_EQ(Date::max().checked_add_days(1), std::nullopt);
  EXPECT_EQ(Date::min().checked_add_days(-1), std::nullopt);
  // One day more than the whole span, so the step from min() just misses max().
  EXPECT_EQ(Date::min().checked_add_days(Date::min().days_until(Date::max()) + 1), std::nullopt);
  // Day counts that overflow the sum must not wrap back into the range.
  EXPECT_EQ(Date::max().checked_add_days(INT64_MAX), std::nullopt);
  EXPECT_EQ(Date::min().checked_add_days(INT64_MIN), std::nullopt);
  // From the epoch the sum is INT64_MAX itself and does not overflow, so here the range check
  // alone has to refuse it.
  EXPECT_EQ(Date().checked_add_days(INT64_MAX), std::nullopt);
}

TEST(DateArithmeticTest, AddDaysOutsideTheRangeIsFatal) {
  EXPECT_THROW((void)Date::max().add_days(1), FatalError);
  EXPECT_THROW((void)Date::min().add_days(-1), FatalError);
  EXPECT_THROW((void)Date::max().add_days(INT64_MAX), FatalError);
  EXPECT_THROW((void)Date::min().add_days(INT64_MIN), FatalError);
  // The whole span in one step lands exactly on max(), which is still allowed.
  EXPECT_NO_THROW((void)Date::min().add_days(Date::min().days_until(Date::max())));
}

TEST(DateTest, OrderingFollowsTheCalendar) {
  const std::vector<Date> ascending = {
      Date::min(),       make(-1, 12, 31), make(0, 1, 1),    make(1969, 12, 31), Date(),
      make(2024, 2, 29), make(2024, 3, 1), make(2024, 3, 5), make(9999, 12, 31), make(10000, 1, 1),
      Date::max(),
  };
  // Checking neighbours is enough for a strict order, and i + 1 keeps the second index within the
  // vector.
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i].to_string());
    EXPECT_LT(ascending[i], ascending[i + 1]);
    EXPECT_GT(ascending[i + 1], ascending[i]);
    EXPECT_NE(ascending[i], ascending[i + 1]);
    EXPECT_GT(ascending[i].days_until(ascending[i + 1]), 0);
  }
  EXPECT_EQ(make(2024, 3, 5), Date::parse("2024-3-5").value());
  EXPECT_LE(make(2024, 3, 5), make(2024, 3, 5));
}

}  // namespace
}  // namespace supply
