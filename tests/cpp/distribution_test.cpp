// Draws from stochastic properties: parameter checks in their order with their texts, the
// ranges of the draws, and what the property keeps of a draw.

#include "models/distribution.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

// Infinity serves both as a bad parameter and as the starting value when the smallest and largest
// draws are tracked.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Large enough that the statistical checks below fail by chance with negligible probability.
constexpr int kDraws = 20000;

constexpr std::string_view kMinNotBelowMax = "Minimum value must be less than maximum value";
constexpr std::string_view kNegativeStdDev = "Standard deviation must be non-negative";
constexpr std::string_view kUniformPrefix = "Failed to create uniform distribution: ";
constexpr std::string_view kNormalPrefix = "Failed to create normal distribution: ";

struct ErrorCase {
  DistributionType distribution;
  std::string_view text;  // the whole text, or a prefix that a reason must follow
  bool whole_text;
};

// The table fixes which check wins when several could apply. Equal infinities expect the ordering
// text, while a NaN bound, for which every ordering comparison is false, expects the uniform
// prefix.
TEST(StochasticPropertyTest, BadParametersFailAndKeepTheEarlierValue) {
  const std::vector<ErrorCase> cases = {
      {Uniform{5.0, 5.0}, kMinNotBelowMax, true},
      {Uniform{7.0, 5.0}, kMinNotBelowMax, true},
      {Uniform{kInf, kInf}, kMinNotBelowMax, true},
      {Uniform{kNaN, 1.0}, kUniformPrefix, false},
      {Uniform{0.0, kNaN}, kUniformPrefix, false},
      {Uniform{-kInf, 0.0}, kUniformPrefix, false},
      {Uniform{0.0, kInf}, kUniformPrefix, false},
      {Uniform{-1e308, 1e308}, kUniformPrefix, false},  // the width overflows
      {Normal{100.0, -1.0}, kNegativeStdDev, true},
      {Normal{100.0, -kInf}, kNegativeStdDev, true},
      {Normal{kNaN, -1.0}, kNegativeStdDev, true},  // the deviation is checked first
      {Normal{0.0, kInf}, kNormalPrefix, false},
      {Normal{0.0, kNaN}, kNormalPrefix, false},
      {Normal{kNaN, 1.0}, kNormalPrefix, false},
      {Normal{kInf, 0.0}, kNormalPrefix, false},
      {Normal{-kInf, 1.0}, kNormalPrefix, false},
  };
  for (const ErrorCase& c : cases) {
    // Starting once with no value and once with 42 shows both that a failed draw stores nothing
    // and that it does not clear what was there.
    for (const std::optional<double> earlier : {std::optional<double>(), std::optional(42.0)}) {
      StochasticProperty property{c.distribution, earlier};
      const Result<double> drawn = property.generate();
      // The error text is read only when there is one, and the trace then labels the checks after
      // it.
      SCOPED_TRACE(drawn.ok() ? "drawn" : drawn.error());
      ASSERT_FALSE(drawn.ok());
      if (c.whole_text) {
        EXPECT_EQ(drawn.error(), c.text);
      } else {
        EXPECT_TRUE(drawn.error().starts_with(c.text));
        // A strict comparison, since a text equal to the bare prefix would pass the check above
        // without giving a reason.
        EXPECT_GT(drawn.error().size(), c.text.size());  // a reason follows
      }
      EXPECT_EQ(property.value, earlier);
    }
  }
}

// The range from -1e300 to 1e300 has a width of 2e300, still finite in a double, so it must draw,
// unlike the -1e308 to 1e308 case that is refused.
TEST(StochasticPropertyTest, UniformDrawsStayInTheHalfOpenRange) {
  const std::vector<Uniform> ranges = {
      {-10.0, -5.0},
      {0.0, 1.0},
      {1.0, std::nextafter(1.0, 2.0)},  // one step wide: half the scaled draws round to max
      {-1e300, 1e300},
  };
  for (const Uniform& range : ranges) {
    SCOPED_TRACE(std::to_string(range.min) + " .. " + std::to_string(range.max));
    StochasticProperty property{range, std::nullopt};
    // Starting from the opposite infinities lets the first draw replace both extremes.
    double smallest = kInf;
    double largest = -kInf;
    for (int i = 0; i < kDraws; ++i) {
      const Result<double> drawn = property.generate();
      ASSERT_TRUE(drawn.ok()) << drawn.error();
      ASSERT_GE(drawn.value(), range.min);
      ASSERT_LT(drawn.value(), range.max);
      smallest = std::min(smallest, drawn.value());
      largest = std::max(largest, drawn.value());
    }
    // The draws spread over the range rather than sticking to one end.
    const double width = range.max - range.min;
    // For -10 to -5 the smallest draw must be at most -9.95. With 20000 draws, missing the lowest
    // hundredth every time has a chance of about e to the -201.
    EXPECT_LE(smallest, range.min + 0.01 * width);
    const double near_top = range.max - 0.01 * width;
    // In the one-step range a hundredth of the width is lost in rounding, so near_top equals max.
    // The half-open range never yields max, so the check has to be skipped there.
    if (near_top < range.max) {
      EXPECT_GE(largest, near_top);
    }
  }
}

