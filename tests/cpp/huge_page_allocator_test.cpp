// Arrays through HugePageAllocator: small ones from the heap, large ones on mappings of their
// own aligned to a huge page. Every byte asked for is usable, whatever the size's remainder,
// and what grows keeps its values.

#include "core/huge_page_allocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

constexpr size_t kHuge = huge_pages::kHugePageBytes;

TEST(HugePageAllocatorTest, EveryByteOfEverySizeIsUsableAndLargeOnesAreAligned) {
  // Just under, at and past the threshold, and sizes that end inside a huge page.
  for (const size_t bytes :
       {size_t{64}, kHuge - 1, kHuge, kHuge + 1, 3 * kHuge - 4096, 5 * kHuge + 17}) {
    SCOPED_TRACE(bytes);
    HugePageAllocator<unsigned char> allocator;
    unsigned char* const memory = allocator.allocate(bytes);
    ASSERT_NE(memory, nullptr);
    if (bytes >= kHuge) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % kHuge, 0u);
    }
    // The first byte of every 4 KiB page, then the very last byte.
    for (size_t at = 0; at < bytes; at += 4096) memory[at] = static_cast<unsigned char>(at >> 12);
    for (size_t at = 0; at < bytes; at += 4096) {
      ASSERT_EQ(memory[at], static_cast<unsigned char>(at >> 12)) << at;
    }
    memory[bytes - 1] = 0xA5;
    EXPECT_EQ(memory[bytes - 1], 0xA5);
    allocator.deallocate(memory, bytes);
  }
}

TEST(HugePageAllocatorTest, AVectorGrowsAcrossTheThresholdKeepingItsValues) {
  std::vector<uint64_t, HugePageAllocator<uint64_t>> values;
  const size_t count = 3 * kHuge / sizeof(uint64_t) + 5;
  for (size_t i = 0; i < count; ++i) values.push_back(i * 2654435761u);
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], i * 2654435761u) << i;
  std::vector<uint64_t, HugePageAllocator<uint64_t>> copied = values;
  values.clear();
  values.shrink_to_fit();
  EXPECT_EQ(copied.size(), count);
  EXPECT_EQ(copied.back(), (count - 1) * 2654435761u);
}

}  // namespace
}  // namespace supply
