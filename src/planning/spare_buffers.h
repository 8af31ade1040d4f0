#pragma once
// Emptied vectors kept per thread for reuse, so that the short-lived lists of a planning ask
// (proposal stacks, material asks, scratch lists) allocate nothing once their buffers have
// grown. The spares are bounded in number and in size; a thread's spares are freed when it
// ends, and a buffer given back after that is simply freed.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace supply {

template <class T>
class SpareBuffers {
 public:
  // Spares kept per thread and element type, and the largest capacity kept.
  static constexpr size_t kCount = 16;
  static constexpr size_t kLargest = 256;

  // One of this thread's spares (empty, with its capacity), or an empty vector without any.
  static std::vector<T> take() {
    Store* store = slot.store;
    if (store == nullptr) store = make_store();
    if (store == nullptr || store->count == 0) return {};
    return std::move(store->buffers[--store->count]);
  }

  // Empties the buffer and keeps it as a spare when there is room for it, otherwise frees it.
  // Leaves `buffer` empty without capacity.
  static void give(std::vector<T>& buffer) {
    if (buffer.capacity() == 0) return;
    buffer.clear();
    Store* store = slot.store;
    if (store != nullptr && store->count < kCount && buffer.capacity() <= kLargest) {
      store->buffers[store->count++] = std::move(buffer);
      return;
    }
    std::vector<T>().swap(buffer);
  }

 private:
  struct Store {
    std::array<std::vector<T>, kCount> buffers;
    size_t count = 0;
  };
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

// A vector of T for one scope, taken from the thread's spares and given back at its end.
template <class T>
class RecycledVector {
 public:
  RecycledVector() : items_(SpareBuffers<T>::take()) {}
  ~RecycledVector() { SpareBuffers<T>::give(items_); }
  RecycledVector(const RecycledVector&) = delete;
  RecycledVector& operator=(const RecycledVector&) = delete;

  std::vector<T>& operator*() { return items_; }
  std::vector<T>* operator->() { return &items_; }

 private:
  std::vector<T> items_;
};

}  // namespace supply
