#include "core/word_mutex.h"

#include <thread>

namespace supply {

void WordMutex::lock_contended() {
  // Critical sections on model objects are short: a holder is usually gone after a few spins,
  // which is cheaper than sleeping and being woken.
  for (int spin = 0; spin < 64; ++spin) {
    uint32_t expected = kFree;
    if (state_.load(std::memory_order_relaxed) == kFree &&
        state_.compare_exchange_weak(expected, kLocked, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // From here on the word says that someone may sleep on it, so the holder's unlock wakes one
  // sleeper; whoever takes the lock this way keeps the mark, since others may still sleep.
  while (state_.exchange(kLockedWithWaiters, std::memory_order_acquire) != kFree) {
    state_.wait(kLockedWithWaiters, std::memory_order_relaxed);
  }
}

}  // namespace supply
