/*
 * Checks FlatMap against std::map by giving both the same insertions and comparing entries, sizes,
 * return values and iterator positions. Positions are compared as distances from begin, because
 * the two maps have different iterator types. Access through at, which throws for a missing key,
 * and clearing are checked on a FlatMap alone.
 */
#include "core/flat_map.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

using Entries = std::vector<std::pair<int, std::string>>;

// Copies in iteration order, so comparing the result also checks that the keys are sorted.
Entries entries_of(const FlatMap<int, std::string>& map) {
  return {map.begin(), map.end()};
}

// The same insertions into a FlatMap and a std::map leave the same entries, whatever their
// order: appended, inserted before the first, in the middle, or replacing a value.
TEST(FlatMapTest, HoldsWhatAStdMapHoldsAfterTheSameInsertions) {
  const std::vector<std::vector<std::pair<int, std::string>>> cases = {
      {{1, "a"}, {2, "b"}, {3, "c"}},
      {{3, "c"}, {2, "b"}, {1, "a"}},
      {{1, "a"}, {5, "e"}, {3, "c"}, {4, "d"}, {2, "b"}},
      {{2, "b"}, {2, "B"}, {1, "a"}, {3, "c"}, {1, "A"}},
      {},
  };
  for (const auto& insertions : cases) {
    FlatMap<int, std::string> flat;
    std::map<int, std::string> reference;
    for (const auto& [key, value] : insertions) {
      const auto [at, added] = flat.insert_or_assign(key, value);
      // The flag must be true for a new key and false for a replacement: in the fourth case 2 is
      // added as b, then replaced by B.
      EXPECT_EQ(added, reference.insert_or_assign(key, value).second);
      EXPECT_EQ(at->first, key);
      EXPECT_EQ(at->second, value);
    }
    EXPECT_EQ(entries_of(flat), Entries(reference.begin(), reference.end()));
    EXPECT_EQ(flat.size(), reference.size());
  }
}

// upper_bound and lower_bound find what std::map's find, before, on and after every key.
TEST(FlatMapTest, BoundsAndFindAgreeWithAStdMap) {
  FlatMap<int, std::string> flat;
  std::map<int, std::string> reference;
  for (const int key : {10, 20, 30}) {
    flat.insert_or_assign(key, std::to_string(key));
    reference.insert_or_assign(key, std::to_string(key));
  }
  // Key 15 gives position 1 for both bounds and 3, the end, for find. Key 20 gives 1 for
  // lower_bound and find but 2 for upper_bound.
  for (int key = 5; key <= 35; ++key) {
    const auto position = [](auto& map, auto found) {
      return static_cast<long>(std::distance(map.begin(), found));
    };
    EXPECT_EQ(position(flat, flat.upper_bound(key)),
              position(reference, reference.upper_bound(key)))
        << key;
    EXPECT_EQ(position(flat, flat.lower_bound(key)),
              position(reference, reference.lower_bound(key)))
        << key;
    EXPECT_EQ(position(flat, flat.find(key)), position(reference, reference.find(key))) << key;
  }
}

TEST(FlatMapTest, AtReturnsTheValueOrThrowsForAMissingKey) {
  FlatMap<int, std::string> flat;
  flat.insert_or_assign(1, "one");
  flat.at(1) += "!";
  // The const overload must see what was appended through the reference from the non-const one.
  EXPECT_EQ(std::as_const(flat).at(1), "one!");
  EXPECT_THROW((void)flat.at(2), std::out_of_range);
  flat.clear();
  EXPECT_TRUE(flat.empty());
  // Key 1 was found before the clear, so this shows that the old entry is no longer reachable.
  EXPECT_THROW((void)flat.at(1), std::out_of_range);
}

}  // namespace
}  // namespace supply
