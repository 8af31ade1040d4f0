// Appending in room: every value kept in order whatever room the vector starts with, room made
// only when the vector is full, and doubling by default.

#include "core/vector_room.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

TEST(VectorRoomTest, KeepsEveryValueInOrderAndMakesRoomOnlyWhenFull) {
  struct Case {
    size_t starting_room;
    size_t added_room;  // by each call of the room maker
  };
  const Case cases[] = {{0, 1}, {1, 1}, {3, 2}, {8, 5}, {0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.starting_room << " + " << c.added_room);
    std::vector<int> items;
    items.reserve(c.starting_room);
    size_t calls = 0;
    size_t expected_calls = 0;
    for (int value = 0; value < 50; ++value) {
      if (items.size() == items.capacity()) ++expected_calls;
      append_in_room(items, value, [&] {
        ++calls;
        items.reserve(items.capacity() + c.added_room);
      });
    }
    EXPECT_EQ(calls, expected_calls);
    ASSERT_EQ(items.size(), 50u);
    for (int value = 0; value < 50; ++value) EXPECT_EQ(items[static_cast<size_t>(value)], value);
  }
}

TEST(VectorRoomTest, DoublesTheRoomByDefault) {
  std::vector<long> items;
  std::vector<size_t> rooms;
  for (long value = 0; value < 20; ++value) {
    append_in_room(items, value);
    if (rooms.empty() || rooms.back() != items.capacity()) rooms.push_back(items.capacity());
  }
  EXPECT_EQ(rooms, (std::vector<size_t>{1, 2, 4, 8, 16, 32}));
  EXPECT_EQ(items.back(), 19);
  EXPECT_EQ(items.front(), 0);
}

}  // namespace
}  // namespace supply
