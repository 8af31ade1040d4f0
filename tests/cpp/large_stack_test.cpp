// Work run on a thread with a large stack: its result and its exceptions reach the caller, and
// it can recurse far deeper than a thread's usual 8 MiB allow.

#include "core/large_stack.h"

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/fatal_error.h"

namespace supply {
namespace {

// Recurses with about 1 KiB of stack per call; returns the number of calls below.
size_t recurse(size_t depth) {
  volatile char frame[1024];
  frame[depth % sizeof(frame)] = 1;
  const size_t below = depth == 0 ? 0 : recurse(depth - 1) + 1;
  return below + static_cast<size_t>(frame[depth % sizeof(frame)]) - 1;
}

TEST(LargeStack, RunsTheWorkOnAnotherThreadAndHandsBackItsResult) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker;
  const std::string result = large_stack::call([&] {
    worker = std::this_thread::get_id();
    return std::string("done");
  });
  EXPECT_EQ(result, "done");
  EXPECT_NE(worker, caller);
  int runs = 0;
  large_stack::call([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(LargeStack, ThrowsTheWorksExceptionInTheCaller) {
  try {
    large_stack::call([]() -> int { fatal("broken model"); });
    FAIL() << "nothing thrown";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message(), "broken model");
  }
  EXPECT_THROW(large_stack::run([] { throw std::out_of_range("far"); }), std::out_of_range);
}

TEST(LargeStack, HoldsARecursionFarDeeperThanAUsualThreadStack) {
  // About 96 MiB of frames.
  constexpr size_t kCalls = 96 * 1024;
  EXPECT_EQ(large_stack::call([] { return recurse(kCalls); }), kCalls);
}

}  // namespace
}  // namespace supply
