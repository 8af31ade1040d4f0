#pragma once
// Fixed-width columns of the text tables written for a person.

#include <cstddef>
#include <string>
#include <string_view>

namespace supply {

// Characters of a UTF-8 text: every byte that does not continue a multi-byte sequence.
inline size_t character_count(std::string_view text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Appends the text left-aligned in a column `width` characters wide; a longer text is kept
// whole.
inline void append_left_aligned(std::string& line, std::string_view text, size_t width) {
  line.append(text);
  const size_t characters = character_count(text);
  if (characters < width) line.append(width - characters, ' ');
}

// Appends the text right-aligned in a column `width` characters wide; a longer text is kept
// whole.
inline void append_right_aligned(std::string& line, std::string_view text, size_t width) {
  const size_t characters = character_count(text);
  if (characters < width) line.append(width - characters, ' ');
  line.append(text);
}

}  // namespace supply
