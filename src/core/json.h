#pragma once
// JSON for the HTTP service and the graph texts: an ordered streaming writer, a value tree
// whose objects keep their keys in ascending byte order, and a strict reader whose messages
// end in " at line L column C".
//
// Numbers are written in the shortest form that reads back to the same double, with ".0" on
// whole numbers below 1e16 and an exponent outside [1e-5, 1e16); NaN and infinities are null.
// Strings escape only what JSON requires; "/", DEL and non-ASCII bytes pass unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace supply::json {

// Deepest nesting of arrays and objects the reader accepts (the outermost counts as 1).
inline constexpr int kMaxDepth = 128;

void append_number(std::string& out, double value);
void append_unsigned(std::string& out, uint64_t value);
void append_signed(std::string& out, int64_t value);
// The text between double quotes, escaped.
void append_string(std::string& out, std::string_view text);

std::string number_text(double value);

class Value;
using Array = std::vector<Value>;
// std::less on std::string compares bytes as unsigned char: ascending byte order.
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  using Storage =
      std::variant<std::nullptr_t, bool, double, uint64_t, int64_t, std::string, Array, Object>;

  Value() : data_(nullptr) {}
  Value(std::nullptr_t) : data_(nullptr) {}
  Value(bool value) : data_(value) {}
  Value(double value) : data_(value) {}
  Value(uint64_t value) : data_(value) {}
  Value(int64_t value) : data_(value) {}
  Value(std::string value) : data_(std::move(value)) {}
  Value(std::string_view value) : data_(std::string(value)) {}
  Value(const char* value) : data_(std::string(value)) {}
  Value(Array value) : data_(std::move(value)) {}
  Value(Object value) : data_(std::move(value)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(data_);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(data_);
  }
  template <class T>
  T& as() {
    return std::get<T>(data_);
  }
  const Storage& storage() const { return data_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage data_;
};

// Appends the value as compact JSON text (object keys in the map's byte order).
void append_value(std::string& out, const Value& value);
std::string to_text(const Value& value);

// Writes compact JSON into a caller's buffer in the order of the calls. The caller keeps the
// structure well formed; the writer only places the commas and colons.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& number(double value);
  Writer& unsigned_integer(uint64_t value);
  Writer& signed_integer(int64_t value);
  Writer& boolean(bool value);
  Writer& null();
  Writer& value(const Value& value);
  // An array of strings from any range of texts, read twice. The texts are copied into room
  // made once for the whole array and checked together afterwards: only when one of them has
  // a byte to escape, as names rarely do, is the array written again string by string.
  template <std::ranges::forward_range Texts>
  Writer& string_array(const Texts& texts);
  Writer& string_array(std::initializer_list<std::string_view> texts) {
    return string_array<std::initializer_list<std::string_view>>(texts);
  }

 private:
  void before_value();
  // Makes room for an array of `count` plain texts of `bytes` in all, opened with "[": each
  // text takes its bytes, two quotes and a comma. Returns where the array starts.
  size_t open_texts(size_t count, size_t bytes);
  // Closes the array started at `at` and keeps it when no text in it needs escaping; otherwise
  // takes it back out and answers false.
  bool close_texts(size_t at, size_t count);

  std::string& out_;
  bool need_comma_ = false;
};

namespace detail {

// Copies a text to `to`. Names are short, and a call to memcpy per name costs more than the
// copy: up to 32 bytes are moved as a head and a tail of one width that overlap in the middle.
inline void copy_text(char* to, std::string_view text) {
  const char* from = text.data();
  const size_t size = text.size();
  const auto head_and_tail = [&]<size_t kWidth>() {
    char head[kWidth];
    char tail[kWidth];
    std::memcpy(head, from, kWidth);
    std::memcpy(tail, from + size - kWidth, kWidth);
    std::memcpy(to, head, kWidth);
    std::memcpy(to + size - kWidth, tail, kWidth);
  };
  if (size >= 16 && size <= 32) {
    head_and_tail.template operator()<16>();
  } else if (size >= 8 && size < 16) {
    head_and_tail.template operator()<8>();
  } else if (size >= 4 && size < 8) {
    head_and_tail.template operator()<4>();
  } else if (size > 0) {
    std::memcpy(to, from, size);
  }
}

}  // namespace detail

template <std::ranges::forward_range Texts>
Writer& Writer::string_array(const Texts& texts) {
  size_t count = 0;
  size_t bytes = 0;
  for (std::string_view text : texts) {
    bytes += text.size();
    ++count;
  }
  const size_t at = open_texts(count, bytes);
  char* to = out_.data() + at + 1;
  for (std::string_view text : texts) {
    *to++ = '"';
    detail::copy_text(to, text);
    to += text.size();
    *to++ = '"';
    *to++ = ',';
  }
  if (close_texts(at, count)) return *this;
  begin_array();
  for (std::string_view text : texts) string(text);
  return end_array();
}

struct Position {
  size_t line = 1;
  size_t column = 0;
};

// A number as read: unsigned when it is a non-negative integer that fits, signed when a
// negative one fits, otherwise a double (so "-0" is the double -0.0).
using Number = std::variant<uint64_t, int64_t, double>;

// A strict reader over one complete text. Errors carry the message followed by the position:
// error() names the last byte consumed, peek_error() the next one (or the last at the end).
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips blanks, tabs, line feeds and carriage returns; returns the next byte unconsumed.
  std::optional<char> peek_after_whitespace();
  std::optional<char> peek() const;
  void eat() { ++index_; }
  size_t offset() const { return index_; }

  Position position() const;
  Position peek_position() const;
  Error error(std::string_view message) const;
  Error peek_error(std::string_view message) const;

  // After the opening quote: the decoded text, checked to be UTF-8.
  Result<std::string> string_rest();
  // The rest of a literal whose first byte was eaten ("ull" after "n").
  Result<void> literal_rest(std::string_view rest);
  // A number starting at the next byte.
  Result<Number> number();

  // Nesting: enter() before eating "[" or "{", leave() after the matching close.
  Result<void> enter();
  void leave() { --depth_; }

  // Reads and drops one value of any kind.
  Result<void> skip_value();
  // Reads one value into a tree (a repeated key keeps its last value).
  Result<Value> value();

  // The error for a value of the wrong type at the next byte: "invalid type: <found>,
  // expected <expected>". Scalars are consumed first (their syntax errors win); arrays and
  // objects are described without being read.
  Error invalid_type(std::string_view expected);

  // Succeeds when only whitespace is left; otherwise "trailing characters".
  Result<void> end();

 private:
  Result<void> skip_string();
  Result<void> hex_escape(uint16_t& unit);
  Result<void> escape(std::string* out);

  std::string_view text_;
  size_t index_ = 0;
  int depth_ = 0;
};

// Reads one complete JSON text (only whitespace may follow the value).
Result<Value> parse(std::string_view text);

// "floating point `1.5`", "integer `5`": how a number is named in type errors.
std::string describe_number(const Number& number);
// A text between double quotes with control characters, quotes and backslashes escaped, as
// type errors show it.
std::string debug_quoted(std::string_view text);

}  // namespace supply::json
