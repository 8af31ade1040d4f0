/*
 * Checks the JSON code through its text results: number and string formatting, the streaming
 * Writer, the sorted Value tree, and the Reader with its error messages. Most tests walk a table
 * of inputs and expected texts. Others build their own reference, either by reading a number back
 * bit for bit or by writing an array one string at a time and comparing it with the bulk call.
 * Valid texts make a round trip, from parse to a tree and through to_text back to a string, so
 * those cases depend on the writing side too. Expected strings are exact, down to the column in an
 * error.
 */
#include "core/json.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace supply::json {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  double value;
  std::string_view text;
};

// The cases sit on both sides of each change of form: 1e15 is written out in full but 1e16 takes
// an exponent, and 1e-5 is written out but 1e-6 is not. 0.1f widened to double is no longer the
// double nearest 0.1, so it needs 17 digits. The literal 9007199254740993.0 has no double of its
// own and rounds to ...992 before number_text sees it. JSON has no NaN or infinity, hence null.
TEST(JsonNumberTest, ShortestFormsWithPointOrExponent) {
  const std::vector<NumberCase> cases = {
      {125.0, "125.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {12.5, "12.5"},
      {0.3, "0.3"},
      {100.0 / 3.0, "33.333333333333336"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1e17, "1e17"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {1e-5, "0.00001"},
      {0.00012, "0.00012"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e-8, "1.5e-8"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {9007199254740993.0, "9007199254740992.0"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.value), c.text) << "value " << c.value;
  }
}

TEST(JsonNumberTest, RandomDoublesReadBackExactly) {
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 generator(20240201);
  std::uniform_int_distribution<uint64_t> bits;
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    // Random bits rather than random values spread the test over the whole exponent range, both
    // signs and subnormals.
    const double value = std::bit_cast<double>(bits(generator));
    // An exponent field of all ones means NaN or infinity. That is one pattern in 2,048, about 98
    // of the 200,000, and number_text writes these as null, which cannot be read back.
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    double back = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(parsed.ec, std::errc()) << text;
    // from_chars succeeds even if it stops early, so "1.5x" would pass on the error code alone.
    // The end pointer shows that the whole text was a number.
    ASSERT_EQ(parsed.ptr, text.data() + text.size()) << text;
    // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
    ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value)) << text;
    ++checked;
  }
  // Guards against a loop that skips nearly everything and so passes without testing; about
  // 199,900 values should get here.
  EXPECT_GT(checked, 190000);
}

// In the string tests input is raw text and json its encoded form. The reader test reuses the type
// with JSON on both sides: the text to parse and the text the tree gives back.
struct TextCase {
  std::string_view input;
  std::string_view json;
};

TEST(JsonStringTest, EscapesOnlyWhatJsonRequires) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of a literal that holds a NUL; without it the view would end at
  // the first zero byte. The slash, 0x7f and UTF-8 bytes are expected unchanged, and their
  // expected texts are ordinary literals because a raw string would not turn \x7f into a byte.
  const std::vector<TextCase> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"quote \" and \\ backslash", R"("quote \" and \\ backslash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x01\x1f"sv, R"("\u0001\u001f")"},
      {"nul \0 end"sv, R"("nul \u0000 end")"},
      {"a/b \x7f", "\"a/b \x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.input);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonStringTest, EscapesAtEveryPositionOfALongText) {
  // Each byte that needs escaping, and the bytes on either side of the escaped ranges, at
  // every position of texts long enough to be read several bytes at a time.
  const std::vector<TextCase> specials = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"\n", R"(\n)"},
      {"\x01", R"(\u0001)"},
      {"\x1f", R"(\u001f)"},
      {std::string_view("\0", 1), R"(\u0000)"},
      {" ", " "},
      {"!", "!"},
      {"#", "#"},
      {"[", "["},
      {"]", "]"},
      {"\x7f", "\x7f"},
      {"\x80", "\x80"},
      {"\xff", "\xff"},
  };
  // The literal is split after \xa9 because a hex escape takes as many hex digits as follow, and
  // the c, d, e and f would be read as part of it.
  const std::string filler =
      "ab\xc3\xa9"
      "cdefghijklmnopq";  // 19 bytes, one letter in UTF-8
  for (const TextCase& special : specials) {
    // Running up to and including size() also puts the special after the last byte, 20 positions
    // in all. At position 3 it lands between \xc3 and \xa9, so the input is not valid UTF-8 there,
    // and the bytes must still be copied as they are.
    for (size_t at = 0; at <= filler.size(); ++at) {
      const std::string input =
          filler.substr(0, at) + std::string(special.input) + filler.substr(at);
      const std::string expected =
          filler.substr(0, at) + std::string(special.json) + filler.substr(at);
      std::string out;
      append_string(out, input);
      EXPECT_EQ(out, '"' + expected + '"') << "at " << at;
    }
  }
}

