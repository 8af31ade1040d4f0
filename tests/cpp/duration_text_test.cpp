// Elapsed times as the timing lines write them.

#include "core/duration_text.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

// Values on both sides of each unit change are tried: 999 stays in nanoseconds, 1000 moves up.
// Seconds are the largest unit, so an hour and a nanosecond gives 3600.000000001s, and a negative
// time gives 0ns.
TEST(DurationTextTest, PicksTheLargestWholeUnitAndTrimsTheFraction) {
  using std::chrono::nanoseconds;
  // The two escaped bytes are the micro sign in UTF-8.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0ns"},
      {999, "999ns"},
      {1'000, "1\xc2\xb5s"},
      {1'500, "1.5\xc2\xb5s"},
      {7'001, "7.001\xc2\xb5s"},
      {999'999, "999.999\xc2\xb5s"},
      {1'000'000, "1ms"},
      {1'000'001, "1.000001ms"},
      {1'234'567, "1.234567ms"},
      {250'000'000, "250ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {2'000'000'000, "2s"},
      {12'000'345'678, "12.000345678s"},
      {3'600'000'000'001, "3600.000000001s"},
      {-5, "0ns"},
  };
  for (const auto& [nanos, text] : cases) {
    EXPECT_EQ(format_duration(nanoseconds(nanos)), text) << nanos;
  }
}

}  // namespace
}  // namespace supply
