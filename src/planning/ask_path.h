#pragma once
// The objects an ask path passes through, by address, each with the name to report when the
// path meets it again. A path is a few levels deep, so a flat list searched from its end will
// do; its buffer is kept from ask to ask, so that entering allocates nothing once it has grown.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector_room.h"

namespace supply {

class AskPath {
 public:
  // False when the object is on the path already (and then adds nothing). `name` must outlive
  // the entry.
  bool enter(const void* object, const std::string* name = nullptr) {
    if (contains(object)) return false;
    append_in_room(entries_, Entry{object, name});
    return true;
  }
  // Removes the last entry of the object.
  void leave(const void* object) {
    // Asks leave in the reverse order they entered: the object is mostly the last entry.
    if (!entries_.empty() && entries_.back().object == object) {
      entries_.pop_back();
      return;
    }
    for (size_t index = entries_.size(); index > 0; --index) {
      if (entries_[index - 1].object == object) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index - 1));
        return;
      }
    }
  }
  bool contains(const void* object) const { return find(object) != nullptr; }
  // The name entered with the object; empty when it is not on the path or has none.
  std::string_view name_of(const void* object) const {
    const Entry* entry = find(object);
    return entry == nullptr || entry->name == nullptr ? std::string_view() : *entry->name;
  }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    const void* object;
    const std::string* name;
  };

  const Entry* find(const void* object) const {
    for (const Entry& entry : entries_) {
      if (entry.object == object) return &entry;
    }
    return nullptr;
  }

  std::vector<Entry> entries_;
};

}  // namespace supply
