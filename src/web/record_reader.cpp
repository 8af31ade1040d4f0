/*
 * Parses a JSON body by recursive descent, steered by a table of fields instead of code for each
 * record. read_record looks at the first character and hands over to the object or the array
 * reader, and both call read_field for the values of known fields. Either way the result holds one
 * value per field in shape order, so callers can pick values by index. The one Reader is passed by
 * reference and carries the position and nesting. The first error ends the whole read, which is
 * why error paths do not call leave().
 */
#include "web/record_reader.h"

#include <optional>

#include "core/json.h"

namespace supply::web {
namespace {

using json::Reader;

// Rewraps the error of one Result type so that a function returning a different Result type can
// pass it on unchanged.
template <class R>
Error fail(const R& result) {
  return Error{result.error()};
}

std::string quoted_name(std::string_view name) {
  std::string quoted = "`";
  quoted.append(name).push_back('`');
  return quoted;
}

// Consumes the opening quote itself, because string_rest starts with the character after it.
Result<std::string> read_text(Reader& reader) {
  const auto next = reader.peek_after_whitespace();
  if (!next) return reader.peek_error("EOF while parsing a value");
  if (*next != '"') return reader.invalid_type("a string");
  reader.eat();
  return reader.string_rest();
}

// Accepts an empty list. A comma is required between items and refused before the closing bracket,
// so ["a",] fails as a trailing comma.
Result<std::vector<std::string>> read_text_list(Reader& reader) {
  auto next = reader.peek_after_whitespace();
  if (!next) return reader.peek_error("EOF while parsing a value");
  if (*next != '[') return reader.invalid_type("a sequence");
  // enter() can refuse the nesting, so it is asked before the bracket is consumed. A successful
  // enter() is paired with the leave() after the closing bracket.
  if (auto entered = reader.enter(); !entered) return fail(entered);
  reader.eat();
  std::vector<std::string> texts;
  for (bool first = true;; first = false) {
    next = reader.peek_after_whitespace();
    if (!next) return reader.peek_error("EOF while parsing a list");
    if (*next == ']') break;
    if (!first) {
      if (*next != ',') return reader.peek_error("expected `,` or `]`");
      reader.eat();
      next = reader.peek_after_whitespace();
      if (!next) return reader.peek_error("EOF while parsing a value");
      if (*next == ']') return reader.peek_error("trailing comma");
    }
    auto text = read_text(reader);
    if (!text) return fail(text);
    texts.push_back(std::move(text).value());
  }
  reader.eat();
  reader.leave();
  return texts;
}

// Words the expected names by their number: `A` for one, `A` or `B` for two, and one of `A`, `B`,
// `C` for three.
std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return quoted_name(names[0]);
  if (names.size() == 2) return quoted_name(names[0]) + " or " + quoted_name(names[1]);
  std::string text = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += quoted_name(names[i]);
  }
  return text;
}

// The member name as a string, checked against the field's members.
Result<size_t> read_variant_name(Reader& reader, std::span<const std::string_view> variants) {
  const auto next = reader.peek_after_whitespace();
  if (!next) return reader.peek_error("EOF while parsing a value");
  if (*next != '"') return reader.invalid_type("variant identifier");
  reader.eat();
  auto name = reader.string_rest();
  if (!name) return fail(name);
  for (size_t i = 0; i < variants.size(); ++i) {
    // The comparison is exact, including case: "small" does not match SMALL and is reported as an
    // unknown variant. The result is the position in variants, which the caller maps to its own
    // enum.
    if (variants[i] == name.value()) return i;
  }
  return reader.error("unknown variant " + quoted_name(name.value()) + ", expected " +
                      one_of(variants));
}

// Takes "SMALL" or {"SMALL": null} and gives the same index for both. In the object form the value
// must be null and the closing brace must follow it, so a second key is refused.
Result<size_t> read_unit_variant(Reader& reader, std::span<const std::string_view> variants) {
  auto next = reader.peek_after_whitespace();
  if (!next) return reader.peek_error("EOF while parsing a value");
  if (*next == '"') return read_variant_name(reader, variants);
  if (*next != '{') return reader.peek_error("expected value");
  if (auto entered = reader.enter(); !entered) return fail(entered);
  reader.eat();
  auto index = read_variant_name(reader, variants);
  if (!index) return index;
  next = reader.peek_after_whitespace();
  if (!next) return reader.peek_error("EOF while parsing an object");
  if (*next != ':') return reader.peek_error("expected `:`");
  reader.eat();
  next = reader.peek_after_whitespace();
  if (!next) return reader.peek_error("EOF while parsing a value");
  if (*next != 'n') return reader.invalid_type("unit");
  reader.eat();
  if (auto literal = reader.literal_rest("ull"); !literal) return fail(literal);
  next = reader.peek_after_whitespace();
  if (!next) return reader.error("EOF while parsing an object");
  if (*next != '}') return reader.error("expected value");
  reader.eat();
  reader.leave();
  return index;
}

Result<FieldValue> read_field(Reader& reader, const FieldShape& field) {
  switch (field.kind) {
    case FieldKind::OptionalText:
      // A leading n commits to null, so any other word starting with n fails in literal_rest. At
      // the end of input the comparison is false, and read_text below reports the missing value.
      if (reader.peek_after_whitespace() == 'n') {
        reader.eat();
        if (auto literal = reader.literal_rest("ull"); !literal) return fail(literal);
        return FieldValue();
      }
      [[fallthrough]];
    case FieldKind::Text: {
      auto text = read_text(reader);
      if (!text) return fail(text);
      return FieldValue(std::move(text).value());
    }
    case FieldKind::TextList: {
      auto texts = read_text_list(reader);
      if (!texts) return fail(texts);
      return FieldValue(std::move(texts).value());
    }
    case FieldKind::UnitVariant: {
      auto index = read_unit_variant(reader, field.variants);
      if (!index) return fail(index);
      return FieldValue(index.value());
    }
  }
  // Reached only if kind holds none of the enumerators handled above.
  return FieldValue();
}

