#include "core/cold_optional.h"

#include <memory>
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

struct Driver {
  int policy = 3;
  double quantity = 0.5;
};

// Starts out holding the default value; a change through one never shows in another, whether
// they started from the default, were copied, assigned or moved from one another.
TEST(ColdPointerTest, ReadsAsThePointerAndCopiesShareThePointee) {
  ColdPointer<std::shared_ptr<std::string>> unset;
  EXPECT_FALSE(unset);
  EXPECT_EQ(unset.get(), nullptr);
  EXPECT_TRUE(unset == nullptr);

  const auto text = std::make_shared<std::string>("lots");
  ColdPointer<std::shared_ptr<std::string>> set = text;
  ASSERT_TRUE(set);
  EXPECT_TRUE(set == text);
  EXPECT_EQ(set->size(), 4u);
  const std::shared_ptr<std::string> read = set;
  EXPECT_EQ(read, text);

  // A copy points at the same pointee and is set and reset on its own.
  ColdPointer<std::shared_ptr<std::string>> copied = set;
  EXPECT_TRUE(copied == text);
  copied = nullptr;
  EXPECT_FALSE(copied);
  EXPECT_TRUE(set == text);
  ColdPointer<std::shared_ptr<std::string>> moved = std::move(set);
  EXPECT_TRUE(moved == text);
  EXPECT_EQ(text.use_count(), 3);  // text, read and moved: nothing copied it in the move
  moved.reset();
  EXPECT_FALSE(moved);
  EXPECT_EQ(text.use_count(), 2);
}

TEST(ColdDefaultOptionalTest, StartsWithTheDefaultAndChangesOnlyItself) {
  ColdDefaultOptional<Driver> first;
  ColdDefaultOptional<Driver> second;
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->policy, 3);
  EXPECT_EQ(std::as_const(second)->quantity, 0.5);

  first->policy = 7;
  EXPECT_EQ(first->policy, 7);
  EXPECT_EQ(second->policy, 3);
  EXPECT_EQ(ColdDefaultOptional<Driver>()->policy, 3);

  ColdDefaultOptional<Driver> copied(first);
  copied->quantity = 2.0;
  EXPECT_EQ(first->quantity, 0.5);
  EXPECT_EQ(copied->policy, 7);

  second = first;
  (*second).policy = 9;
  EXPECT_EQ(first->policy, 7);
  EXPECT_EQ(second->policy, 9);

  ColdDefaultOptional<Driver> moved(std::move(second));
  EXPECT_EQ(moved->policy, 9);
  EXPECT_TRUE(second.has_value());  // NOLINT: a moved-from one still holds a value
  second->policy = 1;
  EXPECT_EQ(moved->policy, 9);
}

TEST(ColdDefaultOptionalTest, EmptiesAndTakesValuesAsStdOptional) {
  ColdDefaultOptional<Driver> driver;
  driver.reset();
  EXPECT_FALSE(driver.has_value());
  EXPECT_FALSE(driver);
  const ColdDefaultOptional<Driver> copied_empty(driver);
  EXPECT_FALSE(copied_empty);

  driver = Driver{.policy = 4, .quantity = 8.0};
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->policy, 4);
  driver = std::nullopt;
  EXPECT_FALSE(driver);

  // An empty one assigned over a held value empties it; the default assigned refills it.
  ColdDefaultOptional<Driver> held = Driver{.policy = 5};
  held = copied_empty;
  EXPECT_FALSE(held);
  held = ColdDefaultOptional<Driver>();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->policy, 3);
  ColdDefaultOptional<Driver>& same = held;
  held = same;
  EXPECT_EQ(held->policy, 3);
}

}  // namespace
}  // namespace supply
