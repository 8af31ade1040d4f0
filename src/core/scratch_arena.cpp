/*
 * Finds the arena more memory when the block in use is too full, trying free blocks before the
 * heap, and gives each thread its own arena.
 */
#include "core/scratch_arena.h"

#include <algorithm>
#include <utility>

namespace supply {

void* ScratchArena::room_in_next_block(size_t bytes) {
  const size_t next = blocks_.empty() ? 0 : mark_.block + 1;
  // A free block with room is reused; otherwise a new one goes in its place.
  auto fits = std::find_if(blocks_.begin() + static_cast<std::ptrdiff_t>(next), blocks_.end(),
                           [bytes](const Block& block) { return block.size >= bytes; });
  if (fits == blocks_.end()) {
    const size_t size = std::max(bytes, kBlockBytes);
    void* const memory = ::operator new(size, std::align_val_t{kAlignment});
    Block made{.memory = {static_cast<std::byte*>(memory), Block::Free{}}, .size = size};
    // Only places from next on change, so marks saved by open scopes stay right; records don't
    // move, only their owning pointers.
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(next), std::move(made));
  } else if (fits != blocks_.begin() + static_cast<std::ptrdiff_t>(next)) {
    std::swap(*fits, blocks_[next]);
  }
  // The request starts at offset 0, which kAlignment already aligns.
  mark_ = Mark{.block = next, .used = bytes};
  return blocks_[next].memory.get();
}

ScratchArena& ScratchArena::of_this_thread() {
  thread_local ScratchArena arena;
  return arena;
}

}  // namespace supply
