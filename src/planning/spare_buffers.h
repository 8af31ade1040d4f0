#pragma once
// Emptied vectors kept per thread for reuse, so that the short-lived lists of a planning ask
// (proposal stacks, scratch lists) allocate nothing once their buffers have
// grown. The spares are bounded in number and in size; a thread's spares are freed when it
// ends, and a buffer given back after that is simply freed.
//
// Looking up a thread's spares costs a call in a shared library (its thread-local storage is
// reached through __tls_get_addr), so code that takes and gives many buffers looks them up once
// (SpareBuffers<T>::of_this_thread) and hands them down, or keeps stores of its own: planning a
// demand takes its planner's (planning/planning_state.h).

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace supply {

// One thread's spare buffers of element type T.
template <class T>
struct SpareBufferStore {
  static constexpr size_t kCount = 16;
  std::array<std::vector<T>, kCount> buffers;
  size_t count = 0;
};

template <class T>
class SpareBuffers {
 public:
  using Store = SpareBufferStore<T>;
  // Spares kept per thread and element type, and the largest capacity kept.
  static constexpr size_t kCount = Store::kCount;
  static constexpr size_t kLargest = 256;

  // This thread's spares, made on its first call; null once the thread has freed them.
  static Store* of_this_thread() {
    Store* store = slot.store;
    return store != nullptr ? store : make_store();
  }

  // One of this thread's spares (empty, with its capacity), or an empty vector without any.
  static std::vector<T> take() { return take(of_this_thread()); }
  // The same from `store` (none when null), which must be the calling thread's spares or
  // those of a thread that waits for it.
  static std::vector<T> take(Store* store) {
    if (store == nullptr || store->count == 0) return {};
    return std::move(store->buffers[--store->count]);
  }

  // Empties the buffer and keeps it as a spare when there is room for it, otherwise frees it.
  // Leaves `buffer` empty without capacity.
  static void give(std::vector<T>& buffer) {
    if (buffer.capacity() == 0) return;
    give(buffer, slot.store);
  }
  // The same into `store` (none when null), as for take(store).
  static void give(std::vector<T>& buffer, Store* store) {
    if (buffer.capacity() == 0) return;
    buffer.clear();
    if (store != nullptr && store->count < kCount && buffer.capacity() <= kLargest) {
      store->buffers[store->count++] = std::move(buffer);
      return;
    }
    std::vector<T>().swap(buffer);
  }

 private:
  // Trivially destructible, so that it can be read at any time, even while the thread ends.
  struct Slot {
    Store* store = nullptr;
    bool gone = false;
  };
  // Frees the thread's store when the thread ends.
  struct Reaper {
    ~Reaper() {
      delete slot.store;
      slot.store = nullptr;
      slot.gone = true;
    }
  };

  static inline thread_local Slot slot;

  // Made on a thread's first take, never again once the thread has freed it.
  static Store* make_store() {
    if (slot.gone) return nullptr;
    static thread_local Reaper reaper;
    (void)reaper;
    slot.store = new Store();
    return slot.store;
  }
};

// A vector of T for one scope, taken from spares and given back to them at its end: the
// thread's own, or `store` when one is given (as for SpareBuffers<T>::take(store)). It ends on
// the thread it was made on, or one that thread waits for.
template <class T>
class RecycledVector {
 public:
  RecycledVector() : RecycledVector(SpareBuffers<T>::of_this_thread()) {}
  explicit RecycledVector(SpareBufferStore<T>* store)
      : store_(store != nullptr ? store : SpareBuffers<T>::of_this_thread()) {
    items_ = SpareBuffers<T>::take(store_);
  }
  ~RecycledVector() { SpareBuffers<T>::give(items_, store_); }
  RecycledVector(const RecycledVector&) = delete;
  RecycledVector& operator=(const RecycledVector&) = delete;

  std::vector<T>& operator*() { return items_; }
  std::vector<T>* operator->() { return &items_; }

 private:
  std::vector<T> items_;
  SpareBufferStore<T>* store_;
};

}  // namespace supply
