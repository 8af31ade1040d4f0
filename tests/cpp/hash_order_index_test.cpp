#include "core/hash_order_index.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "core/ids.h"
#include "core/registry.h"

namespace supply {
namespace {

using EntryId = Id<struct EntryTag>;

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal plus a string at -O3.
std::string named(std::string_view prefix, int64_t number) {
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

// The ids of `names` as a node map of the same hash lists them, inserted in that order.
std::vector<uint32_t> node_map_order(const std::vector<std::string>& names) {
  std::unordered_map<std::string_view, uint32_t, TextHash, std::equal_to<>> map;
  for (uint32_t i = 0; i < names.size(); ++i) map.emplace(names[i], i);
  std::vector<uint32_t> order;
  for (const auto& entry : map) order.push_back(entry.second);
  return order;
}

std::vector<uint32_t> index_order(const HashOrderIndex<EntryId>& index) {
  std::vector<uint32_t> order;
  index.visit_in_order([&](EntryId id) { order.push_back(id.index()); });
  return order;
}

// The order is checked after every insertion, so each rehash and each kind of link (into an
// empty bucket, at the front of a used one, ahead of the list's head) is covered.
TEST(HashOrderIndexTest, ListsAsANodeMapAfterEveryInsertion) {
  struct Case {
    const char* prefix;
    int count;
    int stride;
  };
  for (const Case& c : {Case{"Laptop@DC_", 3000, 7919}, Case{"", 2000, 1}, Case{"x", 500, 3}}) {
    // The index keeps views of the names: they must not move.
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(c.count));
    HashOrderIndex<EntryId> index;
    for (int i = 0; i < c.count; ++i) {
      names.push_back(named(c.prefix, static_cast<int64_t>(i) * c.stride % c.count));
      ASSERT_TRUE(index.emplace(names.back(), EntryId(static_cast<uint32_t>(i))));
      ASSERT_EQ(index_order(index), node_map_order(names)) << c.prefix << " after " << i + 1;
    }
  }
}

// Room made ahead, before the first entry or between entries, leaves the order as it was.
TEST(HashOrderIndexTest, RoomMadeAheadLeavesTheOrder) {
  std::vector<std::string> names;
  names.reserve(3000);
  HashOrderIndex<EntryId> index;
  index.reserve(2000);
  for (uint32_t i = 0; i < 3000; ++i) {
    if (i == 700) index.reserve(5000);
    names.push_back(named("Laptop@DC_", i * 7919 % 3000));
    ASSERT_TRUE(index.emplace(names.back(), EntryId(i)));
  }
  EXPECT_EQ(index_order(index), node_map_order(names));
  for (uint32_t i = 0; i < names.size(); ++i) EXPECT_EQ(index.find(names[i]), EntryId(i));
}

TEST(HashOrderIndexTest, FindsEveryNameAndRefusesASecondEntryForOne) {
  std::vector<std::string> names;
  names.reserve(1000);
  HashOrderIndex<EntryId> index;
  for (uint32_t i = 0; i < 1000; ++i) {
    names.push_back(named("N", i));
    index.emplace(names.back(), EntryId(i));
  }
  EXPECT_FALSE(index.emplace("N7", EntryId(5000)));
  EXPECT_EQ(index.size(), 1000u);
  for (uint32_t i = 0; i < names.size(); ++i) {
    const auto found = index.find(names[i]);
    ASSERT_TRUE(found.has_value()) << names[i];
    EXPECT_EQ(*found, EntryId(i));
    EXPECT_EQ(index.find(HashedName::of(names[i])), found);
  }
  EXPECT_FALSE(index.find("N1000").has_value());
  EXPECT_EQ(index_order(index), node_map_order(names));
}

// A copy lists as the original, and both grow alike afterwards.
TEST(HashOrderIndexTest, ACopyListsAndGrowsAsTheOriginal) {
  std::vector<std::string> names;
  names.reserve(900);
  HashOrderIndex<EntryId> original;
  for (uint32_t i = 0; i < 300; ++i) {
    names.push_back(named("A", i * 7 % 300));
    original.emplace(names.back(), EntryId(i));
  }
  HashOrderIndex<EntryId> copied = original;
  for (uint32_t i = 300; i < 900; ++i) {
    names.push_back(named("B", i));
    original.emplace(names.back(), EntryId(i));
    copied.emplace(names.back(), EntryId(i));
  }
  EXPECT_EQ(index_order(copied), index_order(original));
  EXPECT_EQ(index_order(copied), node_map_order(names));
}

// A copy finds through its own entries: it goes on finding and adding apart from the original,
// also once the original is gone.
TEST(HashOrderIndexTest, ACopyFindsAndAddsOnItsOwn) {
  std::vector<std::string> names;
  names.reserve(1000);
  auto original = std::make_unique<HashOrderIndex<EntryId>>();
  for (uint32_t i = 0; i < 200; ++i) {
    names.push_back(named("A", i));
    original->emplace(names.back(), EntryId(i));
  }
  HashOrderIndex<EntryId> copied = *original;
  std::vector<std::string> apart;
  apart.reserve(400);
  for (uint32_t i = 200; i < 600; ++i) {
    apart.push_back(named("B", i));
    original->emplace(apart.back(), EntryId(i));
  }
  original.reset();
  for (uint32_t i = 200; i < 800; ++i) {
    names.push_back(named("C", i));
    ASSERT_TRUE(copied.emplace(names.back(), EntryId(i)));
  }
  EXPECT_FALSE(copied.emplace("A7", EntryId(800)));
  for (uint32_t i = 0; i < names.size(); ++i) EXPECT_EQ(copied.find(names[i]), EntryId(i));
  for (const std::string& name : apart) EXPECT_FALSE(copied.find(name).has_value()) << name;
  EXPECT_EQ(index_order(copied), node_map_order(names));
}

}  // namespace
}  // namespace supply