// The keys are deliberately unsorted, since the Writer keeps call order while Value objects sort.
// No call writes a comma: the Writer must place them itself, also after an empty object or array.
// 18446744073709551615 is the largest 64-bit unsigned value and would lose digits if it passed
// through a double.
TEST(JsonWriterTest, WritesInCallOrderWithoutWhitespace) {
  std::string out;
  Writer writer(out);
  writer.begin_object()
      .key("success")
      .boolean(true)
      .key("zeta")
      .number(-0.0)
      .key("alpha")
      .begin_array()
      .unsigned_integer(18446744073709551615u)
      .signed_integer(-3)
      .null()
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .end_array()
      .key("names")
      .string_array({"a", "b"})
      .end_object();
  // The text is compared while the writer is still alive, so it must be complete after end_object,
  // with no closing step.
  EXPECT_EQ(out, R"({"success":true,"zeta":-0.0,"alpha":[18446744073709551615,-3,null,{},[]],)"
                 R"("names":["a","b"]})");
}

// String arrays take a quicker path when no text needs escaping; both paths must write what
// writing the strings one by one writes, for texts of every length (the quick path copies
// short texts in overlapping pieces and checks blocks of sixteen bytes and a tail) with an
// escaped byte anywhere or nowhere.
TEST(JsonWriterTest, StringArraysWriteWhatStringsOneByOneWrite) {
  // 42 bytes make two whole blocks of sixteen and a tail of ten, so the prefixes below cover no
  // block, one block and two, with tails of different lengths.
  const std::string plain = "Product1234@Location#Customer/Region-North";
  // No text, one empty text and two empty texts must stay distinct: [], [""] and ["",""].
  std::vector<std::vector<std::string>> cases = {{}, {""}, {"", ""}};
  for (size_t length = 0; length <= plain.size(); ++length) {
    cases.push_back({plain.substr(0, length), "P@L"});
    for (const char special : {'"', '\\', '\n', '\x1f'}) {
      // With at equal to length the special becomes the last byte, and for length 0 it is the
      // whole text. The loops add 946 positions for each of the four specials.
      for (size_t at = 0; at <= length; ++at) {
        std::string text = plain.substr(0, length);
        text.insert(at, 1, special);
        cases.push_back({"P@L", text});
      }
    }
  }
  for (const std::vector<std::string>& texts : cases) {
    std::string expected;
    Writer one_by_one(expected);
    // The numbers before and after the inner array show that string_array leaves the comma state
    // as the single calls do, both on entering and on leaving.
    one_by_one.begin_array().number(1).begin_array();
    for (const std::string& text : texts) one_by_one.string(text);
    one_by_one.end_array().number(2).end_array();

    // The views point into texts, which must stay unchanged while they are in use. Both element
    // types have to give the same bytes.
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::string from_strings, from_views;
    Writer(from_strings).begin_array().number(1).string_array(texts).number(2).end_array();
    Writer(from_views).begin_array().number(1).string_array(views).number(2).end_array();
    EXPECT_EQ(from_strings, expected);
    EXPECT_EQ(from_views, expected);
  }
}

