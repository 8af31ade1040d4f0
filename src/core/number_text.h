#pragma once
// Number texts shared by messages, tables and JSON.

#include <string>
#include <string_view>

namespace supply {

// Shortest decimal text that reads back to the same value, never with an exponent; a whole
// number has no decimal point (100.0 -> "100", 1e-7 -> "0.0000001", -0.0 -> "-0").
// Non-finite values are "NaN", "inf" and "-inf".
std::string format_number(double value);

// The same for a 32-bit value, with the shortest digits that read back to that float
// (0.1f -> "0.1", not the digits of its widened double).
std::string format_number_f32(float value);

// The debug form: as format_number, but a finite value always carries a decimal point
// (100.0 -> "100.0").
std::string format_debug(double value);

// Rounded to exactly `decimals` places (2.005 keeps its binary value: "2.00" or "2.01" as
// the double lies).
std::string format_fixed(double value, int decimals);

// The debug form of a text: between double quotes, inner quotes and backslashes escaped.
std::string quote_debug(std::string_view text);

}  // namespace supply
