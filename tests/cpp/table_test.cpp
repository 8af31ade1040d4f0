#include "core/table.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ids.h"
#include "core/registry.h"

namespace supply {
namespace {

struct Row {
  std::string name;
};
using RowId = Id<struct RowTag>;

Shared<Row> row(std::string name) {
  return make_shared_locked<Row>(Row{.name = std::move(name)});
}

std::string numbered_name(std::string_view stem, int number) {
  std::string name(stem);
  name += std::to_string(number);
  return name;
}

TEST(IdTest, DefaultIdNamesNoRow) {
  EXPECT_FALSE(RowId().valid());
  EXPECT_FALSE(RowId());
  EXPECT_TRUE(RowId(0).valid());
  EXPECT_EQ(RowId(3).index(), 3u);
  EXPECT_LT(RowId(2), RowId(3));
  EXPECT_NE(RowId(), RowId(0));
  static_assert(sizeof(RowId) == 4);
}

TEST(TableTest, RowsKeepTheOrderAndIdsTheyWereAddedWith) {
  Table<Row, RowId> table;
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.next_id(), RowId(0));
  const std::vector<std::string> names = {"c", "a", "b", "aa", ""};
  std::vector<Shared<Row>> added;
  for (const std::string& name : names) {
    const RowId expected = table.next_id();
    added.push_back(row(name));
    EXPECT_EQ(table.add(name, added.back()), expected);
  }
  EXPECT_EQ(table.size(), names.size());
  EXPECT_EQ(table.rows(), added);
  for (uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(table.row(RowId(i)), added[i]);
    EXPECT_EQ(table.find(names[i]), added[i]) << names[i];
  }
  EXPECT_EQ(table.find("A"), nullptr);
  EXPECT_EQ(table.find("d"), nullptr);
  EXPECT_EQ(table.find(std::string_view("aa").substr(0, 1)), added[1]);
}

TEST(TableTest, ClearForgetsRowsAndNamesAndNumbersFromZeroAgain) {
  Table<Row, RowId> table;
  const Shared<Row> first = row("x");
  table.add("x", first);
  table.add("y", row("y"));
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find("x"), nullptr);
  EXPECT_EQ(table.next_id(), RowId(0));
  const Shared<Row> again = row("x");
  EXPECT_EQ(table.add("x", again), RowId(0));
  EXPECT_EQ(table.find("x"), again);
  EXPECT_EQ(first->lock()->name, "x");  // a row held elsewhere lives on
}

// A table indexed by a node map lists as that map iterates, had it been filled with the same
// names in the same order; so does the table after clear() and refilling, as a new map would.
TEST(TableTest, NodeMapIndexListsInTheMapsOrder) {
  Table<Row, RowId, TextMap<RowId>> table;
  auto names_in_map_order = [](const std::vector<std::string>& names) {
    TextMap<int> map;
    for (const std::string& name : names) map.emplace(name, 0);
    std::vector<std::string> ordered;
    for (const auto& entry : map) ordered.push_back(entry.first);
    return ordered;
  };
  auto listed_names = [&] {
    std::vector<std::string> listed;
    for (const Shared<Row>& listed_row : table.rows_in_index_order()) {
      listed.push_back(listed_row->lock()->name);
    }
    return listed;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 100; ++i) {
    std::string name = "D";
    name += std::to_string(i * 7919 % 1000);
    many.push_back(std::move(name));
  }
  // Listed halfway, then grown: the listing follows every addition.
  const std::vector<std::string> first_half(many.begin(), many.begin() + 50);
  for (const std::string& name : first_half) table.add(name, row(name));
  EXPECT_EQ(listed_names(), names_in_map_order(first_half));
  for (size_t i = 50; i < many.size(); ++i) table.add(many[i], row(many[i]));
  EXPECT_EQ(listed_names(), names_in_map_order(many));
  ASSERT_NE(listed_names(), many);  // the map's order is not the order of adding
  // A cleared node map keeps its buckets: refilled, it would list in another order.
  table.clear();
  for (const std::string& name : many) table.add(name, row(name));
  EXPECT_EQ(listed_names(), names_in_map_order(many));
  // A moved table lists as before, and the emptied one lists nothing.
  Table<Row, RowId, TextMap<RowId>> moved(std::move(table));
  EXPECT_EQ(moved.names_in_index_order().size(), many.size());
  EXPECT_EQ(moved.rows_in_index_order().front()->lock()->name, names_in_map_order(many).front());
  EXPECT_TRUE(listed_names().empty());
}

