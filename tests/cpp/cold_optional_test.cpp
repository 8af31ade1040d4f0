#include "core/cold_optional.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

// Copies are values of their own: changing either side leaves the other as it was.
TEST(ColdOptionalTest, CopiesAreIndependentValues) {
  ColdOptional<std::string> source = std::string("stock");
  ColdOptional<std::string> copied(source);
  ColdOptional<std::string> assigned;
  assigned = source;
  copied->append("-copied");
  *assigned = "assigned";
  EXPECT_EQ(*source, "stock");
  EXPECT_EQ(*copied, "stock-copied");
  EXPECT_EQ(*assigned, "assigned");

  // An empty source empties the target, which kept a value before.
  const ColdOptional<std::string> none;
  assigned = none;
  EXPECT_FALSE(assigned.has_value());
  copied = std::nullopt;
  EXPECT_FALSE(copied);
  EXPECT_EQ(*source, "stock");

  // Assigning itself keeps the value.
  ColdOptional<std::string>& same = source;
  source = same;
  EXPECT_EQ(*source, "stock");
}

TEST(ColdOptionalTest, TakesStdOptionalsAndMovesWithoutCopying) {
  ColdOptional<std::vector<int>> from_optional = std::optional<std::vector<int>>({1, 2, 3});
  ASSERT_TRUE(from_optional.has_value());
  EXPECT_EQ(*from_optional, (std::vector<int>{1, 2, 3}));
  from_optional = std::optional<std::vector<int>>();
  EXPECT_FALSE(from_optional.has_value());

  ColdOptional<std::vector<int>> source;
  source.emplace(4, 7);
  const int* items = source->data();
  ColdOptional<std::vector<int>> moved(std::move(source));
  EXPECT_EQ(moved->data(), items);
  EXPECT_EQ(*moved, (std::vector<int>(4, 7)));
  moved.reset();
  EXPECT_FALSE(moved.has_value());
}

// Kept inside a struct, the fields copy as that struct's other members do.
TEST(ColdVectorTest, CopiesWithItsOwnerAndStartsEmpty) {
  struct Holder {
    ColdVector<int> items;
    ColdOptional<int> number;
  };
  Holder first;
  EXPECT_TRUE(first.items.empty());
  EXPECT_EQ(first.items.size(), 0u);
  EXPECT_EQ(first.items.begin(), first.items.end());
  first.items.push_back(5);
  first.items.push_back(6);
  first.number = 9;
  Holder second = first;
  second.items.push_back(7);
  *second.number = 10;
  EXPECT_EQ(std::vector<int>(first.items.begin(), first.items.end()), (std::vector<int>{5, 6}));
  EXPECT_EQ(std::vector<int>(second.items.begin(), second.items.end()),
            (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(*first.number, 9);
  first.items.clear();
  EXPECT_TRUE(first.items.empty());
  EXPECT_EQ(second.items.size(), 3u);
}

}  // namespace
}  // namespace supply
