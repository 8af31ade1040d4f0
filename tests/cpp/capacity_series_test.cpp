// Capacity series against a sorted map holding the same buckets: after every change both list
// the same buckets in the same order, with the same line utilizations, and find the same bucket
// for each date around them, whether the series stays daily or has to keep its start dates.

#include "models/capacity_series.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/slab.h"

namespace supply {
namespace {

Date day(int64_t offset) {
  return Date::from_ymd(2024, 1, 1).value().add_days(offset);
}

using Expected = std::map<Date, double>;

CapacityBucketValue bucket_of(double capacity) {
  return CapacityBucketValue{.available_capacity = capacity, .original_capacity = capacity};
}

// Same buckets, in the same order, with the same answers to the lookups on every day from two
// before the first bucket to two after the last. A bucket missing from `utilizations` has a line
// utilization of 1.0; the others have theirs to the bit.
void expect_same(const CapacitySeries& series, const Expected& expected,
                 const Expected& utilizations = {}) {
  ASSERT_EQ(series.size(), expected.size());
  ASSERT_EQ(series.empty(), expected.empty());
  auto listed = expected.begin();
  for (auto bucket = series.begin(); bucket != series.end(); ++bucket) {
    EXPECT_EQ(bucket->first, listed->first);
    EXPECT_EQ(bucket->second.available_capacity, listed->second);
    EXPECT_EQ(bucket->second.original_capacity, listed->second);
    const auto utilization = utilizations.find(listed->first);
    const double expected_utilization =
        utilization == utilizations.end() ? 1.0 : utilization->second;
    EXPECT_EQ(std::bit_cast<uint64_t>(series.line_utilization(bucket)),
              std::bit_cast<uint64_t>(expected_utilization))
        << listed->first.to_string();
    ++listed;
  }
  if (expected.empty()) return;
  EXPECT_EQ(series.rbegin()->first, expected.rbegin()->first);
  const int64_t from = expected.begin()->first.days_since_epoch() - 2;
  const int64_t till = expected.rbegin()->first.days_since_epoch() + 2;
  for (int64_t days = from; days <= till; ++days) {
    const Date date = Date::from_days(days).value();
    SCOPED_TRACE(testing::Message() << "day " << days);
    EXPECT_EQ(std::distance(series.begin(), series.upper_bound(date)),
              std::distance(expected.begin(), expected.upper_bound(date)));
    EXPECT_EQ(std::distance(series.begin(), series.lower_bound(date)),
              std::distance(expected.begin(), expected.lower_bound(date)));
    const auto found = expected.find(date);
    EXPECT_EQ(series.find(date) == series.end(), found == expected.end());
    if (found == expected.end()) {
      EXPECT_THROW((void)series.at(date), std::out_of_range);
    } else {
      EXPECT_EQ(series.at(date).available_capacity, found->second);
    }
  }
}

TEST(CapacitySeriesTest, AnswersAsASortedMapOfItsBuckets) {
  struct Case {
    std::string name;
    std::vector<int64_t> days;  // set in this order, the capacity counting the settings
    bool daily;
  };
  const std::vector<Case> cases = {
      {"day after day", {0, 1, 2, 3, 4, 5}, true},
      {"one bucket", {7}, true},
      {"set again in place", {0, 1, 2, 1, 0, 2}, true},
      {"the day before the first", {5, 6, 4, 3, 7}, true},
      {"a gap", {0, 1, 3, 4}, false},
      {"further back than a day", {10, 11, 8}, false},
      {"a gap filled later", {0, 2, 1, 3}, false},
      {"out of order", {9, 2, 30, 5, 2, 17, 9, 1}, false},
  };
  // Each case is set with every line utilization 1.0, and again with some settings giving
  // another (the first of them past the first setting, so that earlier buckets are in place when
  // the series starts to keep them; -0.0 and NaN keep their bits; a later 1.0 replaces one).
  const auto utilization_of = [](size_t setting, bool varied) {
    if (!varied || setting % 3 == 0) return 1.0;
    if (setting == 4) return -0.0;
    if (setting == 5) return std::bit_cast<double>(uint64_t{0x7ff8000000000123});
    return 0.5 + 0.01 * static_cast<double>(setting);
  };
  for (const Case& c : cases) {
    for (const bool varied : {false, true}) {
      SCOPED_TRACE(c.name + (varied ? ", varied utilizations" : ""));
      CapacitySeries series;
      Expected expected;
      Expected utilizations;
      double capacity = 0;
      for (size_t setting = 0; setting < c.days.size(); ++setting) {
        const Date start = day(c.days[setting]);
        const double utilization = utilization_of(setting, varied);
        capacity += 1;
        series.insert_or_assign(start, bucket_of(capacity), utilization);
        expected[start] = capacity;
        utilizations[start] = utilization;
        expect_same(series, expected, utilizations);
      }
      EXPECT_EQ(series.daily(), c.daily);
      // A copy holds the same buckets and changes apart from the original.
      CapacitySeries copy = series;
      expect_same(copy, expected, utilizations);
      copy.begin()->second.available_capacity = -1;
      copy.set_line_utilization(copy.begin(), 0.25);
      expect_same(series, expected, utilizations);
      {
        // So does one assigned in a slab's room, over buckets of its own, and it still grows
        // past that room; it outlives the slab.
        CapacitySeries carved;
        carved.insert_or_assign(day(-50), bucket_of(99), 0.75);
        carved.insert_or_assign(day(-40), bucket_of(98));
        {
          Slab slab;
          carved.assign(series, slab);
        }
        expect_same(carved, expected, utilizations);
        EXPECT_EQ(carved.daily(), c.daily);
        carved.begin()->second.available_capacity = -1;
        carved.set_line_utilization(carved.begin(), 0.25);
        expect_same(series, expected, utilizations);
        carved.begin()->second.available_capacity = expected.begin()->second;
        carved.set_line_utilization(carved.begin(), utilizations.begin()->second);
        const Date after = std::prev(expected.end())->first.add_days(1);
        carved.insert_or_assign(after, bucket_of(50));
        Expected grown = expected;
        grown[after] = 50;
        Expected grown_utilizations = utilizations;
        grown_utilizations[after] = 1.0;
        expect_same(carved, grown, grown_utilizations);
      }
      series.clear();
      expect_same(series, {});
      EXPECT_TRUE(series.daily());
      // After clearing, the next buckets make a new series of their own.
      series.insert_or_assign(day(40), bucket_of(2));
      series.insert_or_assign(day(41), bucket_of(3));
      expect_same(series, {{day(40), 2.0}, {day(41), 3.0}});
      EXPECT_TRUE(series.daily());
    }
  }
}

// A bucket reached through an iterator or a lookup is the one in the series.
TEST(CapacitySeriesTest, ChangesThroughIteratorsStayInTheSeries) {
  for (const bool daily : {true, false}) {
    SCOPED_TRACE(daily ? "daily" : "with a gap");
    CapacitySeries series;
    for (const int64_t offset : {0, 1, daily ? 2 : 5}) {
      series.insert_or_assign(day(offset), bucket_of(10));
    }
    for (auto&& [start, bucket] : series) bucket.available_capacity = 1;
    std::prev(series.upper_bound(day(1)))->second.available_capacity = 7;
    series.set_line_utilization(series.find(day(0)), 0.5);
    std::vector<double> available;
    for (const auto& [start, bucket] : series) available.push_back(bucket.available_capacity);
    EXPECT_EQ(available, (std::vector<double>{1, 7, 1}));
    EXPECT_EQ(series.line_utilization(series.begin()), 0.5);
    EXPECT_EQ(series.line_utilization(std::next(series.begin())), 1.0);
  }
}

// The search for free capacity stops at the latest bucket with at least the least available;
// NaN and anything below it are passed, whatever the layout.
TEST(CapacitySeriesTest, CountsUpToTheLatestBucketWithAvailableCapacity) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<int64_t> days;
    std::vector<double> available;  // per bucket, in date order
    std::vector<size_t> counts;     // the answer for the first 0, 1, ... buckets
  };
  const std::vector<Case> cases = {
      {"used up between two free",
       {0, 1, 2, 3, 4, 5},
       {5, 0, kNaN, 1e-7, -3, 2},
       {0, 1, 1, 1, 1, 1, 6}},
      {"none free", {0, 1}, {0, -1}, {0, 0, 0}},
      {"exactly the least", {0, 1}, {1e-6, 3}, {0, 1, 2}},
      {"with a gap", {0, 3, 9}, {4, 0, 0}, {0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapacitySeries series;
    for (size_t place = 0; place < c.days.size(); ++place) {
      series.insert_or_assign(day(c.days[place]), bucket_of(c.available[place]));
    }
    for (size_t count = 0; count <= series.size(); ++count) {
      SCOPED_TRACE(testing::Message() << "first " << count);
      EXPECT_EQ(series.count_to_last_with_available(count, 1e-6), c.counts[count]);
    }
  }
}

}  // namespace
}  // namespace supply
