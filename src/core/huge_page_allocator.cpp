#include "core/huge_page_allocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace supply::huge_pages {
namespace {

size_t whole_huge_pages(size_t bytes) {
  return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

}  // namespace

void* map(size_t bytes) {
  const size_t used = whole_huge_pages(bytes);
  // Mapped a huge page longer than needed, so that an aligned stretch lies inside; the ends
  // around it are given back at once.
  const size_t mapped = used + kHugePageBytes;
  void* const memory =
      mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(uintptr_t{kHugePageBytes} - 1);
  if (aligned > start) munmap(memory, aligned - start);
  const uintptr_t end = start + mapped;
  if (end > aligned + used) munmap(reinterpret_cast<void*>(aligned + used), end - (aligned + used));
#ifdef MADV_HUGEPAGE
  // Only advice: without transparent huge pages the mapping works as any other.
  (void)madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void unmap(void* memory, size_t bytes) {
  munmap(memory, whole_huge_pages(bytes));
}

}  // namespace supply::huge_pages