// Long arrays are checked sixteen bytes at a time, with counters emptied every 4,080 bytes: an
// escaped byte in any text of a long array, in the first, a middle or the last block, in a
// block's last lane or past the last whole block, must still be found, and non-ASCII bytes
// must pass as they are.
TEST(JsonWriterTest, LongStringArraysWriteWhatStringsOneByOneWrite) {
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) {
    // The 700 names hold 9,460 bytes even before quotes and commas, more than twice 4,080, so the
    // counters are emptied several times within one array.
    names.push_back("Product" + std::to_string(i) + (i % 3 == 0 ? "@Lieu\xc3\xa9" : "@L"));
  }
  // Empty texts put a quote in most lanes of most blocks: more than a counter holds.
  std::vector<std::vector<std::string>> cases = {names, std::vector<std::string>(3000)};
  // Copies the 3,000 empty texts, then turns the last into a lone quote, so the one byte to escape
  // comes at the very end of the array.
  cases.push_back(cases.back());
  cases.back()[2999] = "\"";
  // Three prefixes without any byte to escape, each one name longer than the last, so the array
  // ends at different places within a block.
  for (size_t count : {339, 340, 341}) cases.emplace_back(names.begin(), names.begin() + count);
  for (const size_t at :
       {size_t{0}, size_t{1}, size_t{339}, size_t{340}, size_t{341}, size_t{698}, size_t{699}}) {
    for (const char special : {'"', '\\', '\n', '\x1f', '\0'}) {
      for (const bool at_end : {false, true}) {
        std::vector<std::string> texts = names;
        // insert with a count of 1 also works for '\0', which a C string argument would lose.
        // Seven places, five specials and two ends give 70 arrays.
        texts[at].insert(at_end ? texts[at].size() : 0, 1, special);
        cases.push_back(std::move(texts));
      }
    }
  }
  for (const std::vector<std::string>& texts : cases) {
    std::string expected;
    Writer one_by_one(expected);
    // Here the array follows a key, so no comma may come before it, unlike in the test above where
    // it follows a number.
    one_by_one.begin_object().key("skus").begin_array();
    for (const std::string& text : texts) one_by_one.string(text);
    one_by_one.end_array().end_object();

    std::string written;
    Writer(written).begin_object().key("skus").string_array(texts).end_object();
    EXPECT_EQ(written, expected);
  }
}

TEST(JsonValueTest, ObjectKeysComeOutInAscendingByteOrder) {
  // The keys are given out of order at both levels, to show that nested objects are sorted too. By
  // bytes "Z" (0x5a) comes before "a" (0x61), and "\xc3\xa9" comes last.
  Object node{{"properties", Object{}}, {"node_type", "Resource"}, {"name", "R1"}, {"id", "x"}};
  Object members{{"nodes", Array{node}},
                 {"edges", Array{}},
                 {"\xc3\xa9", 1.0},
                 {"Z", nullptr},
                 {"a", uint64_t{7}}};
  EXPECT_EQ(to_text(Value(members)),
            R"({"Z":null,"a":7,"edges":[],"nodes":[{"id":"x","name":"R1","node_type":"Resource",)"
            R"("properties":{}}],)"
            "\"\xc3\xa9\":1.0}");
}

TEST(JsonReaderTest, ParsesValidTextsIntoTrees) {
  const std::vector<TextCase> cases = {
      {"null", "null"},
      {" true ", "true"},
      {"false", "false"},
      {"0", "0"},
      {"-0", "-0.0"},
      {"-12", "-12"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.5e3", "1500.0"},
      {"1E-2", "0.01"},
      {"1e-400", "0.0"},
      {R"("a\"\\\/\b\f\n\r\t")", R"("a\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\u20ac\ud83d\ude00")", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"[1, [2, []], {}]", "[1,[2,[]],{}]"},
      {"{\"b\": 1, \"a\": {\"d\": [], \"c\": null}}", R"({"a":{"c":null,"d":[]},"b":1})"},
      {R"({"k": 1, "k": 2})", R"({"k":2})"},
      {"\n\t\r {}", "{}"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input);
    ASSERT_TRUE(parsed.ok()) << c.input << ": " << parsed.error();
    EXPECT_EQ(to_text(parsed.value()), c.json) << c.input;
  }
}

struct ErrorCase {
  std::string input;
  std::string_view message;
};

TEST(JsonReaderTest, SyntaxErrorsNameLineAndColumn) {
  using namespace std::string_literals;
  // Columns count bytes from 1 and include the offending byte; at the end of input the column is
  // the number of bytes on that line, so "" gives 0. Bytes that are not valid UTF-8 are reported
  // at the closing quote, as column 3 for a lone \xff shows. A newline starts the count again.
  const std::vector<ErrorCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"{}\n\n  }", "trailing characters at line 3 column 3"},
      {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input);
    ASSERT_FALSE(parsed.ok()) << c.input;
    EXPECT_EQ(parsed.error(), c.message) << c.input;
  }
}

