#pragma once
// A mutex of one 32-bit word for small objects that guard themselves (core/locked.h): an
// uncontended lock or unlock is one inline atomic operation, and a waiter sleeps on the word
// itself (std::atomic::wait). std::mutex costs 40 bytes and a call into the C library per lock
// and per unlock.
//
// Under ThreadSanitizer the objects keep std::mutex, whose locks the sanitizer follows to report
// inversions of lock order.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace supply {

class WordMutex {
 public:
  WordMutex() = default;
  WordMutex(const WordMutex&) = delete;
  WordMutex& operator=(const WordMutex&) = delete;

  void lock() {
    uint32_t expected = kFree;
    if (state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return;
    }
    lock_contended();
  }

  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kLockedWithWaiters) {
      state_.notify_one();
    }
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kLocked = 1;
  static constexpr uint32_t kLockedWithWaiters = 2;

  void lock_contended();

  std::atomic<uint32_t> state_{kFree};
};

#if defined(__SANITIZE_THREAD__)
using ObjectMutex = std::mutex;
#else
using ObjectMutex = WordMutex;
#endif

}  // namespace supply
