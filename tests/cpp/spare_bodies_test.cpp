// A worker's spare bodies: a body given back is handed out again empty with its room; small
// bodies are not kept, and the kept room never passes the bound.

#include "web/spare_bodies.h"

#include <string>

#include <gtest/gtest.h>

namespace supply::web {
namespace {

std::string body_with_room(size_t room) {
  std::string body(room, 'x');
  body.reserve(room);
  return body;
}

TEST(SpareBodiesTest, AGivenBackBodyIsTakenAgainEmptyWithItsRoom) {
  SpareBodies spares;
  EXPECT_EQ(spares.take().capacity(), std::string().capacity());
  std::string body = body_with_room(SpareBodies::kMinKept);
  const char* storage = body.data();
  const size_t room = body.capacity();
  spares.give_back(std::move(body));
  EXPECT_EQ(spares.kept_count(), 1u);
  EXPECT_EQ(spares.kept_bytes(), room);
  const std::string again = spares.take();
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(again.data(), storage);
  EXPECT_EQ(again.capacity(), room);
  EXPECT_EQ(spares.kept_count(), 0u);
  EXPECT_EQ(spares.kept_bytes(), 0u);
}

TEST(SpareBodiesTest, SmallBodiesAreNotKeptAndTheKeptRoomStaysWithinTheBound) {
  SpareBodies spares;
  spares.give_back(std::string());
  spares.give_back(body_with_room(SpareBodies::kMinKept - 1));
  spares.give_back(body_with_room(SpareBodies::kMaxBytes + 1));
  EXPECT_EQ(spares.kept_count(), 0u);

  const size_t room = SpareBodies::kMaxBytes / 3;
  for (int i = 0; i < 5; ++i) {
    spares.give_back(body_with_room(room));
    EXPECT_LE(spares.kept_bytes(), SpareBodies::kMaxBytes);
  }
  EXPECT_EQ(spares.kept_count(), SpareBodies::kMaxBytes / body_with_room(room).capacity());
  // Room taken out makes room for one more.
  const size_t kept = spares.kept_count();
  const std::string taken = spares.take();
  spares.give_back(body_with_room(room));
  EXPECT_EQ(spares.kept_count(), kept);
}

}  // namespace
}  // namespace supply::web
