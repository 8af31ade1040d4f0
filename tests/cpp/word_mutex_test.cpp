#include "core/word_mutex.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

// Many threads add to one unguarded counter under the mutex: a lost update or a torn section
// shows as a wrong total or as a second thread inside.
TEST(WordMutexTest, KeepsOneThreadInsideUnderContention) {
  WordMutex mutex;
  uint64_t counter = 0;
  int inside = 0;
  bool overlapped = false;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard guard(mutex);
        if (++inside != 1) overlapped = true;
        ++counter;
        --inside;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, uint64_t{kThreads} * kRounds);
  EXPECT_FALSE(overlapped);
}

// A holder that keeps the lock long enough puts the other threads to sleep on the word; each
// must be woken in turn when it is released.
TEST(WordMutexTest, WakesSleepersWhenALongHolderLeaves) {
  WordMutex mutex;
  mutex.lock();
  int entered = 0;
  std::vector<std::thread> waiters;
  for (int t = 0; t < 4; ++t) {
    waiters.emplace_back([&] {
      std::lock_guard guard(mutex);
      ++entered;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(entered, 0);  // read while the lock is held: no waiter got in
  mutex.unlock();
  for (std::thread& waiter : waiters) waiter.join();
  std::lock_guard guard(mutex);
  EXPECT_EQ(entered, 4);
}

}  // namespace
}  // namespace supply
