// Objects carved out of a Slab's blocks through allocate_shared_in: they keep
// their values through the Slab's end, die in any order and on any thread, and every block goes
// back once its last object is gone (the sanitizer passes report a block kept or freed twice,
// and a carving used after its object died).

#include "core/slab.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace supply {
namespace {

std::atomic<int> alive{0};

// An object with memory of its own, so that a destructor not run shows as a leak.
template <size_t Padding>
struct Counted {
  explicit Counted(int v) : value(v), text(std::string(40, 'x') + std::to_string(v)) { ++alive; }
  ~Counted() { --alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  int value;
  std::string text;
  char padding[Padding] = {};
};

template <class T>
std::shared_ptr<T> carve(Slab& slab, int value) {
  return allocate_shared_in<T>(slab, value);
}

TEST(SlabTest, ObjectsOutliveTheSlabAndDieInAnyOrder) {
  for (const Slab::Blocks blocks : {Slab::Blocks::Alike, Slab::Blocks::Growing}) {
    SCOPED_TRACE(blocks == Slab::Blocks::Alike ? "blocks alike" : "growing blocks");
    std::vector<std::shared_ptr<Counted<8>>> small;
    std::vector<std::shared_ptr<Counted<200>>> middling;
    std::vector<std::shared_ptr<Counted<Slab::kLargestCarving>>> large;  // each on its own
    {
      Slab slab(blocks);
      // Enough objects of each size to fill several blocks, interleaved (growing blocks reach
      // their largest size).
      for (int index = 0; index < 3000; ++index) {
        small.push_back(carve<Counted<8>>(slab, index));
        middling.push_back(carve<Counted<200>>(slab, -index));
        if (index % 100 == 0) large.push_back(carve<Counted<Slab::kLargestCarving>>(slab, index));
      }
    }
    EXPECT_EQ(alive.load(), 3000 + 3000 + 30);
    for (int index = 0; index < 3000; ++index) {
      ASSERT_EQ(small[index]->value, index);
      ASSERT_EQ(small[index]->text, std::string(40, 'x') + std::to_string(index));
      ASSERT_EQ(middling[index]->value, -index);
    }
    // Every third object first, then the large ones, then the rest from the back.
    for (size_t index = 0; index < small.size(); index += 3) {
      small[index].reset();
      middling[index].reset();
    }
    large.clear();
    while (!small.empty()) {
      small.pop_back();
      middling.pop_back();
    }
    EXPECT_EQ(alive.load(), 0);
  }
}

TEST(SlabTest, AWeakHandleKeepsItsCarvingUntilItGoes) {
  std::weak_ptr<Counted<8>> weak;
  std::shared_ptr<Counted<8>> other;
  {
    Slab slab;
    const std::shared_ptr<Counted<8>> strong = carve<Counted<8>>(slab, 7);
    other = carve<Counted<8>>(slab, 8);
    weak = strong;
  }
  // The object is gone; its control block is not, nor the block it shares with `other`.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(weak.lock(), nullptr);
  EXPECT_EQ(other->value, 8);
  other.reset();
  EXPECT_FALSE(weak.lock());
  weak.reset();
  EXPECT_EQ(alive.load(), 0);
}

TEST(SlabTest, CarvingsAreAlignedForTheirType) {
  struct alignas(16) Wide {
    explicit Wide(int v) : value(v) {}
    int value;
  };
  Slab slab;
  std::vector<std::shared_ptr<Wide>> wide;
  std::vector<std::shared_ptr<char>> bytes;
  for (int index = 0; index < 500; ++index) {
    wide.push_back(allocate_shared_in<Wide>(slab, index));
    bytes.push_back(allocate_shared_in<char>(slab, 'a'));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.back().get()) % 16, 0u) << index;
  }
  for (int index = 0; index < 500; ++index) EXPECT_EQ(wide[index]->value, index);
}

