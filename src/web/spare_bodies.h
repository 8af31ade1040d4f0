#pragma once
// Buffers of answers already sent, kept by one worker for the bodies of its next answers. A
// large listing is then written into memory that is mapped and warm, instead of a new buffer
// that the allocator maps, the kernel faults in page by page as it is filled, and the allocator
// unmaps again after the write.
//
// Bounded in bytes rather than by connections: a worker keeps at most kMaxBytes in all, and
// only buffers of at least kMinKept (smaller ones are cheap to make). Touched on the worker's
// own thread only.

#include <cstddef>
#include <string>
#include <vector>

namespace supply::web {

class SpareBodies {
 public:
  static constexpr size_t kMinKept = 16 * 1024;
  static constexpr size_t kMaxBytes = 4 * 1024 * 1024;

  // An empty buffer: the last one given back, with its room, or a new one.
  std::string take();
  // Keeps the body's room for a later answer unless it is small or would pass the bound;
  // otherwise the body is freed.
  void give_back(std::string body);

  size_t kept_count() const { return kept_.size(); }
  size_t kept_bytes() const { return bytes_; }

 private:
  std::vector<std::string> kept_;
  size_t bytes_ = 0;  // the capacities of the kept buffers
};

}  // namespace supply::web
