#pragma once
// Texts stored once, back to back in large blocks that never move: a view of a stored text
// stays valid for the life of the arena (also when the arena is moved), and reading many of
// them in the order they were stored walks memory in one direction. A written text never
// changes, so arenas may share blocks: each writes only into blocks it made itself.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace supply {

class NameArena {
 public:
  NameArena() = default;
  NameArena(NameArena&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        next_(std::exchange(other.next_, nullptr)),
        free_(std::exchange(other.free_, 0)),
        last_block_(std::exchange(other.last_block_, 0)) {}
  NameArena& operator=(NameArena&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    next_ = std::exchange(other.next_, nullptr);
    free_ = std::exchange(other.free_, 0);
    last_block_ = std::exchange(other.last_block_, 0);
    return *this;
  }
  NameArena(const NameArena&) = delete;
  NameArena& operator=(const NameArena&) = delete;

  // An arena that holds this one's texts as well (their views stay valid while either arena
  // lives) and stores texts of its own in new blocks. Readers of this arena may share it.
  NameArena share() const {
    NameArena shared;
    shared.blocks_ = blocks_;
    shared.last_block_ = last_block_;
    return shared;
  }

  // A view of the stored copy of `text`.
  std::string_view store(std::string_view text) {
    if (text.size() > free_) {
      // Blocks grow up to a bound, so a small table stays small; a longer text gets a block
      // of its size. The rest of the previous block is left unused.
      last_block_ = std::min(kLargestBlock, std::max(kFirstBlock, 2 * last_block_));
      const size_t size = std::max(last_block_, text.size());
      blocks_.push_back(std::make_shared_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      free_ = size;
    }
    char* const stored = next_;
    if (!text.empty()) std::memcpy(stored, text.data(), text.size());
    next_ += text.size();
    free_ -= text.size();
    return {stored, text.size()};
  }

  // Takes back `text`, the view the last store() answered: its room is stored over next.
  void unstore(std::string_view text) {
    next_ -= text.size();
    free_ += text.size();
  }

  // Forgets every text: views of them dangle from here on.
  void clear() {
    blocks_.clear();
    next_ = nullptr;
    free_ = 0;
    last_block_ = 0;
  }

 private:
  static constexpr size_t kFirstBlock = 256;
  static constexpr size_t kLargestBlock = 16 * 1024;
  std::vector<std::shared_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t free_ = 0;
  size_t last_block_ = 0;
};

}  // namespace supply