// The index of SKUs and demands keeps each name's hash in its node, and lists as a TextMap
// filled alike: through many rehashes, and with names whose hashes share buckets.
TEST(TableTest, HashOrderIndexListsAsATextMapThroughRehashes) {
  Table<Row, RowId, HashOrderIndex<RowId>> table;
  TextMap<int> map;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "Laptop@DC_";
    name += std::to_string(i * 7919 % 5000);
    table.add(name, row(name));
    map.emplace(name, 0);
  }
  std::vector<std::string> expected;
  for (const auto& entry : map) expected.push_back(entry.first);
  const std::vector<std::string_view> listed = table.names_in_index_order();
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.end()), expected);
  for (const std::string& name : expected) {
    const Shared<Row> found = table.find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->lock()->name, name);
  }
  EXPECT_EQ(table.find("Laptop@DC_5000"), nullptr);
}

TEST(TableTest, NamesAreKeptInIdOrderAndFoundAfterTheTableGrowsAndMoves) {
  Table<Row, RowId> table;
  // Short names live inside their strings: the index must not point into storage that moves.
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back(std::to_string((i * 7919) % 1000));
  for (const std::string& name : names) table.add(name, row(name));
  Table<Row, RowId> moved(std::move(table));
  Table<Row, RowId> assigned;
  assigned.add("old", row("old"));
  assigned = std::move(moved);

  EXPECT_EQ(std::vector<std::string>(assigned.names().begin(), assigned.names().end()), names);
  EXPECT_EQ(assigned.find("old"), nullptr);
  for (uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(assigned.name(RowId(i)), names[i]);
    const Shared<Row> found = assigned.find(names[i]);
    ASSERT_NE(found, nullptr) << names[i];
    EXPECT_EQ(found, assigned.row(RowId(i)));
  }
  std::swap(assigned, table);
  EXPECT_TRUE(assigned.empty());
  EXPECT_EQ(table.find(names.back()), table.row(RowId(999)));
}

// A copy lists, finds and grows as the table it was taken from, also once that table is gone;
// its rows can then be replaced one for one, names and ids staying.
TEST(TableTest, CopyListsAndGrowsAsTheOriginalAndTakesOtherRows) {
  using NodeTable = Table<Row, RowId, HashOrderIndex<RowId>>;
  auto listed = [](const NodeTable& table) {
    std::vector<std::string> names;
    table.for_each_in_index_order([&](std::string_view name, RowId id) {
      std::string entry(name);
      entry += "#";
      entry += std::to_string(id.index());
      names.push_back(std::move(entry));
    });
    return names;
  };
  auto original = std::make_unique<NodeTable>();
  for (int i = 0; i < 300; ++i) {
    std::string name = "N";
    name += std::to_string(i * 7919 % 1000);
    original->add(name, row(name));
  }
  NodeTable copied = original->copy();
  EXPECT_EQ(listed(copied), listed(*original));
  EXPECT_EQ(copied.rows(), original->rows());
  // Adding the same names to both keeps them alike, rehashes included.
  for (int i = 0; i < 300; ++i) {
    std::string name = "M";
    name += std::to_string(i);
    EXPECT_EQ(copied.add(name, row(name)), original->add(name, row(name)));
  }
  EXPECT_EQ(listed(copied), listed(*original));
  const std::vector<std::string> before = listed(copied);
  original.reset();
  EXPECT_EQ(listed(copied), before);
  EXPECT_EQ(copied.name(RowId(0)), "N0");
  EXPECT_EQ(copied.find("N919"), copied.row(RowId(1)));

  std::vector<Shared<Row>> others;
  for (uint32_t i = 0; i < copied.size(); ++i) others.push_back(row("other"));
  const std::vector<Shared<Row>> held = copied.rows();
  EXPECT_EQ(copied.swap_rows(others), held);
  EXPECT_EQ(copied.rows(), others);
  EXPECT_EQ(copied.find("M5"), others[305]);
  EXPECT_EQ(listed(copied), before);
}

