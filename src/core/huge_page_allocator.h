#pragma once
// An allocator for arrays of millions of entries read at random (name indexes, hash sets): once
// such an array outgrows what the TLB maps, most of its reads also walk the page tables. An
// allocation of a huge page or more is mapped on its own, aligned to a huge page and offered to
// the kernel for transparent huge pages (where the kernel takes them when asked), so that one
// TLB entry covers 2 MiB of it instead of 4 KiB; smaller ones come from the heap as usual. A
// mapping goes back to the kernel when it is deallocated.

#include <cstddef>
#include <new>

namespace supply {

namespace huge_pages {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// `bytes` (at least kHugePageBytes) on a mapping of its own, aligned to a huge page; throws
// std::bad_alloc when the mapping fails.
void* map(size_t bytes);
// Gives back what map(bytes) returned.
void unmap(void* memory, size_t bytes);

}  // namespace huge_pages

template <class T>
class HugePageAllocator {
 public:
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT: rebinding

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < huge_pages::kHugePageBytes) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(huge_pages::map(bytes));
  }
  void deallocate(T* memory, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < huge_pages::kHugePageBytes) {
      ::operator delete(memory, bytes);
    } else {
      huge_pages::unmap(memory, bytes);
    }
  }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

}  // namespace supply
