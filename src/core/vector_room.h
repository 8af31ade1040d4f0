#pragma once
// Appending to a vector whose room seldom runs out, as the lists of a planning ask do once
// their buffers have grown: making room is a call out of line, so that the usual append is one
// check and a plain write, without the vector's growth code (and the registers it saves) in
// the caller.

#include <cstddef>
#include <vector>

namespace supply {

// Doubles the room of `items`, or makes room for one in an empty vector.
template <class T>
[[gnu::noinline]] void double_room(std::vector<T>& items) {
  items.reserve(items.empty() ? 1 : 2 * items.size());
}

// Appends `value`; when `items` are full, first calls `make_room`, which must leave room for
// at least one more (double_room does).
template <class T, class MakeRoom>
inline void append_in_room(std::vector<T>& items, const T& value, MakeRoom&& make_room) {
  if (items.size() == items.capacity()) [[unlikely]] {
    make_room();
  }
  // Tells the compiler that room is there, which drops the growth path of push_back.
  if (items.end() == items.begin() + static_cast<std::ptrdiff_t>(items.capacity())) {
    __builtin_unreachable();
  }
  items.push_back(value);
}

template <class T>
inline void append_in_room(std::vector<T>& items, const T& value) {
  append_in_room(items, value, [&items] { double_room(items); });
}

}  // namespace supply