// The control block of a carved object keeps no copy of the allocator, only its counts, so
// neighbours in a slab lie an object, a control block and a carving's record apart; an object
// made while another is being made (here in its constructor) is carved out of the slab it names,
// and the outer object's neighbours stay side by side.
TEST(SlabTest, CarvedObjectsCostTheirControlBlockAndNoMore) {
  struct Inner {
    explicit Inner(int v) : value(v) {}
    int64_t value;
  };
  struct Outer {
    Outer(Slab& other, int v) : inner(allocate_shared_in<Inner>(other, v)) {}
    std::shared_ptr<Inner> inner;
  };
  static_assert(std::is_empty_v<SlabAllocator<Outer>>);
  // A control block's counts, and the carving's record of its block.
  constexpr ptrdiff_t kOverhead = 3 * sizeof(void*);
  Slab outer_slab;
  Slab inner_slab;
  std::vector<std::shared_ptr<Outer>> made;
  for (int index = 0; index < 100; ++index) {
    made.push_back(allocate_shared_in<Outer>(outer_slab, inner_slab, index));
  }
  int outer_neighbours = 0;
  int inner_neighbours = 0;
  for (size_t index = 1; index < made.size(); ++index) {
    const auto* const before = reinterpret_cast<const char*>(made[index - 1].get());
    const auto* const after = reinterpret_cast<const char*>(made[index].get());
    outer_neighbours += after - before == ptrdiff_t{sizeof(Outer)} + kOverhead ? 1 : 0;
    const auto* const inner_before = reinterpret_cast<const char*>(made[index - 1]->inner.get());
    const auto* const inner_after = reinterpret_cast<const char*>(made[index]->inner.get());
    inner_neighbours += inner_after - inner_before == ptrdiff_t{sizeof(Inner)} + kOverhead ? 1 : 0;
    EXPECT_EQ(made[index]->inner->value, static_cast<int64_t>(index));
  }
  // All in one block each: 100 small carvings fit.
  EXPECT_EQ(outer_neighbours, 99);
  EXPECT_EQ(inner_neighbours, 99);
}

