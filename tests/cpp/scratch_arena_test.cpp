// The scratch arena: what a scope takes comes back when it ends and is handed out again without
// new blocks; nested scopes leave the records of the outer ones alone; records are aligned for
// their type; a request larger than a block gets a block of its own, kept for the next time.

#include "core/scratch_arena.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <thread>

#include <gtest/gtest.h>

namespace supply {
namespace {

// Aligned to 16 bytes, stricter than the 8 that double commonly has, so padding that suits only
// the built-in types would not be enough for it.
struct alignas(16) Wide {
  double values[2];
};

// Takes the address as an integer and checks that it is a multiple of the type's alignment: for
// Wide, an address ending in hex 8 leaves 8 and fails.
template <class T>
bool aligned(const T* record) {
  return reinterpret_cast<std::uintptr_t>(record) % alignof(T) == 0;
}

TEST(ScratchArenaTest, WhatAScopeTookIsHandedOutAgainAfterIt) {
  ScratchArena arena;
  int* first = nullptr;
  {
    const ScratchArena::Scope scope(arena);
    const std::span<int> taken = arena.take<int>(100);
    ASSERT_EQ(taken.size(), 100u);
    first = taken.data();
  }
  // Read after the scope has ended, so a count of 1 means the block outlives the scope that caused
  // it to be made.
  const size_t blocks = arena.block_count();
  EXPECT_EQ(blocks, 1u);
  for (int round = 0; round < 3; ++round) {
    const ScratchArena::Scope scope(arena);
    EXPECT_EQ(arena.take<int>(100).data(), first);
  }
  EXPECT_EQ(arena.block_count(), blocks);
}

TEST(ScratchArenaTest, NestedScopesLeaveTheOuterRecordsAlone) {
  ScratchArena arena;
  const ScratchArena::Scope outer(arena);
  const std::span<int> kept = arena.take<int>(64);
  std::iota(kept.begin(), kept.end(), 0);
  int* inner_start = nullptr;
  for (int round = 0; round < 2; ++round) {
    const ScratchArena::Scope inner(arena);
    const std::span<int> scratch = arena.take<int>(64);
    // Past the outer records, not over them.
    EXPECT_TRUE(scratch.data() >= kept.data() + kept.size() || scratch.data() + 64 <= kept.data());
    // The first round notes where the inner scope started and the second must land on the same
    // address, so ending an inner scope rewinds to where it began while the outer one stays open.
    if (inner_start == nullptr) inner_start = scratch.data();
    EXPECT_EQ(scratch.data(), inner_start);
    // The -1 differs from each value iota wrote, so a write that reached the outer records would
    // show in the check after the loop.
    std::fill(scratch.begin(), scratch.end(), -1);
  }
  for (size_t index = 0; index < kept.size(); ++index) {
    EXPECT_EQ(kept[index], static_cast<int>(index));
  }
}

TEST(ScratchArenaTest, RecordsAreAlignedForTheirType) {
  ScratchArena arena;
  const ScratchArena::Scope scope(arena);
  // Each odd-sized take leaves the next one off its alignment unless the arena pads.
  for (int round = 0; round < 4; ++round) {
    EXPECT_TRUE(aligned(arena.take<char>(3).data()));
    EXPECT_TRUE(aligned(arena.take<double>(1).data()));
    EXPECT_TRUE(aligned(arena.take<char>(1).data()));
    EXPECT_TRUE(aligned(arena.take<Wide>(1).data()));
    EXPECT_TRUE(aligned(arena.take<uint16_t>(3).data()));
    EXPECT_TRUE(aligned(arena.take<int64_t>(2).data()));
  }
}

TEST(ScratchArenaTest, RecordsSpillIntoFurtherBlocksWithoutOverlapping) {
  ScratchArena arena;
  // A third of a block, rounded down, so three takes fit in one block and the fourth needs
  // another. If a block had 65536 bytes, this would be 2730 values; three takes use 65520 bytes
  // and leave 16. Five takes therefore need two blocks.
  const size_t per_take = ScratchArena::kBlockBytes / sizeof(int64_t) / 3;
  {
    const ScratchArena::Scope scope(arena);
    std::span<int64_t> taken[5];
    for (size_t index = 0; index < 5; ++index) {
      taken[index] = arena.take<int64_t>(per_take);
      // Each span holds its own index, and checking starts only after the last fill, so a later
      // take that overlapped an earlier one would be caught.
      std::fill(taken[index].begin(), taken[index].end(), static_cast<int64_t>(index));
    }
    EXPECT_EQ(arena.block_count(), 2u);
    for (size_t index = 0; index < 5; ++index) {
      EXPECT_TRUE(std::all_of(taken[index].begin(), taken[index].end(),
                              [&](int64_t value) { return value == static_cast<int64_t>(index); }))
          << "take " << index;
    }
  }
  // The blocks are kept and used again.
  for (int round = 0; round < 2; ++round) {
    const ScratchArena::Scope scope(arena);
    for (size_t index = 0; index < 5; ++index) (void)arena.take<int64_t>(per_take);
    EXPECT_EQ(arena.block_count(), 2u);
  }
}

TEST(ScratchArenaTest, ALargeRequestGetsABlockOfItsOwnThatIsKept) {
  ScratchArena arena;
  // Counted in chars, which are one byte each, so this request is three times what an ordinary
  // block holds.
  const size_t large = 3 * ScratchArena::kBlockBytes;
  char* first = nullptr;
  {
    const ScratchArena::Scope scope(arena);
    (void)arena.take<char>(10);
    const std::span<char> taken = arena.take<char>(large);
    ASSERT_EQ(taken.size(), large);
    std::fill(taken.begin(), taken.end(), 'x');
    first = taken.data();
  }
  const size_t blocks = arena.block_count();
  // One block serves the 10 chars and the other the large request.
  EXPECT_EQ(blocks, 2u);
  {
    const ScratchArena::Scope scope(arena);
    (void)arena.take<char>(10);
    // The same takes in the same order as before, so the large one must find its kept block behind
    // the ordinary one.
    EXPECT_EQ(arena.take<char>(large).data(), first);
  }
  EXPECT_EQ(arena.block_count(), blocks);
}

TEST(ScratchArenaTest, NothingTakenIsAnEmptySpan) {
  ScratchArena arena;
  const ScratchArena::Scope scope(arena);
  EXPECT_TRUE(arena.take<int>(0).empty());
  // On a fresh arena, an empty request must not cause a block to be made.
  EXPECT_EQ(arena.block_count(), 0u);
}

TEST(ScratchArenaTest, EachThreadHasAnArenaOfItsOwn) {
  ScratchArena* here = &ScratchArena::of_this_thread();
  ScratchArena* there = nullptr;
  // The join comes before the comparison, so the other thread's write to the pointer is complete.
  // Only the address is used afterwards, never the arena behind it.
  std::thread([&] { there = &ScratchArena::of_this_thread(); }).join();
  EXPECT_EQ(&ScratchArena::of_this_thread(), here);
  EXPECT_NE(there, here);
}

}  // namespace
}  // namespace supply
