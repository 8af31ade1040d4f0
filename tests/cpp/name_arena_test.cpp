#include "core/name_arena.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

TEST(NameArenaTest, StoredTextsStayWhereTheyAreThroughGrowthAndMoves) {
  NameArena arena;
  std::vector<std::string> texts;
  std::vector<std::string_view> stored;
  // Short and long texts, one longer than any block, and an empty one.
  for (int i = 0; i < 3000; ++i) texts.push_back(std::to_string(i) + "T");
  texts.insert(texts.begin() + 10, std::string(40'000, 'x'));
  texts.insert(texts.begin() + 20, std::string(300, 'y'));
  texts.insert(texts.begin() + 30, std::string());
  for (const std::string& text : texts) stored.push_back(arena.store(text));

  NameArena moved(std::move(arena));
  NameArena assigned;
  assigned.store("dropped");
  assigned = std::move(moved);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(stored[i], texts[i]) << i;

  // A moved-from arena starts afresh and writes nothing into the blocks it gave away.
  const std::string_view fresh = arena.store("fresh");
  EXPECT_EQ(fresh, "fresh");
  const std::string_view more = assigned.store("more");
  EXPECT_EQ(more, "more");
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(stored[i], texts[i]) << i;
}

}  // namespace
}  // namespace supply