// Expects the opening brace to be consumed and entered by read_record. Values are stored at the
// index of their field, whatever the order of the keys.
Result<std::vector<FieldValue>> read_object(Reader& reader, const RecordShape& shape) {
  std::vector<FieldValue> values(shape.fields.size());
  // Kept apart from values because a null optional is stored as an empty value, which looks the
  // same as a field not yet read. Without it, a repeated key after a null would be accepted.
  std::vector<bool> seen(shape.fields.size(), false);
  for (bool first = true;; first = false) {
    auto next = reader.peek_after_whitespace();
    if (!next) return reader.peek_error("EOF while parsing an object");
    if (*next == '}') break;
    if (!first) {
      if (*next != ',') return reader.peek_error("expected `,` or `}`");
      reader.eat();
      next = reader.peek_after_whitespace();
    }
    if (!next) return reader.peek_error("EOF while parsing a value");
    if (*next == '}') return reader.peek_error("trailing comma");
    if (*next != '"') return reader.peek_error("key must be a string");
    reader.eat();
    auto key = reader.string_rest();
    if (!key) return fail(key);
    std::optional<size_t> index;
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].name == key.value()) index = i;
    }
    // A repeated key is refused before its colon and value are read.
    if (index && seen[*index]) {
      // The result is not needed; the call moves past whitespace before the error is made, since
      // messages name the place where reading stopped.
      reader.peek_after_whitespace();
      return reader.error("duplicate field " + quoted_name(shape.fields[*index].name));
    }
    next = reader.peek_after_whitespace();
    if (!next) return reader.peek_error("EOF while parsing an object");
    if (*next != ':') return reader.peek_error("expected `:`");
    reader.eat();
    if (!index) {
      // The value of an unknown key must still be read past, so that the next round finds a comma
      // or the closing brace.
      if (auto skipped = reader.skip_value(); !skipped) return fail(skipped);
      continue;
    }
    auto value = read_field(reader, shape.fields[*index]);
    if (!value) return fail(value);
    values[*index] = std::move(value).value();
    seen[*index] = true;
  }
  reader.eat();
  reader.leave();
  // Runs after the closing brace, as keys may come in any order. The first missing field in shape
  // order is reported, and an optional one keeps its empty value.
  for (size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && shape.fields[i].kind != FieldKind::OptionalText) {
      return reader.error("missing field " + quoted_name(shape.fields[i].name));
    }
  }
  return values;
}

// Here position alone decides which field a value belongs to, so an optional field cannot be left
// out, only given as null.
Result<std::vector<FieldValue>> read_array(Reader& reader, const RecordShape& shape) {
  std::vector<FieldValue> values;
  values.reserve(shape.fields.size());
  for (size_t i = 0; i < shape.fields.size(); ++i) {
    auto next = reader.peek_after_whitespace();
    if (!next) return reader.peek_error("EOF while parsing a list");
    if (*next == ']') {
      reader.eat();
      const size_t count = shape.fields.size();
      // For the two fields of RetrieveSKURequest, ["x"] stops at i = 1 with "invalid length 1,
      // expected struct RetrieveSKURequest with 2 elements".
      return reader.error("invalid length " + std::to_string(i) + ", expected struct " +
                          std::string(shape.name) + " with " + std::to_string(count) +
                          (count == 1 ? " element" : " elements"));
    }
    if (i > 0) {
      if (*next != ',') return reader.peek_error("expected `,` or `]`");
      reader.eat();
      next = reader.peek_after_whitespace();
      if (!next) return reader.peek_error("EOF while parsing a value");
      if (*next == ']') return reader.peek_error("trailing comma");
    }
    auto value = read_field(reader, shape.fields[i]);
    if (!value) return fail(value);
    values.push_back(std::move(value).value());
  }
  const auto next = reader.peek_after_whitespace();
  if (!next) return reader.peek_error("EOF while parsing a list");
  // All fields are filled by now, so a comma is an error either way: a trailing comma if the
  // bracket follows, surplus values otherwise.
  if (*next == ',') {
    reader.eat();
    if (reader.peek_after_whitespace() == ']') return reader.peek_error("trailing comma");
    return reader.peek_error("trailing characters");
  }
  if (*next != ']') return reader.peek_error("trailing characters");
  reader.eat();
  reader.leave();
  return values;
}

}  // namespace

Result<std::vector<FieldValue>> read_record(std::string_view body, const RecordShape& shape) {
  Reader reader(body);
  const auto next = reader.peek_after_whitespace();
  if (!next) return reader.peek_error("EOF while parsing a value");
  if (*next != '{' && *next != '[') {
    return reader.invalid_type("struct " + std::string(shape.name));
  }
  if (auto entered = reader.enter(); !entered) return fail(entered);
  reader.eat();
  // next still holds the opening character, although the reader has moved past it.
  auto values = *next == '{' ? read_object(reader, shape) : read_array(reader, shape);
  if (!values) return values;
  // A complete record is not enough: the values are given out only if the reader also accepts what
  // follows as the end of the body.
  if (auto ended = reader.end(); !ended) return fail(ended);
  return values;
}

}  // namespace supply::web