TEST(JsonReaderTest, NestingIsLimited) {
  const auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
  };
  // Exactly kMaxDepth levels must still parse. One more fails at the 129th bracket, so the limit
  // is 128.
  EXPECT_TRUE(parse(nested(kMaxDepth)).ok());
  auto too_deep = parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 129");

  // Skipping is limited the same way, also for a body of nothing but openings.
  const std::string objects(2'000'000, '{');
  const std::string arrays_text(2'000'000, '[');
  // A second '{' stands where a key is due, so this input fails at column 2, long before depth
  // matters. Only the arrays below reach the limit, and they fail there without going through the
  // other openings.
  Reader reader(objects);
  auto skipped = reader.skip_value();
  ASSERT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error(), "key must be a string at line 1 column 2");
  Reader arrays(arrays_text);
  skipped = arrays.skip_value();
  ASSERT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReaderTest, SkipsAnyValidValueAndStopsAfterIt) {
  const std::vector<std::string> values = {
      "null",
      "true",
      "false",
      "-1.5e-3",
      "\"x\\u0041\\n\"",
      R"([{"a":[1,{"b":null}]},[]])",
      R"({"k":"\udc00"})",  // skipped strings are checked for form only
  };
  for (const auto& text : values) {
    // A number has no closing mark, so the added space ends it. Finding the comma next shows that
    // the skip took the whole value and nothing after it.
    const std::string input = text + " ,";
    Reader reader(input);
    ASSERT_TRUE(reader.skip_value().ok()) << text;
    EXPECT_EQ(reader.peek_after_whitespace(), ',') << text;
  }
}

TEST(JsonReaderTest, InvalidTypeDescribesTheValueFound) {
  // Scalars are read before they are described, so the column is their last byte: 4 for true. For
  // [ and { nothing is consumed and the column stays 0. If the value itself is malformed, as in
  // "tru" or "01", the syntax error is reported instead of the type.
  const std::vector<ErrorCase> cases = {
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"-5", "invalid type: integer `-5`, expected a string at line 1 column 2"},
      {"-0", "invalid type: floating point `-0.0`, expected a string at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected a string at line 1 column 3"},
      {"1e3", "invalid type: floating point `1000.0`, expected a string at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
      {"false", "invalid type: boolean `false`, expected a string at line 1 column 5"},
      {"null", "invalid type: null, expected a string at line 1 column 4"},
      {R"("a\"b\n")", R"(invalid type: string "a\"b\n", expected a string at line 1 column 8)"},
      {"[1]", "invalid type: sequence, expected a string at line 1 column 0"},
      {"{}", "invalid type: map, expected a string at line 1 column 0"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"]", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    Reader reader(c.input);
    reader.peek_after_whitespace();
    EXPECT_EQ(reader.invalid_type("a string").message, c.message) << c.input;
  }
}

TEST(JsonReaderTest, DebugQuotingShowsControlCharacters) {
  using namespace std::string_view_literals;
  EXPECT_EQ(debug_quoted("a\"\\\n\r\t\0\x01\x7f"sv), R"("a\"\\\n\r\t\0\u{1}\u{7f}")");
  // The bytes c2 85 encode the control character U+0085, so escaping has to work on decoded
  // characters, not single bytes; é is printable and stays.
  EXPECT_EQ(debug_quoted("\xc2\x85 caf\xc3\xa9"), "\"\\u{85} caf\xc3\xa9\"");
}

}  // namespace
}  // namespace supply::json