TEST(StochasticPropertyTest, NormalDrawsBelowZeroBecomeZero) {
  struct Case {
    Normal normal;
    // A NaN marker equals nothing, itself included, so it has to be tested with std::isnan.
    double always;  // NaN when the draws vary
  };
  // With zero deviation every draw is the mean, so -3 must always become 0. A mean of -1e6 with
  // deviation 1 lies a million deviations below zero, so those draws are clamped too.
  const std::vector<Case> cases = {
      {{100.0, 0.0}, 100.0},
      {{-3.0, 0.0}, 0.0},
      {{-1e6, 1.0}, 0.0},
      {{0.0, 1.0}, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.normal.mean) + " ~ " + std::to_string(c.normal.std_dev));
    StochasticProperty property{c.normal, std::nullopt};
    int zeros = 0;
    for (int i = 0; i < kDraws; ++i) {
      const Result<double> drawn = property.generate();
      ASSERT_TRUE(drawn.ok()) << drawn.error();
      ASSERT_GE(drawn.value(), 0.0);
      if (!std::isnan(c.always)) {
        ASSERT_EQ(drawn.value(), c.always);
      }
      if (drawn.value() == 0.0) ++zeros;
    }
    if (std::isnan(c.always)) {
      // About half of the draws of N(0, 1) fall below zero.
      EXPECT_GT(zeros, kDraws / 3);
      // Integer division makes the bounds 6666 and 13333 around an expected 10000. The count's own
      // standard deviation is about 71, so chance alone does not reach them.
      EXPECT_LT(zeros, 2 * kDraws / 3);
    }
  }
}

// The mean lies 100 deviations above zero, so clamping negative draws cannot distort the measured
// mean or spread.
TEST(StochasticPropertyTest, NormalDrawsCentreOnTheMeanWithTheGivenSpread) {
  StochasticProperty property{Normal{1000.0, 10.0}, std::nullopt};
  double sum = 0.0;
  double sum_of_squares = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    const double x = property.generate().value();
    sum += x;
    sum_of_squares += x * x;
  }
  const double mean = sum / kDraws;
  // The variance is the mean of the squares minus the square of the mean: about 1000100 - 1000000
  // = 100, whose root is 10.
  const double std_dev = std::sqrt(sum_of_squares / kDraws - mean * mean);
  // Wide bounds: the standard error of the mean is 0.07 here.
  EXPECT_NEAR(mean, 1000.0, 1.0);
  EXPECT_NEAR(std_dev, 10.0, 1.0);
}

TEST(StochasticPropertyTest, ASuccessfulDrawIsStoredAndOutlivesALaterFailure) {
  StochasticProperty property{Uniform{2.0, 3.0}, std::nullopt};
  const Result<double> first = property.generate();
  ASSERT_TRUE(first.ok());
  // Comparing an optional with a plain number is false when the optional is empty, so this also
  // proves that a value was stored.
  EXPECT_EQ(property.value, first.value());

  const Result<double> second = property.generate();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(property.value, second.value());

  // Only the distribution is swapped on the same property, so the value of the second draw is
  // still in place when the reversed bounds fail.
  property.distribution = Uniform{3.0, 2.0};
  EXPECT_FALSE(property.generate().ok());
  EXPECT_EQ(property.value, second.value());

  // A deviation of zero makes the outcome certain: the draw of -3 is clamped, and the stored value
  // must be the clamped 0, not the raw draw.
  property.distribution = Normal{-3.0, 0.0};
  const Result<double> clamped = property.generate();
  ASSERT_TRUE(clamped.ok());
  EXPECT_EQ(property.value, 0.0);
}

}  // namespace
}  // namespace supply
