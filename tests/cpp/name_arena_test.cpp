#include "core/name_arena.h"

#include <memory>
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

// Arenas sharing blocks each keep storing without overwriting a text of the other, and the
// texts they share outlive the arena that stored them.
TEST(NameArenaTest, SharedTextsStayWhileEitherArenaStoresMore) {
  using Stored = std::vector<std::pair<std::string_view, std::string>>;
  const auto keep = [](NameArena& arena, const char* stem, int number, Stored& into) {
    std::string text(stem);
    text += std::to_string(number);
    into.emplace_back(arena.store(text), std::move(text));
  };
  auto first = std::make_unique<NameArena>();
  Stored shared, first_only, second_only;
  for (int i = 0; i < 50; ++i) keep(*first, "first", i, shared);
  NameArena second = first->share();
  for (int i = 0; i < 2000; ++i) {
    keep(*first, "more", i, first_only);
    keep(second, "second", i, second_only);
  }
  for (const Stored* texts : {&shared, &first_only, &second_only}) {
    for (const auto& [view, text] : *texts) EXPECT_EQ(view, text);
  }
  first.reset();
  for (const Stored* texts : {&shared, &second_only}) {
    for (const auto& [view, text] : *texts) EXPECT_EQ(view, text);
  }
}

}  // namespace
}  // namespace supply
