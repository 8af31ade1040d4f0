// The ask path: objects enter once, are found with their names while on it, and leave as asks
// end, mostly last in first out, but any entry can leave and the others keep their order.

#include "planning/ask_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

TEST(AskPathTest, AnObjectEntersOnceAndIsFoundWithItsName) {
  const std::string a_name = "A";
  int a = 0;
  int b = 0;
  AskPath path;
  EXPECT_TRUE(path.enter(&a, &a_name));
  EXPECT_TRUE(path.enter(&b));
  EXPECT_FALSE(path.enter(&a));  // refused: it is on the path already
  EXPECT_EQ(path.size(), 2u);
  EXPECT_TRUE(path.contains(&a));
  EXPECT_EQ(path.name_of(&a), "A");
  EXPECT_EQ(path.name_of(&b), "");  // entered without a name
  int elsewhere = 0;
  EXPECT_FALSE(path.contains(&elsewhere));
}

TEST(AskPathTest, LeavingTakesOffTheObjectsLastEntryAndKeepsTheOthers) {
  int objects[3] = {};
  struct Case {
    const char* name;
    std::vector<int> leaving;  // indexes into objects, in the order they leave
  };
  const Case cases[] = {
      {"last in, first out", {2, 1, 0}},
      {"the first before the others", {0, 1, 2}},
      {"one from the middle", {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AskPath path;
    for (int& object : objects) ASSERT_TRUE(path.enter(&object));
    std::vector<bool> on_path(3, true);
    for (const int index : c.leaving) {
      path.leave(&objects[index]);
      on_path[static_cast<size_t>(index)] = false;
      for (size_t at = 0; at < 3; ++at) EXPECT_EQ(path.contains(&objects[at]), on_path[at]);
    }
    EXPECT_TRUE(path.empty());
    // Once off, an object enters again.
    EXPECT_TRUE(path.enter(&objects[1]));
  }
  AskPath path;
  path.leave(&objects[0]);  // leaving a path it is not on changes nothing
  EXPECT_TRUE(path.empty());
}

}  // namespace
}  // namespace supply