// Copies share their names and index with the table they were taken from, but what one of them
// adds later is its own: each finds and lists only its own additions, with either index kind,
// added to first by the original or by the copy, and through a copy of a copy.
template <class Index>
void expect_additions_stay_apart() {
  using T = Table<Row, RowId, Index>;
  const auto names_of = [](const T& table) {
    const std::vector<std::string_view> listed = table.names_in_index_order();
    return std::vector<std::string>(listed.begin(), listed.end());
  };
  // Builds the same table again: what a table that was never copied lists.
  const auto built = [](const std::vector<std::string>& names) {
    T table;
    for (const std::string& name : names) table.add(name, row(name));
    return table;
  };
  std::vector<std::string> base;
  for (int i = 0; i < 200; ++i) base.push_back(numbered_name("B", i * 7919 % 1000));
  for (const bool original_adds_first : {true, false}) {
    SCOPED_TRACE(original_adds_first ? "original first" : "copy first");
    T original = built(base);
    T copied = original.copy();
    T copy_of_copy = copied.copy();
    std::vector<std::string> with_original = base, with_copy = base;
    const auto add_to = [&](T& table, std::vector<std::string>& names, const char* stem) {
      for (int i = 0; i < 50; ++i) {
        names.push_back(numbered_name(stem, i));
        EXPECT_EQ(table.add(names.back(), row(names.back())), RowId(200 + i));
      }
    };
    if (original_adds_first) add_to(original, with_original, "O");
    add_to(copied, with_copy, "C");
    if (!original_adds_first) add_to(original, with_original, "O");

    EXPECT_EQ(names_of(original), names_of(built(with_original)));
    EXPECT_EQ(names_of(copied), names_of(built(with_copy)));
    EXPECT_EQ(names_of(copy_of_copy), names_of(built(base)));
    EXPECT_EQ(original.find("C0"), nullptr);
    EXPECT_EQ(copied.find("O0"), nullptr);
    EXPECT_EQ(copy_of_copy.find("C0"), nullptr);
    EXPECT_EQ(copy_of_copy.find("O0"), nullptr);
    EXPECT_EQ(original.find("O49"), original.row(RowId(249)));
    EXPECT_EQ(copied.find("C49"), copied.row(RowId(249)));
    EXPECT_EQ(copy_of_copy.find(base[7]), copy_of_copy.row(RowId(7)));
  }
}

TEST(TableTest, CopiesShareTheirNamesButNotWhatEitherAddsLater) {
  expect_additions_stay_apart<FlatNameIndex<RowId>>();
  expect_additions_stay_apart<HashOrderIndex<RowId>>();
}

// find_or_add finds what the table holds without making anything, and adds what it does not under
// the next id: the table numbers, names, finds and lists exactly as one built by find and add,
// also once it has been copied. A make that throws leaves nothing behind.
template <class Index>
void expect_find_or_add_as_find_then_add() {
  using T = Table<Row, RowId, Index>;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(numbered_name("F", i * 7919 % 211));
  T stepwise;
  T combined;
  T copied_from;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Shared<Row> held = stepwise.find(name);
    if (held == nullptr) stepwise.add(name, row(name));
    int made = 0;
    const auto [answered, added] = combined.find_or_add(name, [&](RowId id) {
      ++made;
      EXPECT_EQ(id, combined.next_id());
      return row(name);
    });
    EXPECT_EQ(added, held == nullptr);
    EXPECT_EQ(made, added ? 1 : 0);
    EXPECT_EQ(combined.find(name), answered);
    if (name == names[150]) copied_from = combined.copy();
  }
  EXPECT_EQ(combined.size(), stepwise.size());
  EXPECT_EQ(combined.names(), stepwise.names());
  EXPECT_EQ(combined.names_in_index_order(), stepwise.names_in_index_order());
  EXPECT_EQ(combined.index_order(), stepwise.index_order());

  const size_t size = combined.size();
  const std::vector<std::string_view> listed = combined.names_in_index_order();
  EXPECT_THROW(combined.find_or_add("thrown", [](RowId) -> Shared<Row> { throw 1; }), int);
  EXPECT_EQ(combined.size(), size);
  EXPECT_EQ(combined.find("thrown"), nullptr);
  EXPECT_EQ(combined.names_in_index_order(), listed);
  EXPECT_EQ(combined.find_or_add("next", [](RowId) { return row("next"); }).first,
            combined.row(RowId(static_cast<uint32_t>(size))));
  EXPECT_EQ(combined.name(RowId(static_cast<uint32_t>(size))), "next");

  // The copy found what it shares and added only to itself.
  const size_t shared = copied_from.size();
  EXPECT_FALSE(copied_from.find_or_add(names[0], [](RowId) { return row("x"); }).second);
  EXPECT_TRUE(copied_from.find_or_add("copy only", [](RowId) { return row("y"); }).second);
  EXPECT_EQ(copied_from.size(), shared + 1);
  EXPECT_EQ(combined.find("copy only"), nullptr);
}

