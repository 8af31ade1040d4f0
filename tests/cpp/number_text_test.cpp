/*
 * Checks the number and quoting text helpers against tables of values paired with the exact text
 * expected. Plain formatting gives the shortest digits that read back to the same double and never
 * uses an exponent, which the round-trip test confirms through strtod. Debug formatting differs in
 * adding ".0" to whole finite values, while fixed formatting rounds the stored binary value to a
 * given number of decimals. The tables share NaN and infinity constants, and a failing row prints
 * its input.
 */
#include "core/number_text.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  double value;
  std::string_view text;
};

TEST(FormatNumberTest, ShortestTextWithoutExponent) {
  // Literals are rounded to a double before formatting: 9007199254740993 is 2^53 + 1, which no
  // double holds, so the text ends in 2. In the same way 1.1f widened to double shows the float's
  // error instead of "1.1". NaN loses its sign, while zero and infinity keep theirs.
  const std::vector<NumberCase> cases = {
      {100.0, "100"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {1234567.125, "1234567.125"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},  // shortest digits, then zeros
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {static_cast<double>(1.1f), "1.100000023841858"},
      {9007199254740993.0, "9007199254740992"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(format_number(c.value), c.text) << "value " << c.value;
  }
}

TEST(FormatNumberTest, ExtremeMagnitudesAreWrittenInFull) {
  // The smallest subnormal: 323 zeros after the point, then its shortest digit.
  const std::string tiny = format_number(std::numeric_limits<double>::denorm_min());
  // The stored value is nearer 4.94e-324, but the single digit 5 already identifies it because no
  // other double lies closer.
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
  EXPECT_EQ(format_number(-std::numeric_limits<double>::denorm_min()), "-" + tiny);

  // The largest double: its 17 shortest digits, then zeros up to 309 integer digits.
  const std::string huge = format_number(DBL_MAX);
  EXPECT_EQ(huge, "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(std::strtod(huge.c_str(), nullptr), DBL_MAX);
  EXPECT_EQ(format_number(-DBL_MAX), "-" + huge);
}

TEST(FormatNumberTest, TextReadsBackToTheSameValue) {
  const std::vector<double> values = {
      0.1,
      0.2,
      0.3,
      1e-300,
      123456.789,
      5e-324,
      2.2250738585072014e-308,
      1e22,
      1e23,
      3.14159265358979,
      -7.25e-5,
      4503599627370497.0,
      DBL_MAX,
      1.0 / 7,
      100.0,
      -0.001,
      1e15 + 0.3,
  };
  for (double value : values) {
    const std::string text = format_number(value);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Exact equality is meant here: a text one digit too short would read back as a neighbouring
    // double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(FormatDebugTest, FiniteValuesAlwaysCarryAPoint) {
  const std::vector<NumberCase> cases = {
      {100.0, "100.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {-3.0, "-3.0"},
      {1e21, "1000000000000000000000.0"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(format_debug(c.value), c.text) << "value " << c.value;
  }
}

TEST(FormatFixedTest, RoundsTheBinaryValue) {
  struct Case {
    double value;
    int decimals;
    std::string_view text;
  };
  // A negative value that rounds to zero keeps its sign, so -0.001 with two decimals gives
  // "-0.00".
  const std::vector<Case> cases = {
      {2.0, 2, "2.00"},
      {0.0, 3, "0.000"},
      {-0.0, 2, "-0.00"},
      {-0.001, 2, "-0.00"},
      {123.456, 0, "123"},
      {1e20, 1, "100000000000000000000.0"},
      // Exact binary halves round to the even neighbour.
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {0.5, 0, "0"},
      {2.5, 0, "2"},
      {-1.5, 0, "-2"},
      {-2.5, 0, "-2"},
      // Decimal "halves" are not halves in binary: the stored value decides.
      {2.005, 2, "2.00"},  // 2.00499999999999989...
      {0.615, 2, "0.61"},  // 0.61499999999999999...
      {0.035, 2, "0.04"},  // 0.03500000000000000333...
      {kNaN, 2, "NaN"},
      {kInf, 1, "inf"},
      {-kInf, 0, "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_fixed(c.value, c.decimals), c.text)
        << "value " << c.value << ", decimals " << c.decimals;
  }
}

TEST(QuoteDebugTest, QuotesAndEscapes) {
  // In these cases a quote and a backslash gain a backslash; a raw tab and the two UTF-8 bytes of
  // an accented letter pass through unchanged.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(\)", R"("\\")"},
      {R"("")", R"("\"\"")"},
      {"tab\there", "\"tab\there\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(quote_debug(text), quoted) << text;
  }
}

}  // namespace
}  // namespace supply
