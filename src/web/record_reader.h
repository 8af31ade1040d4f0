#pragma once
// Reads a JSON body as one request record described by its fields: an object with its keys in
// any order (unknown keys skipped, repeated known keys refused) or an array holding the values
// in declaration order. Messages name the place where reading stopped.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace supply::web {

enum class FieldKind {
  Text,          // a JSON string, required
  OptionalText,  // a JSON string or null, may be left out
  TextList,      // an array of strings, required
  UnitVariant,   // a member name as a string, or {"NAME": null}; required
};

struct FieldShape {
  std::string_view name;
  FieldKind kind;
  std::span<const std::string_view> variants = {};  // member names of a UnitVariant field
};

struct RecordShape {
  std::string_view name;  // "RetrieveSKURequest"
  std::span<const FieldShape> fields;
};

// Absent (an optional left out or null), a text, a list of texts, or a member's index.
using FieldValue = std::variant<std::monostate, std::string, std::vector<std::string>, size_t>;

// One value per field, in the order of the shape.
Result<std::vector<FieldValue>> read_record(std::string_view body, const RecordShape& shape);

}  // namespace supply::web
