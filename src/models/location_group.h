#pragma once
// The process-wide map of location groups. Nothing inserts a group; scenario deletion empties
// the map.

#include <string>

namespace supply {

struct LocationGroup {
  std::string name;

  // Empties the map for all scenarios; fatal when an earlier holder failed inside it.
  static void clear_repository();
  static size_t count();
};

}  // namespace supply
