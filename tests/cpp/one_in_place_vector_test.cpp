// OneInPlaceVector, a list that holds its first value in place: every way of changing one reads
// back as a std::vector changed the same way would, across the move from its place to the heap
// and back to a list that keeps heap room, and copies and moves carry the values whichever room
// they are in. It owns heap room, so the sanitizer passes report room given back twice or never.

#include "core/one_in_place_vector.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

// Sixteen bytes, as a demand's own plan is.
struct Value {
  double quantity = 0.0;
  int day = 0;
  bool flag = false;
  bool operator==(const Value&) const = default;
};

Value value(int n) {
  return {.quantity = 0.5 * n, .day = 1000 + n, .flag = n % 2 == 0};
}

using List = OneInPlaceVector<Value>;
using Model = std::vector<Value>;
using Step = std::function<void(List&, Model&)>;

static_assert(sizeof(List) == 24);

Step push_back(int n) {
  return [n](List& list, Model& model) {
    list.push_back(value(n));
    model.push_back(value(n));
  };
}

// The list's own value at `index` appended again: the copy survives the room moving.
Step push_back_own(size_t index) {
  return [index](List& list, Model& model) {
    list.push_back(list[index]);
    model.push_back(Model(model)[index]);
  };
}

// Values first..last inserted before `index`.
Step insert(size_t index, int first, int last) {
  return [=](List& list, Model& model) {
    Model values;
    for (int n = first; n <= last; ++n) values.push_back(value(n));
    const Value* placed =
        list.insert(list.begin() + index, values.data(), values.data() + values.size());
    EXPECT_EQ(placed, list.data() + index);
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(index), values.begin(), values.end());
  };
}

Step erase(size_t index) {
  return [index](List& list, Model& model) {
    list.erase(list.begin() + index);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
  };
}

// As the planning journal takes back a plan: the last value equal to `n`'s, found from the back.
Step erase_last_of(int n) {
  return [n](List& list, Model& model) {
    const auto found = std::find(list.rbegin(), list.rend(), value(n));
    ASSERT_NE(found, list.rend());
    list.erase(std::next(found).base());
    model.erase(std::next(std::find(model.rbegin(), model.rend(), value(n))).base());
  };
}

Step clear() {
  return [](List& list, Model& model) {
    list.clear();
    model.clear();
  };
}

void expect_same(const List& list, const Model& model, const std::string& name) {
  ASSERT_EQ(list.size(), model.size()) << name;
  EXPECT_EQ(list.empty(), model.empty()) << name;
  EXPECT_GE(list.capacity(), list.size()) << name;
  EXPECT_EQ(Model(list.begin(), list.end()), model) << name;
  EXPECT_EQ(Model(list.rbegin(), list.rend()), Model(model.rbegin(), model.rend())) << name;
  for (size_t index = 0; index < model.size(); ++index) {
    EXPECT_EQ(list[index], model[index]) << name << " at " << index;
  }
  if (!model.empty()) {
    EXPECT_EQ(list.front(), model.front()) << name;
    EXPECT_EQ(list.back(), model.back()) << name;
  }
}

TEST(OneInPlaceVectorTest, ReadsAsAVectorChangedTheSameWay) {
  const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
      {"one value, in place", {push_back(1)}},
      {"a second moves both to the heap", {push_back(1), push_back(2), push_back(3)}},
      {"its own value appended as the room moves",
       {push_back(1), push_back_own(0), push_back_own(1)}},
      {"many at once into an empty list", {insert(0, 1, 5)}},
      {"at the front, the middle and the end",
       {push_back(1), insert(0, 2, 2), insert(1, 3, 4), insert(4, 5, 5)}},
      {"erased to nothing in place and filled again", {push_back(1), erase(0), push_back(2)}},
      {"erased at the front, the middle and the end",
       {insert(0, 1, 6), erase(0), erase(2), erase(3)}},
      {"the last equal one erased from the back",
       {push_back(1), push_back(2), push_back(1), erase_last_of(1), erase_last_of(2)}},
      {"cleared with heap room and grown past it",
       {insert(0, 1, 3), clear(), push_back(4), insert(1, 5, 9)}},
      {"nothing inserted", {insert(0, 1, 0), push_back(1), insert(1, 2, 1)}},
  };
  for (const auto& [name, steps] : cases) {
    List list;
    Model model;
    for (const Step& step : steps) {
      step(list, model);
      expect_same(list, model, name);
      // Copies and moves carry the values from whichever room they are in, and leave the
      // original (a moved-from list empty and usable).
      List copy = list;
      expect_same(copy, model, name + ", copied");
      List assigned;
      assigned.push_back(value(-1));
      assigned.push_back(value(-2));
      assigned = copy;
      expect_same(assigned, model, name + ", assigned");
      List moved = std::move(copy);
      expect_same(moved, model, name + ", moved");
      EXPECT_TRUE(copy.empty()) << name;  // NOLINT: moved-from lists are empty
      copy.push_back(value(-3));
      expect_same(copy, {value(-3)}, name + ", reused");
      List move_assigned;
      move_assigned.push_back(value(-4));
      move_assigned.push_back(value(-5));
      move_assigned = std::move(moved);
      expect_same(move_assigned, model, name + ", move-assigned");
      expect_same(list, model, name + ", original");
    }
  }
}

}  // namespace
}  // namespace supply
