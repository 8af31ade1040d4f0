#pragma once
// Scratch memory for short-lived lists of plain records, taken in nested scopes: a scope gives
// back everything taken inside it when it ends, and the arena keeps the memory for the next
// scope. Work repeated many times with nested steps (planning demand after demand, each ask
// inside another) thus lists its records without a heap allocation once the arena has grown
// to what the deepest step needs.
//
// An arena is used by one thread at a time; scopes end in the reverse order of their start.

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace supply {

class ScratchArena {
 private:
  // Where the next record goes: the block in use (none while there are no blocks) and the bytes
  // used in it. The blocks after it are free.
  struct Mark {
    size_t block = 0;
    size_t used = 0;
  };

 public:
  // The size of a block; a larger request gets a block of its own size.
  static constexpr size_t kBlockBytes = size_t{16} << 10;

  ScratchArena() = default;
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;

  // Gives back, when it ends, what was taken from the arena since it started.
  class Scope {
   public:
    explicit Scope(ScratchArena& arena) : arena_(arena), mark_(arena.mark_) {}
    ~Scope() { arena_.mark_ = mark_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ScratchArena& arena_;
    Mark mark_;
  };

  // Room for `count` records, default-initialized (indeterminate for plain records), until
  // the innermost scope open now ends.
  template <class T>
  std::span<T> take(size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "scratch holds plain records: nothing runs when their scope ends");
    static_assert(alignof(T) <= kAlignment);
    if (count == 0) return {};
    T* const records = static_cast<T*>(room(count * sizeof(T), alignof(T)));
    std::uninitialized_default_construct_n(records, count);
    return {records, count};
  }

  // Blocks held, in use or not.
  size_t block_count() const { return blocks_.size(); }

  // The arena of the calling thread, for work that has none handed to it.
  static ScratchArena& of_this_thread();

 private:
  static constexpr size_t kAlignment = alignof(std::max_align_t);

  struct Block {
    struct Free {
      void operator()(std::byte* memory) const {
        ::operator delete(memory, std::align_val_t{kAlignment});
      }
    };
    std::unique_ptr<std::byte[], Free> memory;
    size_t size = 0;
  };

  void* room(size_t bytes, size_t alignment) {
    if (mark_.block < blocks_.size()) {
      const size_t start = (mark_.used + alignment - 1) & ~(alignment - 1);
      if (start + bytes <= blocks_[mark_.block].size) {
        mark_.used = start + bytes;
        return blocks_[mark_.block].memory.get() + start;
      }
    }
    return room_in_next_block(bytes);
  }
  void* room_in_next_block(size_t bytes);

  std::vector<Block> blocks_;
  Mark mark_{.block = 0, .used = 0};
};

}  // namespace supply