// Objects made on one thread and dropped on several: the blocks' counts are shared.
TEST(SlabTest, ObjectsDieOnOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<std::shared_ptr<Counted<24>>>> shares(kThreads);
  {
    Slab slab;
    for (int index = 0; index < kThreads * kEach; ++index) {
      // Neighbours in a block go to different threads.
      shares[index % kThreads].push_back(carve<Counted<24>>(slab, index));
    }
  }
  std::vector<std::thread> threads;
  for (auto& share : shares) {
    threads.emplace_back([&share] {
      while (!share.empty()) share.pop_back();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(alive.load(), 0);
}

// A SharedSlab carved from by several threads at once: no two carvings overlap (every object
// keeps its own value), and the objects outlive the slab.
TEST(SlabTest, ASharedSlabCarvesForSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kEach = 3000;
  std::vector<std::vector<std::shared_ptr<Counted<40>>>> made(kThreads);
  {
    SharedSlab slab;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back([&slab, &mine = made[thread], thread] {
        for (int index = 0; index < kEach; ++index) {
          mine.push_back(allocate_shared_in<Counted<40>>(slab, thread * kEach + index));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(alive.load(), kThreads * kEach);
  for (int thread = 0; thread < kThreads; ++thread) {
    for (int index = 0; index < kEach; ++index) {
      const int value = thread * kEach + index;
      ASSERT_EQ(made[thread][index]->value, value);
      ASSERT_EQ(made[thread][index]->text, std::string(40, 'x') + std::to_string(value));
    }
  }
  made.clear();
  EXPECT_EQ(alive.load(), 0);
}

template <class T>
std::shared_ptr<T> carve_shared(SharedSlab& slab, int value) {
  return allocate_shared_in<T>(slab, value);
}

// Objects dropped and made again, as a network's plans are day after day: the memory given back
// is taken again, so a few lasting objects do not keep a block each of dropped ones.
TEST(SlabTest, ASharedSlabReusesWhatWasGivenBack) {
  SharedSlab slab;
  std::vector<std::shared_ptr<Counted<40>>> lasting;
  std::vector<std::shared_ptr<Counted<40>>> dropped;
  for (int index = 0; index < 1000; ++index) {
    (index % 10 == 0 ? lasting : dropped).push_back(carve_shared<Counted<40>>(slab, index));
  }
  std::vector<const void*> places;
  for (const auto& object : dropped) places.push_back(object.get());
  dropped.clear();
  // Made again: every new object takes the place of a dropped one, another size takes none.
  std::vector<std::shared_ptr<Counted<40>>> again;
  for (int index = 0; index < 900; ++index) {
    again.push_back(carve_shared<Counted<40>>(slab, -index));
  }
  const auto other = carve_shared<Counted<8>>(slab, 1);
  std::sort(places.begin(), places.end());
  for (const auto& object : again) {
    ASSERT_TRUE(std::binary_search(places.begin(), places.end(), object.get()));
  }
  EXPECT_FALSE(std::binary_search(places.begin(), places.end(), other.get()));
  for (int index = 0; index < 900; ++index) ASSERT_EQ(again[index]->value, -index);
  for (const auto& object : lasting) ASSERT_EQ(object->value % 10, 0);
  EXPECT_EQ(alive.load(), 100 + 900 + 1);
}

// Carvings given back are taken again by size, exactly: sizes a step apart, sizes off the
// pointer-size steps and the largest carving each get their own back, a size never given back
// gets fresh memory, and after the kept carvings went back to their blocks none is handed out.
TEST(SlabTest, ASharedSlabTakesAGivenBackCarvingOnlyForItsOwnSize) {
  const std::vector<size_t> sizes = {8, 16, 20, 24, 13, Slab::kLargestCarving};
  SharedSlab slab;
  std::vector<void*> given_back;
  std::vector<void*> held;
  for (const size_t size : sizes) {
    given_back.push_back(slab.allocate(size, alignof(void*)));
    held.push_back(slab.allocate(size, alignof(void*)));
  }
  // 16 is never given back: the others are, largest first.
  for (size_t index = sizes.size(); index-- > 0;) {
    if (sizes[index] != 16) Slab::deallocate(given_back[index], sizes[index]);
  }
  std::vector<void*> again;
  for (const size_t size : sizes) again.push_back(slab.allocate(size, alignof(void*)));
  for (size_t index = 0; index < sizes.size(); ++index) {
    SCOPED_TRACE(sizes[index]);
    if (sizes[index] == 16) {
      EXPECT_TRUE(std::find(given_back.begin(), given_back.end(), again[index]) ==
                  given_back.end());
    } else {
      EXPECT_EQ(again[index], given_back[index]);
    }
  }
  for (size_t index = 0; index < sizes.size(); ++index) {
    Slab::deallocate(again[index], sizes[index]);
  }
  slab.give_back_kept();
  for (size_t index = 0; index < sizes.size(); ++index) {
    SCOPED_TRACE(sizes[index]);
    void* const fresh = slab.allocate(sizes[index], alignof(void*));
    EXPECT_TRUE(std::find(again.begin(), again.end(), fresh) == again.end());
    Slab::deallocate(fresh, sizes[index]);
    Slab::deallocate(held[index], sizes[index]);
  }
  Slab::deallocate(given_back[1], 16);
}

// Kept memory goes back to the blocks when asked and when the slab ends; objects given back
// after the slab's end go straight to theirs (the leak check reports a block never freed).
TEST(SlabTest, ASharedSlabGivesKeptMemoryBack) {
  std::vector<std::shared_ptr<Counted<200>>> outliving;
  {
    SharedSlab slab;
    std::vector<std::shared_ptr<Counted<200>>> objects;
    for (int index = 0; index < 600; ++index) {
      objects.push_back(carve_shared<Counted<200>>(slab, index));
    }
    for (size_t index = 0; index < 300; ++index) outliving.push_back(objects[2 * index]);
    objects.clear();  // every other one kept for reuse
    slab.give_back_kept();
    for (int index = 0; index < 100; ++index) {
      objects.push_back(carve_shared<Counted<200>>(slab, index));
    }
    // Dropped before the slab ends (declared after it): kept, then given back by its end.
  }
  for (size_t index = 0; index < outliving.size(); ++index) {
    ASSERT_EQ(outliving[index]->value, static_cast<int>(2 * index));
  }
  outliving.clear();
  EXPECT_EQ(alive.load(), 0);
}

// An object carved with room after it, as a plan with its records: the room lies inside the
// carving (the sanitizer passes report a write past it), the carving goes back whole, and a
// SharedSlab takes it again for an object with as much room.
TEST(SlabTest, RoomCarvedAfterAnObjectBelongsToItsCarving) {
  using Object = Counted<8>;
  SharedSlab slab;
  for (const size_t extra :
       {size_t{0}, size_t{8}, size_t{96}, size_t{200}, Slab::kLargestCarving}) {
    const auto make = [&](int value) {
      return allocate_shared_with_room_in<Object>(slab, extra,
                                          value);
    };
    auto object = make(7);
    char* const room = room_after(object.get(), alignof(Object));
    EXPECT_GE(room, reinterpret_cast<char*>(object.get() + 1)) << extra;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % alignof(Object), 0u) << extra;
    std::memset(room, 0xab, extra);
    EXPECT_EQ(object->value, 7) << extra;
    const void* const place = object.get();
    object.reset();
    const auto again = make(8);
    // Carvings too large for a block come from the heap, which need not give the same place.
    if (extra < Slab::kLargestCarving) {
      EXPECT_EQ(again.get(), place) << extra;
    }
    EXPECT_EQ(again->value, 8);
  }
  EXPECT_EQ(alive.load(), 0);
}

// A growing slab's largest blocks, once their objects are gone, are kept and taken again by the
// next growing slab from its first carving on: its carvings then run on in one block of the
// largest size instead of the small blocks a slab starts with. The objects carved out of a kept
// block keep their values (the sanitizer passes report a carving left poisoned).
TEST(SlabTest, AGrowingSlabTakesTheLargestBlocksKeptBefore) {
  using Object = Counted<1000>;
  {
    Slab first(Slab::Blocks::Growing);
    std::vector<std::shared_ptr<Object>> objects;
    // Enough to grow through the small blocks to several of the largest.
    for (int value = 0; objects.size() * sizeof(Object) < 4 * Slab::kLargestBlockBytes; ++value) {
      objects.push_back(carve<Object>(first, value));
    }
  }
  EXPECT_EQ(alive.load(), 0);
  Slab second(Slab::Blocks::Growing);
  std::vector<std::shared_ptr<Object>> objects;
  // Past the end of the block a slab starts with.
  for (int value = 0; objects.size() * sizeof(Object) < 2 * Slab::kBlockBytes; ++value) {
    objects.push_back(carve<Object>(second, value));
  }
  const auto place = [&](size_t index) {
    return reinterpret_cast<uintptr_t>(objects[index].get());
  };
  const uintptr_t stride = place(1) - place(0);
  EXPECT_GT(stride, sizeof(Object));
  for (size_t index = 1; index < objects.size(); ++index) {
    EXPECT_EQ(place(index) - place(index - 1), stride) << index;
    EXPECT_EQ(objects[index]->value, static_cast<int>(index));
    EXPECT_EQ(objects[index]->text, std::string(40, 'x') + std::to_string(index));
  }
  objects.clear();
  EXPECT_EQ(alive.load(), 0);
}

}  // namespace
}  // namespace supply
