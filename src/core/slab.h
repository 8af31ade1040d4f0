#pragma once
// Objects made by the thousand in one go (a scenario copy makes one per plan) carved out of large
// blocks instead of one heap allocation each. A block goes back to the heap when the last object
// carved out of it is destroyed, so the objects may outlive the code that made them and the Slab
// they came from: each carving records its block just before the object, and the block counts
// its live carvings (plus one while a Slab still carves from it).
//
// A Slab carves for one thread at a time; a SharedSlab for any number, one after another, and it
// also reuses: a carving of a SharedSlab given back while the SharedSlab lives is kept for its
// next carving of the same size (a network whose plans are dropped and made again day after day
// takes the same memory again rather than new blocks, while a few lasting plans keep the old
// ones). allocate_shared_in makes an object with std::allocate_shared: the control block and the
// object come out of one carving, and the carving goes back through its record. The allocator it
// uses holds nothing (the slab is named for the one allocation through a CarveFrom), so that the
// control block keeps no copy of it: only its two words of counts.
//
// Under AddressSanitizer a block's memory is poisoned except for its live carvings, so that a
// carving used after its object is gone is still reported.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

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

class SlabPool;

// The largest blocks of growing slabs, kept once every carving of theirs is gone (up to
// kMostBlocks) for the next growing slab that needs one. A scenario copy carves over a hundred
// megabytes out of such blocks; a copy deleted and made again would otherwise fault
// every page of them in afresh, as the heap gives freed memory back to the system. Kept blocks
// stay resident: that is their point. Never destroyed, so that a block given back during the
// process's exit still finds it.
class SlabBlockReserve {
 public:
  static constexpr size_t kMostBlocks = 256;

  static SlabBlockReserve& instance() {
    static SlabBlockReserve* const reserve = new SlabBlockReserve();
    return *reserve;
  }

  // A kept block, or null for none.
  void* take() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (blocks_.empty()) return nullptr;
    void* const block = blocks_.back();
    blocks_.pop_back();
    return block;
  }
  // Keeps the block; false when as many as kMostBlocks are kept already.
  bool keep(void* block) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (blocks_.size() >= kMostBlocks) return false;
    if (blocks_.capacity() == 0) blocks_.reserve(kMostBlocks);
    blocks_.push_back(block);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<void*> blocks_;
};

class Slab {
 public:
  // Carvings larger than this are allocated on their own.
  static constexpr size_t kLargestCarving = 4 * 1024;
  // The size of a slab's first block, and of the largest a growing slab makes.
  static constexpr size_t kBlockBytes = 32 * 1024;
  static constexpr size_t kLargestBlockBytes = 1024 * 1024;

  // How a slab sizes its blocks: all alike, or each twice the one before up to
  // kLargestBlockBytes, for a slab that carves a great many objects in one go (a worker of a
  // scenario copy). A heap grows by a system call for each fresh block it hands out, which
  // other threads growing theirs then wait on: larger blocks, fewer of them. The largest
  // blocks are reused through SlabBlockReserve.
  enum class Blocks : uint8_t { Alike, Growing };

  Slab() = default;
  explicit Slab(Blocks blocks) : growing_(blocks == Blocks::Growing) {}
  // A slab whose blocks give their carvings back to `pool` first.
  explicit Slab(std::shared_ptr<SlabPool> pool) : pool_(std::move(pool)) {}
  ~Slab() {
    if (block_ != nullptr) release(block_);
  }
  Slab(const Slab&) = delete;
  Slab& operator=(const Slab&) = delete;

  // Room for `size` bytes aligned to `align`, at most the alignment of std::max_align_t.
  void* allocate(size_t size, size_t align) {
    if (size > kLargestCarving) return ::operator new(size);
    if (align < alignof(Block*)) align = alignof(Block*);
    if (void* const at = carve(size, align)) return at;
    // A fresh block holds any carving up to kLargestCarving.
    next_block();
    return carve(size, align);
  }

  // Gives back what allocate(size, ...) returned, from any thread.
  static void deallocate(void* object, size_t size);

 private:
  friend class SlabPool;
  friend class SharedSlab;

  struct Block {
    std::atomic<size_t> live{1};     // the carving Slab's hold
    size_t bytes = 0;                // the block's size, this record included
    std::shared_ptr<SlabPool> pool;  // where its carvings go back first; null for none
  };

