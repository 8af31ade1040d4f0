#pragma once
// Objects made by the thousand in one go (a scenario copy makes one per plan) carved out of large
// blocks instead of one heap allocation each. A block goes back to the heap when the last object
// carved out of it is destroyed, so the objects may outlive the code that made them and the Slab
// they came from: each carving records its block just before the object, and the block counts
// its live carvings (plus one while a Slab still carves from it).
//
// A Slab carves for one thread at a time; a SharedSlab for any number, one after another.
// SlabAllocator<T> is the allocator for std::allocate_shared: the control block and the object
// come out of one carving, and the control block's copy of the allocator finds the block again
// through that record.
//
// Under AddressSanitizer a block's memory is poisoned except for its live carvings, so that a
// carving used after its object is gone is still reported.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SUPPLY_SLAB_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SUPPLY_SLAB_POISONS 1
#endif
#endif
#ifdef SUPPLY_SLAB_POISONS
#include <sanitizer/asan_interface.h>
#endif

#include "core/word_mutex.h"

namespace supply {

class Slab {
 public:
  // Carvings larger than this are allocated on their own.
  static constexpr size_t kLargestCarving = 4 * 1024;

  Slab() = default;
  ~Slab() {
    if (block_ != nullptr) release(block_);
  }
  Slab(const Slab&) = delete;
  Slab& operator=(const Slab&) = delete;

  // Room for `size` bytes aligned to `align`, at most the alignment of std::max_align_t.
  void* allocate(size_t size, size_t align) {
    if (size > kLargestCarving) return ::operator new(size);
    constexpr size_t prefix = sizeof(Block*);
    if (align < alignof(Block*)) align = alignof(Block*);
    for (;;) {
      if (block_ != nullptr) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(next_) + prefix;
        const uintptr_t object = (start + align - 1) & ~(uintptr_t{align} - 1);
        if (object + size <= reinterpret_cast<uintptr_t>(end_)) {
          auto* const at = reinterpret_cast<char*>(object);
          unpoison(at - prefix, prefix + size);
          *reinterpret_cast<Block**>(at - prefix) = block_;
          block_->live.fetch_add(1, std::memory_order_relaxed);
          next_ = at + size;
          return at;
        }
        release(block_);
      }
      void* const memory = ::operator new(kBlockBytes);
      block_ = new (memory) Block;
      next_ = static_cast<char*>(memory) + sizeof(Block);
      end_ = static_cast<char*>(memory) + kBlockBytes;
      poison(next_, kBlockBytes - sizeof(Block));
    }
  }

  // Gives back what allocate(size, ...) returned, from any thread.
  static void deallocate(void* object, size_t size) {
    if (size > kLargestCarving) {
      ::operator delete(object);
      return;
    }
    char* const record = static_cast<char*>(object) - sizeof(Block*);
    Block* const block = *reinterpret_cast<Block**>(record);
    poison(record, sizeof(Block*) + size);
    release(block);
  }

 private:
  static constexpr size_t kBlockBytes = 32 * 1024;

  struct Block {
    std::atomic<size_t> live{1};  // the carving Slab's hold
  };

  static void release(Block* block) {
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      unpoison(block, kBlockBytes);
      block->~Block();
      ::operator delete(block);
    }
  }

  static void poison([[maybe_unused]] void* memory, [[maybe_unused]] size_t size) {
#ifdef SUPPLY_SLAB_POISONS
    ASAN_POISON_MEMORY_REGION(memory, size);
#endif
  }
  static void unpoison([[maybe_unused]] void* memory, [[maybe_unused]] size_t size) {
#ifdef SUPPLY_SLAB_POISONS
    ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
  }

  Block* block_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// A Slab that objects made by several threads come out of, one carving at a time: the slab of a
// network (core/network_lock.h), carved by whoever makes the network's objects.
class SharedSlab {
 public:
  void* allocate(size_t size, size_t align) {
    const std::lock_guard<ObjectMutex> carving(mutex_);
    return slab_.allocate(size, align);
  }

 private:
  ObjectMutex mutex_;
  Slab slab_;
};

template <class T, class Source = Slab>
class SlabAllocator {
 public:
  using value_type = T;

  explicit SlabAllocator(Source& slab) : slab_(&slab) {}
  template <class U>
  SlabAllocator(const SlabAllocator<U, Source>& other) : slab_(other.slab_) {}  // NOLINT: rebinding

  T* allocate(size_t n) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return static_cast<T*>(slab_->allocate(n * sizeof(T), alignof(T)));
  }
  // The Slab may be gone by now: only the carving's record is read.
  void deallocate(T* object, size_t n) { Slab::deallocate(object, n * sizeof(T)); }

  // Any of them gives back what any other allocated.
  template <class U>
  bool operator==(const SlabAllocator<U, Source>&) const {
    return true;
  }

 private:
  template <class U, class OtherSource>
  friend class SlabAllocator;
  Source* slab_;
};

}  // namespace supply
