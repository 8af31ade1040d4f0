/*
 * Writes JSON into a caller's string, and reads JSON text into values or skips over it. On the
 * writing side Writer places the commas by a single flag and the append functions write the bytes;
 * an array of texts can also be filled in by the caller between open_texts and close_texts, which
 * checks it afterwards. On the reading side Reader moves one index forward through the text by
 * recursive descent, and a failure comes back as an Error with the line and column where it arose.
 * parse reads one value and then requires that only whitespace is left.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace supply::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The empty optional that peek gives at the end of the text is no digit, so loops over digits stop
// there without a bounds check.
bool is_digit(std::optional<char> c) {
  return c && *c >= '0' && *c <= '9';
}

bool is_whitespace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Cuts the code point into groups of six bits from the low end, each in a byte that starts with
// the bits 10, under a lead byte that tells the length: 0xE9 gives C3 A9. Nothing is checked here,
// so the caller has to keep surrogates out, as escape does.
void append_utf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong forms, and a stray continuation byte is also below C2,
    // so both end in the last branch.
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      // Narrowing the second byte is enough to rule out the bad ranges: after E0 a byte below A0
      // would be overlong, and after ED one above 9F would be a surrogate (U+D800 would be ED A0
      // 80).
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      // In the same way a byte below 90 after F0 is overlong, and one above 8F after F4 lies
      // beyond U+10FFFF.
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its absent bytes are read.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// The error of a failed result, to be passed on as a result of another type.
template <class R>
Error fail(const R& result) {
  return Error{result.error()};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal token that overflowed or underflowed a double: true when it is too large.
bool too_large(std::string_view token) {
  std::string_view mantissa = token;
  int64_t exponent = 0;
  if (const size_t e = token.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = token.substr(0, e);
    std::string_view digits = token.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    for (char c : digits) {
      // The cap keeps a long run of exponent digits from overflowing, and still outweighs a
      // mantissa of fewer than a billion digits.
      exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  if (!mantissa.empty() && mantissa.front() == '-') mantissa.remove_prefix(1);
  const size_t point = mantissa.find('.');
  const int64_t integer_digits =
      static_cast<int64_t>(point == std::string_view::npos ? mantissa.size() : point);
  int64_t seen = 0;
  for (char c : mantissa) {
    if (c == '.') continue;
    // The sum is the power p when the value is written as 0.d... times ten to the p, d being the
    // first digit that is not zero. 1e400 gives 1 - 0 + 400, which is too large; 0.001e-400 gives
    // 1 - 3 - 400, an underflow.
    if (c != '0') return integer_digits - seen + exponent > 0;
    ++seen;
  }
  return false;
}

}  // namespace

// ---- writing ----

void append_number(std::string& out, double value) {
  // JSON has no spelling for infinity or NaN, so both are written as null and read back as null,
  // not as a number.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Without a precision to_chars gives the shortest digits that read back as the same double, so
  // the code below decides only the layout. At most 17 digits, a sign, a point and an exponent fit
  // the buffer easily.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  // Dropping the point from the part before the e leaves bare digits: 1234.5 arrives as 1.2345e+03
  // and gives the digits 12345, a count of 5 and an exponent of 3.
  const size_t e = text.find('e');
  char digits[32];
  size_t count = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  // from_chars accepts a leading minus but not a plus.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // The value is 0.DIGITS times ten to the power `point`.
  const int point = exponent + 1;
  const int n = static_cast<int>(count);
  // Up to 16 digits before the point are written plainly. 1234.5 has point 4 and n 5 and is split
  // into 1234 and 5. 100 has the one digit 1 and point 3, so two zeros are filled in and .0 is
  // added, which makes the reader take it for a double again and not for an integer.
  if (point > 0 && point <= 16) {
    if (n <= point) {
      out.append(digits, count);
      out.append(static_cast<size_t>(point - n), '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<size_t>(point));
      out.push_back('.');
      out.append(digits + point, static_cast<size_t>(n - point));
    }
  } else if (point > -5 && point <= 0) {
    // As many zeros as -point stand between the point and the first digit: 0.00123 has the digits
    // 123 and point -2, hence 0.00 and then 123. Zero does not come here: its exponent is 0, so
    // point is 1 and it is written as 0.0.
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits, count);
  } else {
    // Outside those ranges one digit goes before the point, and the exponent loses the plus sign
    // and the padding of to_chars: 1e+16 becomes 1e16 and 1.5e-07 becomes 1.5e-7.
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, count - 1);
    }
    out.push_back('e');
    append_signed(out, point - 1);
  }
}

namespace {
template <class Integer>
void append_integer(std::string& out, Integer value) {
  // The longest results, the lowest int64_t and the highest uint64_t, take 20 characters, so
  // to_chars cannot run out of room and its error code is not looked at.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}
}  // namespace

void append_unsigned(std::string& out, uint64_t value) {
  append_integer(out, value);
}

void append_signed(std::string& out, int64_t value) {
  append_integer(out, value);
}

namespace {

// Whether any of the eight bytes of `word` is a control character, a quote or a backslash:
// the bytes a JSON string escapes. Exact for the word as a whole (the usual zero-byte tests).
bool word_needs_escape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  // Subtracting one sets the high bit of a byte that was zero, and ~v drops the bytes that had
  // that bit before. A borrow can also mark the byte above a real hit, but it takes a real hit to
  // start one, so the answer holds for the word and not for a single byte.
  const auto has_zero_byte = [](uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
  // Here 0x20 is subtracted instead of one: 0x1F wraps to 0xFF and is marked, while bytes of 0x80
  // and above, as in UTF-8 sequences, are masked out by ~word.
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
  // XOR with a word full of quotes turns a quote into a zero byte, which the zero test then finds;
  // the same goes for backslashes.
  return (below_space | has_zero_byte(word ^ (kOnes * '"')) |
          has_zero_byte(word ^ (kOnes * '\\'))) != 0;
}

// The length of the text's leading run that is written as it is, found eight bytes at a time.
size_t plain_prefix(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    // Copied because the text may start at any address. The order of the bytes within the word
    // makes no difference to a yes or no.
    std::memcpy(&word, text.data() + i, 8);
    if (word_needs_escape(word)) break;
  }
  // Finds the exact byte within a word that was hit, and also goes through the last bytes of the
  // text, too few to fill a word.
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') break;
  }
  return i;
}

// A listing is usually the whole body of its answer: the room also takes the bytes that close
// what encloses it, so that they do not move it into a larger buffer.
constexpr size_t kClosingRoom = 16;

// Whether an array of `count` texts as string_array writes it, quotes and commas included,
// holds them with no byte to escape: no control byte or backslash anywhere, and no quote but
// the two around each text. Sixteen bytes at a time, keeping the lowest byte per lane; the
// quotes are counted per lane, in counters that are emptied before they can wrap.
bool plain_texts(std::string_view written, size_t count) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  constexpr size_t kWidth = sizeof(Bytes);
  // A counter is one byte wide and grows by at most one a block, so after 255 blocks it may be
  // full and has to be added to the total and restarted.
  constexpr size_t kRunBlocks = 255;
  const char* at = written.data();
  size_t left = written.size();
  size_t quotes = 0;
  while (left >= kWidth) {
    const size_t blocks = std::min(left / kWidth, kRunBlocks);
    Bytes counted = {};
    Bytes backslashes = {};
    // The complement of zero is 255 in each lane, so the first block's bytes take its place.
    Bytes lowest = ~Bytes{};
    for (size_t block = 0; block < blocks; ++block, at += kWidth) {
      Bytes bytes;
      std::memcpy(&bytes, at, kWidth);
      // A comparison gives all ones, which is -1, in a lane that matches, so subtracting it adds
      // one to that lane's counter.
      counted -= reinterpret_cast<Bytes>(bytes == '"');
      backslashes |= reinterpret_cast<Bytes>(bytes == '\\');
      lowest = bytes < lowest ? bytes : lowest;
    }
    left -= blocks * kWidth;
    for (size_t lane = 0; lane < kWidth; ++lane) {
      // Looked at once a run and not once a block, so the inner loop has no early exit.
      if (backslashes[lane] != 0 || lowest[lane] < 0x20) return false;
      quotes += counted[lane];
    }
  }
  for (; left > 0; --left, ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c == '\\') return false;
    quotes += c == '"';
  }
  // Two texts a and b are written with 4 quotes; one more quote inside either makes 5, and the
  // answer is false. An empty array has none and passes with a count of 0.
  return quotes == 2 * count;
}

}  // namespace

// Copies plain bytes run by run: plain_from is the first byte not yet written, and at a byte to
// escape the run before it goes out first, then the escape. For a"b that is a, then \", then b
// after the loop. Bytes of 0x80 and above are copied as they are, with no check that they form
// UTF-8.
void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t plain_from = 0;
  // Names and messages rarely hold a byte to escape: the plain run is skipped in one go.
  for (size_t i = plain_prefix(text); i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHexDigits[c >> 4]);
        out.push_back(kHexDigits[c & 0xF]);
    }
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
  out.push_back('"');
}

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

// The Writer made here knows nothing of what the string already holds, so a comma or colon before
// the value is for the caller to write.
void append_value(std::string& out, const Value& value) {
  Writer(out).value(value);
}

std::string to_text(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

// The flag tells whether the next item needs a comma before it. Opening a container or writing a
// key clears it; a value or a closing bracket sets it. One flag serves all depths, because once a
// nested container ends, the one around it holds at least that item.
void Writer::before_value() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  need_comma_ = false;
  return *this;
}

// The nesting is not tracked, so the caller must pair each end call with its own begin call.
Writer& Writer::end_object() {
  out_.push_back('}');
  need_comma_ = true;
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  need_comma_ = false;
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  need_comma_ = true;
  return *this;
}

// A key takes the comma that is due and then clears the flag, so that its value follows the colon
// directly. The value has to be the next thing written.
Writer& Writer::key(std::string_view name) {
  before_value();
  append_string(out_, name);
  out_.push_back(':');
  need_comma_ = false;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  append_string(out_, text);
  return *this;
}

Writer& Writer::number(double value) {
  before_value();
  append_number(out_, value);
  return *this;
}

Writer& Writer::unsigned_integer(uint64_t value) {
  before_value();
  append_unsigned(out_, value);
  return *this;
}

Writer& Writer::signed_integer(int64_t value) {
  before_value();
  append_signed(out_, value);
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

// Makes room for count texts of `bytes` bytes in total and returns the offset of the bracket. The
// caller then fills in, from the next byte on, each text in quotes with a comma after it, hence
// three bytes a text: ab and cde take 1 + 5 + 6 = 12. An empty array has no last comma for the
// closing bracket to replace, so it gets one byte more.
size_t Writer::open_texts(size_t count, size_t bytes) {
  before_value();
  const size_t at = out_.size();
  const size_t room = 1 + bytes + 3 * count + (count == 0 ? 1 : 0);
  out_.reserve(at + room + kClosingRoom);
  out_.resize(at + room);
  out_[at] = '[';
  return at;
}

// Takes the offset that open_texts returned and the same count; nothing may be appended in
// between, since the last byte of the string is overwritten. On false the array is removed again
// and the caller can write it anew item by item, with escapes.
bool Writer::close_texts(size_t at, size_t count) {
  out_.back() = ']';  // over the last text's comma, or the room of an empty array
  if (plain_texts(std::string_view(out_).substr(at), count)) return true;
  out_.resize(at);
  need_comma_ = false;  // the comma before the array is written already
  return false;
}

Writer& Writer::value(const Value& value) {
  // std::visit picks the overload by the type the value holds. Arrays and objects call
  // writer.value again for what they hold, so the recursion goes as deep as the value is nested.
  struct Visitor {
    Writer& writer;
    void operator()(std::nullptr_t) const { writer.null(); }
    void operator()(bool v) const { writer.boolean(v); }
    void operator()(double v) const { writer.number(v); }
    void operator()(uint64_t v) const { writer.unsigned_integer(v); }
    void operator()(int64_t v) const { writer.signed_integer(v); }
    void operator()(const std::string& v) const { writer.string(v); }
    void operator()(const Array& items) const {
      writer.begin_array();
      for (const auto& item : items) writer.value(item);
      writer.end_array();
    }
    void operator()(const Object& members) const {
      writer.begin_object();
      for (const auto& [name, member] : members) writer.key(name).value(member);
      writer.end_object();
    }
  };
  std::visit(Visitor{*this}, value.storage());
  return *this;
}

// ---- reading ----

std::optional<char> Reader::peek() const {
  // The end of the text is an empty optional, so a NUL byte in the text is not mistaken for it.
  // Compared with a character it is unequal, which lets tests such as peek() == 'e' do without a
  // bounds check.
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

// Moves past the whitespace but not past the byte it returns; that byte is eaten only once it is
// accepted, so an error about it can still be placed there.
std::optional<char> Reader::peek_after_whitespace() {
  while (index_ < text_.size() && is_whitespace(text_[index_])) ++index_;
  return peek();
}

namespace {
// Counts from the start of the text on each call, so its cost grows with the index. The column is
// the number of bytes, not characters, between the last newline and the index: in ab, newline, cd,
// index 4 has column 1.
Position position_of(std::string_view text, size_t index) {
  Position position;
  for (size_t i = 0; i < index && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 0;
    } else {
      ++position.column;
    }
  }
  return position;
}

Error positioned(std::string_view message, Position position) {
  std::string text(message);
  text += " at line ";
  text += std::to_string(position.line);
  text += " column ";
  text += std::to_string(position.column);
  return Error{std::move(text)};
}
}  // namespace

Position Reader::position() const {
  return position_of(text_, index_);
}

// The position as it would be with the next byte taken. An error about a byte that was only looked
// at thus names the same column as one raised after taking it. At the end of the text it equals
// position.
Position Reader::peek_position() const {
  return position_of(text_, std::min(index_ + 1, text_.size()));
}

Error Reader::error(std::string_view message) const {
  return positioned(message, position());
}

Error Reader::peek_error(std::string_view message) const {
  return positioned(message, peek_position());
}

Result<void> Reader::hex_escape(uint16_t& unit) {
  // With fewer than four bytes left the index goes to the end first, so that the error is placed
  // there.
  if (index_ + 4 > text_.size()) {
    index_ = text_.size();
    return error("EOF while parsing a string");
  }
  unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_value(text_[index_++]);
    if (digit < 0) return error("invalid escape");
    // Each digit moves the earlier ones up by four bits: 00e9 ends as 0xE9.
    unit = static_cast<uint16_t>((unit << 4) | digit);
  }
  return {};
}

// After the backslash. With `out` null the escape is only checked for form, as skipped
// values need no more.
Result<void> Reader::escape(std::string* out) {
  if (index_ >= text_.size()) return error("EOF while parsing a string");
  const char c = text_[index_++];
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u': {
      uint16_t unit = 0;
      if (auto read = hex_escape(unit); !read) return read;
      // When skipping, the two halves of a surrogate pair are taken as two separate escapes.
      if (out == nullptr) return {};
      if (unit >= 0xDC00 && unit <= 0xDFFF) return error("lone leading surrogate in hex escape");
      // Outside the surrogate range the unit is the code point itself.
      if (unit < 0xD800 || unit > 0xDBFF) {
        append_utf8(*out, unit);
        return {};
      }
      // A leading surrogate must be followed by an escaped trailing one.
      for (char expected : {'\\', 'u'}) {
        if (index_ >= text_.size()) return error("EOF while parsing a string");
        if (text_[index_++] != expected) return error("unexpected end of hex escape");
      }
      uint16_t trailing = 0;
      if (auto read = hex_escape(trailing); !read) return read;
      if (trailing < 0xDC00 || trailing > 0xDFFF) {
        return error("lone leading surrogate in hex escape");
      }
      // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(*out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                            (static_cast<uint32_t>(trailing) - 0xDC00));
      return {};
    }
    default:
      return error("invalid escape");
  }
  if (out != nullptr) out->push_back(plain);
  return {};
}

// Expects the opening quote to be taken already, and leaves the index after the closing one.
// plain_from marks the first byte not yet copied, so the text between two escapes is copied in one
// piece.
Result<std::string> Reader::string_rest() {
  std::string out;
  size_t plain_from = index_;
  for (;;) {
    if (index_ >= text_.size()) return error("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      out.append(text_.data() + plain_from, index_ - plain_from);
      ++index_;
      // One check on the finished text is enough: escape appends complete code points, so only the
      // raw bytes can make it fail.
      if (!valid_utf8(out)) return error("invalid unicode code point");
      return out;
    }
    if (c == '\\') {
      out.append(text_.data() + plain_from, index_ - plain_from);
      ++index_;
      if (auto escaped = escape(&out); !escaped) return fail(escaped);
      // The escape's meaning is in the result by now, so the next run starts after its last byte.
      plain_from = index_;
      continue;
    }
    // Taken before the test, so that the column of the error counts the control character itself.
    ++index_;
    if (c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// Goes through a string as string_rest does but copies nothing, and leaves the UTF-8 check to
// strings that are read.
Result<void> Reader::skip_string() {
  for (;;) {
    if (index_ >= text_.size()) return error("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[index_++]);
    if (c == '"') return {};
    if (c == '\\') {
      if (auto escaped = escape(nullptr); !escaped) return escaped;
    } else if (c < 0x20) {
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }
}

// Called once the first letter is taken, as that letter alone chooses the literal. It stops after
// the last expected letter: of nullx the x is left for whatever reads on.
Result<void> Reader::literal_rest(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return error("EOF while parsing a value");
    if (text_[index_++] != expected) return error("expected ident");
  }
  return {};
}

// The token is first held to JSON's grammar and only then converted, as from_chars would also take
// 01 or 1. which JSON does not allow. Integers come back as uint64_t, or as int64_t when negative;
// a token with a point or an exponent, or an integer too big for these types, comes back as a
// double.
Result<Number> Reader::number() {
  const size_t start = index_;
  const bool negative = peek() == '-';
  if (negative) ++index_;
  if (index_ >= text_.size()) return error("EOF while parsing a value");
  const char first = text_[index_++];
  // A leading zero has to be the whole integer part: 0 and 0.5 pass, 01 does not.
  if (first == '0') {
    if (is_digit(peek())) return peek_error("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++index_;
  } else {
    return error("invalid number");
  }
  bool integral = true;
  if (peek() == '.') {
    ++index_;
    integral = false;
    if (!is_digit(peek())) {
      return peek() ? peek_error("invalid number") : peek_error("EOF while parsing a value");
    }
    while (is_digit(peek())) ++index_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    integral = false;
    if (peek() == '+' || peek() == '-') ++index_;
    if (index_ >= text_.size()) return error("EOF while parsing a value");
    if (!is_digit(text_[index_++])) return error("invalid number");
    while (is_digit(peek())) ++index_;
  }
  const std::string_view token = text_.substr(start, index_ - start);
  if (integral) {
    const std::string_view digits = token.substr(negative ? 1 : 0);
    uint64_t magnitude = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // An integer past uint64_t is no error: 18446744073709551616 goes on to the conversion to
    // double below.
    if (parsed.ec == std::errc()) {
      if (!negative) return Number(magnitude);
      // No integer type can hold a negative zero, so -0 becomes a double, which keeps the sign.
      if (magnitude == 0) return Number(-0.0);
      // The negative side reaches one further than the positive: -9223372036854775808 still fits.
      // Subtracting from zero in unsigned arithmetic gives its bits without a signed overflow, and
      // -9223372036854775809 goes on as a double.
      if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        return Number(static_cast<int64_t>(0 - magnitude));
      }
    }
  }
  double value = 0;
  const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars gives this same code for 1e400 and for 1e-400 and leaves value unset by the token.
  // too_large tells them apart: the first is an error, the second becomes a zero with the token's
  // sign.
  if (parsed.ec == std::errc::result_out_of_range) {
    if (too_large(token)) return error("number out of range");
    value = negative ? -0.0 : 0.0;
  }
  return Number(value);
}

// value and skip_value recurse once for each open bracket, so the limit bounds the stack they use.
// Called before the bracket is eaten, so that the error points at it. Failures return without
// calling leave, so depth_ is right only as long as no error has come up.
Result<void> Reader::enter() {
  if (++depth_ > kMaxDepth) return peek_error("recursion limit exceeded");
  return {};
}

// Follows the grammar of value step by step but builds nothing, so a change of syntax in one
// belongs in the other too.
Result<void> Reader::skip_value() {
  const auto next = peek_after_whitespace();
  if (!next) return peek_error("EOF while parsing a value");
  switch (*next) {
    case 'n':
      eat();
      return literal_rest("ull");
    case 't':
      eat();
      return literal_rest("rue");
    case 'f':
      eat();
      return literal_rest("alse");
    case '"':
      eat();
      return skip_string();
    case '[': {
      if (auto entered = enter(); !entered) return entered;
      eat();
      // No comma is due before the first item. Later turns take the comma and look at what follows
      // it at once, which tells a bracket after a comma from one that ends the list.
      for (bool first = true;; first = false) {
        auto c = peek_after_whitespace();
        if (!c) return peek_error("EOF while parsing a list");
        if (*c == ']') break;
        if (!first) {
          if (*c != ',') return peek_error("expected `,` or `]`");
          eat();
          c = peek_after_whitespace();
          // If the text ends after the comma, c is empty and this test is false; the call below
          // then reports the end.
          if (c == ']') return peek_error("trailing comma");
        }
        if (auto skipped = skip_value(); !skipped) return skipped;
      }
      eat();
      leave();
      return {};
    }
    case '{': {
      if (auto entered = enter(); !entered) return entered;
      eat();
      for (bool first = true;; first = false) {
        auto c = peek_after_whitespace();
        if (!c) return peek_error("EOF while parsing an object");
        if (*c == '}') break;
        if (!first) {
          if (*c != ',') return peek_error("expected `,` or `}`");
          eat();
          c = peek_after_whitespace();
        }
        // c may have been read again after a comma, so the text can have ended since the check
        // above.
        if (!c) return peek_error("EOF while parsing a value");
        if (*c == '}') return peek_error("trailing comma");
        if (*c != '"') return peek_error("key must be a string");
        eat();
        if (auto key = skip_string(); !key) return key;
        c = peek_after_whitespace();
        if (!c) return peek_error("EOF while parsing an object");
        if (*c != ':') return peek_error("expected `:`");
        eat();
        if (auto skipped = skip_value(); !skipped) return skipped;
      }
      eat();
      leave();
      return {};
    }
    default:
      // number reads the sign and the first digit itself, so nothing is eaten here.
      if (*next == '-' || is_digit(next)) {
        auto read = number();
        if (!read) return fail(read);
        return {};
      }
      return peek_error("expected value");
  }
}

// Reads one value and leaves the index right after it, without looking at what follows; arrays and
// objects call it again for each item they hold.
Result<Value> Reader::value() {
  const auto next = peek_after_whitespace();
  if (!next) return peek_error("EOF while parsing a value");
  switch (*next) {
    case 'n':
      eat();
      if (auto read = literal_rest("ull"); !read) return fail(read);
      return Value(nullptr);
    case 't':
      eat();
      if (auto read = literal_rest("rue"); !read) return fail(read);
      return Value(true);
    case 'f':
      eat();
      if (auto read = literal_rest("alse"); !read) return fail(read);
      return Value(false);
    case '"': {
      eat();
      auto text = string_rest();
      if (!text) return fail(text);
      return Value(std::move(text).value());
    }
    case '[': {
      if (auto entered = enter(); !entered) return fail(entered);
      eat();
      Array items;
      for (bool first = true;; first = false) {
        auto c = peek_after_whitespace();
        if (!c) return peek_error("EOF while parsing a list");
        if (*c == ']') break;
        if (!first) {
          if (*c != ',') return peek_error("expected `,` or `]`");
          eat();
          c = peek_after_whitespace();
          if (c == ']') return peek_error("trailing comma");
        }
        auto item = value();
        if (!item) return item;
        items.push_back(std::move(item).value());
      }
      eat();
      leave();
      return Value(std::move(items));
    }
    case '{': {
      if (auto entered = enter(); !entered) return fail(entered);
      eat();
      Object members;
      for (bool first = true;; first = false) {
        auto c = peek_after_whitespace();
        if (!c) return peek_error("EOF while parsing an object");
        if (*c == '}') break;
        if (!first) {
          if (*c != ',') return peek_error("expected `,` or `}`");
          eat();
          c = peek_after_whitespace();
        }
        if (!c) return peek_error("EOF while parsing a value");
        if (*c == '}') return peek_error("trailing comma");
        if (*c != '"') return peek_error("key must be a string");
        eat();
        auto key = string_rest();
        if (!key) return fail(key);
        c = peek_after_whitespace();
        if (!c) return peek_error("EOF while parsing an object");
        if (*c != ':') return peek_error("expected `:`");
        eat();
        auto member = value();
        if (!member) return member;
        // When a key comes twice the last value stays: {"a":1,"a":2} gives 2 for a.
        members.insert_or_assign(std::move(key).value(), std::move(member).value());
      }
      eat();
      leave();
      return Value(std::move(members));
    }
    default:
      if (*next == '-' || is_digit(next)) {
        auto read = number();
        if (!read) return fail(read);
        // Passes the number on in the type it was read as, so that a large integer is not rounded
        // to a double.
        return std::visit([](auto n) { return Value(n); }, read.value());
      }
      return peek_error("expected value");
  }
}

// Words the error for a value of the wrong kind. The index must stand at the value's first byte,
// with the whitespace passed. A scalar is read to its end, so that the message can show it and the
// column falls after it; if that read fails, its own error is returned instead. Arrays and objects
// are named without being read.
Error Reader::invalid_type(std::string_view expected) {
  // The end of the text turns into a NUL, which matches no case and is no digit, so it ends in the
  // expected value error.
  const char next = peek().value_or('\0');
  std::string found;
  switch (next) {
    case 'n':
      eat();
      if (auto read = literal_rest("ull"); !read) return fail(read);
      found = "null";
      break;
    case 't':
      eat();
      if (auto read = literal_rest("rue"); !read) return fail(read);
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (auto read = literal_rest("alse"); !read) return fail(read);
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      auto text = string_rest();
      if (!text) return fail(text);
      found = "string " + debug_quoted(text.value());
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (next != '-' && !(next >= '0' && next <= '9')) return peek_error("expected value");
      auto read = number();
      if (!read) return fail(read);
      found = describe_number(read.value());
    }
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return error(message);
}

Result<void> Reader::end() {
  if (peek_after_whitespace()) return peek_error("trailing characters");
  return {};
}

Result<Value> parse(std::string_view text) {
  Reader reader(text);
  auto value = reader.value();
  if (!value) return value;
  // Without this, text such as 1 2 would pass as the value 1.
  if (auto ended = reader.end(); !ended) return fail(ended);
  return value;
}

// The type held decides the wording, not the value: 5 is an integer, while 5.0 is a floating point
// and keeps its .0 through number_text.
std::string describe_number(const Number& number) {
  struct Visitor {
    std::string operator()(uint64_t v) const { return "integer `" + std::to_string(v) + "`"; }
    std::string operator()(int64_t v) const { return "integer `" + std::to_string(v) + "`"; }
    std::string operator()(double v) const { return "floating point `" + number_text(v) + "`"; }
  };
  return std::visit(Visitor{}, number);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        // Goes on to the next byte of the text; the default case breaks instead, to reach the
        // tests for unprintable bytes below.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u{";
      if (c >= 0x10) out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
      out += "}";
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 control characters (U+0080..U+009F) are not printable either.
      const auto low = static_cast<unsigned char>(text[++i]);
      out += "\\u{";
      out.push_back(kHexDigits[low >> 4]);
      out.push_back(kHexDigits[low & 0xF]);
      out += "}";
    } else {
      // The bytes of other UTF-8 sequences pass through one by one and come out unchanged.
      out.push_back(static_cast<char>(c));
    }
  }
  out += "\"";
  return out;
}

}  // namespace supply::json