TEST(TableTest, FindOrAddIsAFindThenAnAddInOneLookup) {
  expect_find_or_add_as_find_then_add<FlatNameIndex<RowId>>();
  expect_find_or_add_as_find_then_add<HashOrderIndex<RowId>>();
}

// A copy taken with other rows holds them under the original's names and ids, and the original
// keeps its own.
TEST(TableTest, CopyWithRowsHoldsTheGivenRowsUnderTheSameNames) {
  Table<Row, RowId, HashOrderIndex<RowId>> original;
  std::vector<Shared<Row>> others;
  for (int i = 0; i < 20; ++i) {
    const std::string name = numbered_name("R", i);
    original.add(name, row(name));
    others.push_back(row("other"));
  }
  const std::vector<Shared<Row>> held = original.rows();
  const auto copied = original.copy_with_rows(others);
  EXPECT_EQ(copied.rows(), others);
  EXPECT_EQ(original.rows(), held);
  EXPECT_EQ(copied.names_in_index_order(), original.names_in_index_order());
  for (uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(copied.find(original.name(RowId(i))), others[i]);
    EXPECT_EQ(original.find(original.name(RowId(i))), held[i]);
  }
}

// Room made up front, before or between additions and after a copy shared the index, changes
// nothing a caller sees: the table finds every name under the id it was added with, and an
// index whose order is listed (a node map, whose buckets are its order, and the index that
// lists as one) lists as the table filled without it. A flat index's order is never listed.
template <class Index>
void expect_reserve_changes_nothing_seen() {
  using T = Table<Row, RowId, Index>;
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back(numbered_name("Op_", i * 7919 % 1000));
  T plain;
  for (const std::string& name : names) plain.add(name, row(name));

  T reserved;
  reserved.reserve(100);
  for (size_t i = 0; i < names.size(); ++i) {
    if (i == 50) reserved.reserve(1000);  // more room than it will use
    if (i == 300) reserved.reserve(10);   // less room than it will use
    reserved.add(names[i], row(names[i]));
  }
  constexpr bool kListed = !std::is_same_v<Index, FlatNameIndex<RowId>>;
  EXPECT_EQ(reserved.names(), plain.names());
  if (kListed) {
    EXPECT_EQ(reserved.index_order(), plain.index_order());
  }
  for (uint32_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(reserved.find_id(names[i]), std::optional(RowId(i))) << names[i];
  }
  EXPECT_EQ(reserved.find("Op_1000"), nullptr);

  // A copy shares the index; room asked of it leaves the original's index alone.
  T copied = reserved.copy();
  copied.reserve(500);
  copied.add("added to the copy", row("added to the copy"));
  EXPECT_EQ(reserved.find("added to the copy"), nullptr);
  EXPECT_EQ(copied.find_id("added to the copy"), std::optional(RowId(600)));
  EXPECT_EQ(copied.find_id(names[7]), std::optional(RowId(7)));
  if (kListed) {
    EXPECT_EQ(reserved.index_order(), plain.index_order());
  }
}

TEST(TableTest, ReserveChangesNothingSeen) {
  expect_reserve_changes_nothing_seen<FlatNameIndex<RowId>>();
  expect_reserve_changes_nothing_seen<HashOrderIndex<RowId>>();
  expect_reserve_changes_nothing_seen<TextMap<RowId>>();
}

}  // namespace
}  // namespace supply
