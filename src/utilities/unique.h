#pragma once
// Random identifiers for records that need one (graph nodes and edges).

#include <string>

namespace supply::unique {

// A version-4 UUID from 16 random bytes, as 36 lower-case characters in 8-4-4-4-12 groups.
std::string uuid_v4();

}  // namespace supply::unique