  // Room out of the current block; null when there is none or it is too full.
  void* carve(size_t size, size_t align) {
    constexpr size_t prefix = sizeof(Block*);
    if (block_ == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(next_) + prefix;
    const uintptr_t object = (start + align - 1) & ~(uintptr_t{align} - 1);
    if (object + size > reinterpret_cast<uintptr_t>(end_)) return nullptr;
    auto* const at = reinterpret_cast<char*>(object);
    unpoison(at - prefix, prefix + size);
    *reinterpret_cast<Block**>(at - prefix) = block_;
    block_->live.fetch_add(1, std::memory_order_relaxed);
    next_ = at + size;
    return at;
  }

  // Lets go of the current block and starts the next; apart from carve(), which runs for every
  // object, as this runs once per block.
  [[gnu::noinline]] void next_block() {
    if (block_ != nullptr) release(block_);
    // A kept block is resident already: a growing slab takes one before it has grown to it.
    void* memory = growing_ ? SlabBlockReserve::instance().take() : nullptr;
    if (memory != nullptr) block_bytes_ = kLargestBlockBytes;
    const size_t bytes = block_bytes_;
    if (memory != nullptr) {
      unpoison(memory, sizeof(Block));
    } else {
      if (growing_ && block_bytes_ < kLargestBlockBytes) block_bytes_ *= 2;
      memory = ::operator new(bytes);
    }
    block_ = new (memory) Block{.bytes = bytes, .pool = pool_};
    next_ = static_cast<char*>(memory) + sizeof(Block);
    end_ = static_cast<char*>(memory) + bytes;
    poison(next_, bytes - sizeof(Block));
  }

  static Block* block_of(void* object) {
    char* const record = static_cast<char*>(object) - sizeof(Block*);
    unpoison(record, sizeof(Block*));
    return *reinterpret_cast<Block**>(record);
  }

  static void release(Block* block) {
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const size_t bytes = block->bytes;
      unpoison(block, sizeof(Block));
      block->~Block();
      // Only growing slabs make blocks of the largest size. Poisoned before it is kept: another
      // thread may take it at once.
      poison(block, bytes);
      if (bytes == kLargestBlockBytes && SlabBlockReserve::instance().keep(block)) return;
      unpoison(block, bytes);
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

  std::shared_ptr<SlabPool> pool_;
  Block* block_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t block_bytes_ = kBlockBytes;  // the size of the next block
  bool growing_ = false;
};

// The carvings given back to a SharedSlab, by size, each still counted live in its block. Blocks
// hold it too, so that a carving given back after the SharedSlab is gone finds it closed and goes
// back to its block.
class SlabPool {
 public:
  // Keeps the carving for reuse; false once closed.
  bool keep(void* object, size_t size) {
    const std::lock_guard<ObjectMutex> hold(mutex_);
    if (!open_) return false;
    if (Kept* const kept = kept_of(size)) {
      kept->carvings.push_back(object);
      return true;
    }
    kept_.push_back(Kept{.size = size, .carvings = {object}});
    if (size % kStep == 0) place_of_[size / kStep] = static_cast<uint16_t>(kept_.size());
    return true;
  }

  // A kept carving of the size at the alignment, or null; the caller holds mutex().
  void* take(size_t size, size_t align) {
    Kept* const kept = kept_of(size);
    if (kept == nullptr || kept->carvings.empty()) return nullptr;
    void* const object = kept->carvings.back();
    if (reinterpret_cast<uintptr_t>(object) % align != 0) return nullptr;
    kept->carvings.pop_back();
    return object;
  }

  // Gives every kept carving back to its block (a block with no carving left goes back to the
  // heap); `close` also keeps none from now on.
  void give_back(bool close) {
    std::vector<Kept> kept;
    {
      const std::lock_guard<ObjectMutex> hold(mutex_);
      if (close) open_ = false;
      kept.swap(kept_);
      place_of_.fill(0);
    }
    for (const Kept& each : kept) {
      for (void* const object : each.carvings) Slab::release(Slab::block_of(object));
    }
  }

  ObjectMutex& mutex() { return mutex_; }

 private:
  struct Kept {
    size_t size = 0;
    std::vector<void*> carvings;
  };

  // Carvings come in steps of a pointer's size, as a rule: those sizes find their list at once
  // (a network's slab takes and keeps one for nearly every plan it makes), other sizes by a walk.
  static constexpr size_t kStep = alignof(void*);

  // The list of the size; null for none yet. The caller holds mutex().
  Kept* kept_of(size_t size) {
    if (size % kStep == 0) {
      const uint16_t place = place_of_[size / kStep];
      return place == 0 ? nullptr : &kept_[place - 1];
    }
    for (Kept& kept : kept_) {
      if (kept.size == size) return &kept;
    }
    return nullptr;
  }

  ObjectMutex mutex_;
  bool open_ = true;
  std::vector<Kept> kept_;
  // One past the place in kept_ of each size that is a multiple of kStep; 0 for none.
  std::array<uint16_t, Slab::kLargestCarving / kStep + 1> place_of_{};
};

inline void Slab::deallocate(void* object, size_t size) {
  if (size > kLargestCarving) {
    ::operator delete(object);
    return;
  }
  Block* const block = block_of(object);
  poison(static_cast<char*>(object) - sizeof(Block*), sizeof(Block*) + size);
  if (block->pool != nullptr && block->pool->keep(object, size)) return;
  release(block);
}

// A Slab that objects made by several threads come out of, one carving at a time, reusing what
// was given back: the slab of a network (core/network_lock.h), carved by whoever makes the
// network's objects.
class SharedSlab {
 public:
  SharedSlab() : pool_(std::make_shared<SlabPool>()), slab_(pool_) {}
  ~SharedSlab() { pool_->give_back(true); }
  SharedSlab(const SharedSlab&) = delete;
  SharedSlab& operator=(const SharedSlab&) = delete;

  void* allocate(size_t size, size_t align) {
    const std::lock_guard<ObjectMutex> carving(pool_->mutex());
    if (size <= Slab::kLargestCarving) {
      if (void* const object = pool_->take(size, align < alignof(void*) ? alignof(void*) : align)) {
        Slab::unpoison(static_cast<char*>(object) - sizeof(void*), sizeof(void*) + size);
        return object;
      }
    }
    return slab_.allocate(size, align);
  }

  // Gives the carvings kept for reuse back to their blocks: when the objects made here are
  // gone for good (the network's plans were dropped), so that their blocks can go back to the
  // heap.
  void give_back_kept() { pool_->give_back(false); }

 private:
  std::shared_ptr<SlabPool> pool_;
  Slab slab_;
};

// The slab that the allocators below carve from on this thread, set for the length of one
// std::allocate_shared. An object made in the object being made (in its constructor, after the
// carving) may name its own slab: the previous one comes back after it.
template <class Source>
class CarveFrom {
 public:
  explicit CarveFrom(Source& slab) : previous_(std::exchange(current(), &slab)) {}
  ~CarveFrom() { current() = previous_; }
  CarveFrom(const CarveFrom&) = delete;
  CarveFrom& operator=(const CarveFrom&) = delete;

  static Source& slab() { return *current(); }

 private:
  static Source*& current() {
    static thread_local Source* slab = nullptr;
    return slab;
  }

  Source* previous_;
};

template <class T, class Source = Slab>
class SlabAllocator {
 public:
  using value_type = T;

  SlabAllocator() = default;
  template <class U>
  SlabAllocator(const SlabAllocator<U, Source>&) {}  // NOLINT: rebinding

  T* allocate(size_t n) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return static_cast<T*>(CarveFrom<Source>::slab().allocate(n * sizeof(T), alignof(T)));
  }
  // The Slab may be gone by now: only the carving's record is read.
  void deallocate(T* object, size_t n) { Slab::deallocate(object, n * sizeof(T)); }

  // Any of them gives back what any other allocated.
  template <class U>
  bool operator==(const SlabAllocator<U, Source>&) const {
    return true;
  }
};

// A SlabAllocator that carves `extra` bytes more after each object, for records that live and
// die with it (a plan's flow plans): one carving instead of one per record block, and the
// records on the object's cache lines. With std::allocate_shared the object sits inside the
// carving, so the room starts at room_after(object) at the latest and ends inside the carving.
template <class T, class Source = Slab>
class SlabAllocatorWithRoom {
 public:
  using value_type = T;

