/*
 * Checks a scenario name type that keeps one copy of each distinct text and converts to and from
 * ordinary strings. Sharing is tested by comparing data() pointers, not contents, both within one
 * thread and across four that build the same name. A table of text pairs then runs each way of
 * comparing, and one name is joined, printed, bound to a string reference and reassigned.
 */
#include "core/scenario_name.h"

#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

// Equal texts share one kept copy, made from any kind of text and on any thread; different
// texts never do, the empty one included.
TEST(ScenarioNameTest, EqualTextsShareOneCopy) {
  const std::string owned = "What-if 7";
  const ScenarioName from_view = std::string_view("What-if 7");
  const ScenarioName from_string = owned;
  const ScenarioName from_literal = "What-if 7";
  EXPECT_EQ(from_view.data(), from_string.data());
  EXPECT_EQ(from_view.data(), from_literal.data());

  std::vector<const char*> seen(4);
  std::vector<std::thread> threads;
  for (size_t index = 0; index < seen.size(); ++index) {
    // Each thread writes only its own element of a vector sized beforehand, so no lock is needed;
    // the reads must wait for the joins.
    threads.emplace_back([&seen, index] { seen[index] = ScenarioName("What-if 7").data(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const char* data : seen) EXPECT_EQ(data, from_view.data());

  EXPECT_NE(ScenarioName("What-if 8").data(), from_view.data());
  // "What-if" is a prefix of the kept "What-if 7", so matching on the beginning alone would fail
  // here.
  EXPECT_NE(ScenarioName("What-if").data(), from_view.data());
  EXPECT_EQ(ScenarioName().data(), ScenarioName("").data());
  EXPECT_TRUE(ScenarioName().empty());
}

// Reads as its text wherever text is taken: compared, joined, printed, passed as a view.
TEST(ScenarioNameTest, ReadsAsItsText) {
  struct Case {
    std::string_view left;
    std::string_view right;
    bool equal;
  };
  const Case cases[] = {
      {"Base", "Base", true}, {"Base", "base", false}, {"", "", true},
      {"Base", "", false},    {"S 1", "S 10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " / " + std::string(c.right));
    const ScenarioName left = c.left;
    EXPECT_EQ(left == ScenarioName(c.right), c.equal);
    EXPECT_EQ(left == c.right, c.equal);
    EXPECT_EQ(left == std::string(c.right), c.equal);
    EXPECT_EQ(std::string_view(left) == c.right, c.equal);
    EXPECT_EQ(left.str(), c.left);
    EXPECT_EQ(left.size(), c.left.size());
  }

  ScenarioName name = "Plan A";
  EXPECT_EQ("'" + name + "'", "'Plan A'");
  const std::string& text = name;
  EXPECT_EQ(text, "Plan A");
  std::ostringstream out;
  out << name;
  EXPECT_EQ(out.str(), "Plan A");
  name = std::string_view("Plan B");
  EXPECT_EQ(name, "Plan B");
  EXPECT_STREQ(name.c_str(), "Plan B");
}

}  // namespace
}  // namespace supply
