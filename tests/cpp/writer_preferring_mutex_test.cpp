#include "core/writer_preferring_mutex.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that is let in to get there on a loaded machine.
constexpr auto kPatience = 10s;

void spin_for(std::chrono::microseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// Two readers take turns so that one always holds the mutex: a mutex that lets new readers in
// while a writer waits never lets the writer in.
TEST(WriterPreferringMutexTest, OverlappingReadersDoNotKeepAWriterOut) {
  WriterPreferringMutex mutex;
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        mutex.lock_shared();
        spin_for(1000us);
        mutex.unlock_shared();
      }
    });
  }
  std::this_thread::sleep_for(20ms);
  auto writer = std::async(std::launch::async, [&] {
    mutex.lock();
    mutex.unlock();
  });
  EXPECT_EQ(writer.wait_for(kPatience), std::future_status::ready);
  stop = true;
  for (std::thread& reader : readers) reader.join();
  writer.wait();
}

// A writer that takes the mutex again right after it lets it go still lets in the readers that
// waited meanwhile.
TEST(WriterPreferringMutexTest, AWriterTakingItAgainAtOnceLetsWaitingReadersIn) {
  WriterPreferringMutex mutex;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      mutex.lock();
      spin_for(100us);
      mutex.unlock();
    }
  });
  std::this_thread::sleep_for(20ms);
  auto reader = std::async(std::launch::async, [&] {
    for (int i = 0; i < 20; ++i) {
      mutex.lock_shared();
      mutex.unlock_shared();
    }
  });
  EXPECT_EQ(reader.wait_for(kPatience), std::future_status::ready);
  stop = true;
  writer.join();
  reader.wait();
}

TEST(WriterPreferringMutexTest, ReadersShareAndAWriterIsAlone) {
  WriterPreferringMutex mutex;
  mutex.lock_shared();
  EXPECT_TRUE(mutex.try_lock_shared());
  EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_lock(); }).get());
  mutex.unlock_shared();
  mutex.unlock_shared();
  mutex.lock();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_lock_shared(); }).get());
  EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_lock(); }).get());
  mutex.unlock();
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

}  // namespace
}  // namespace supply