  explicit SlabAllocatorWithRoom(size_t extra) : extra_(extra) {}
  template <class U>
  SlabAllocatorWithRoom(const SlabAllocatorWithRoom<U, Source>& other)  // NOLINT: rebinding
      : extra_(other.extra_) {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return static_cast<T*>(
        CarveFrom<Source>::slab().allocate(n * sizeof(T) + extra_, alignof(T)));
  }
  void deallocate(T* object, size_t n) { Slab::deallocate(object, n * sizeof(T) + extra_); }

  template <class U>
  bool operator==(const SlabAllocatorWithRoom<U, Source>& other) const {
    return extra_ == other.extra_;
  }

 private:
  template <class U, class OtherSource>
  friend class SlabAllocatorWithRoom;
  size_t extra_;
};

// A T made by std::allocate_shared, its control block and itself carved out of `slab` in one
// piece.
template <class T, class Source, class... Args>
std::shared_ptr<T> allocate_shared_in(Source& slab, Args&&... args) {
  const CarveFrom<Source> carving(slab);
  return std::allocate_shared<T>(SlabAllocator<T, Source>(), std::forward<Args>(args)...);
}

// The same with `extra` bytes of room after the object (SlabAllocatorWithRoom).
template <class T, class Source, class... Args>
std::shared_ptr<T> allocate_shared_with_room_in(Source& slab, size_t extra, Args&&... args) {
  const CarveFrom<Source> carving(slab);
  return std::allocate_shared<T>(SlabAllocatorWithRoom<T, Source>(extra),
                                 std::forward<Args>(args)...);
}

// The extra room of an object made by std::allocate_shared with a SlabAllocatorWithRoom: right
// after the object, at `align`, which must not exceed the object's own alignment (the carving,
// a multiple of it in size, then ends no earlier than the object's end rounded up to it).
template <class T>
char* room_after(T* object, size_t align) {
  const uintptr_t end = reinterpret_cast<uintptr_t>(object + 1);
  return reinterpret_cast<char*>((end + align - 1) & ~(uintptr_t{align} - 1));
}

}  // namespace supply
