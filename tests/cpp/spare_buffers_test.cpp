// The per-thread spare buffers: what is given back is taken again, emptied and with its
// capacity; the spares are bounded; threads keep their own; proposal stacks reuse them.

#include "planning/spare_buffers.h"

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "planning/plan_proposal.h"

namespace supply {
namespace {

// Each case runs on a thread of its own, so that it starts without spares.
template <class Body>
void on_fresh_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(SpareBuffersTest, AGivenBufferIsTakenAgainEmptiedWithItsCapacity) {
  on_fresh_thread([] {
    EXPECT_EQ(SpareBuffers<std::string>::take().capacity(), 0u);
    std::vector<std::string> buffer{"a", "b", "c"};
    const std::string* storage = buffer.data();
    const size_t capacity = buffer.capacity();
    SpareBuffers<std::string>::give(buffer);
    EXPECT_EQ(buffer.capacity(), 0u);
    std::vector<std::string> again = SpareBuffers<std::string>::take();
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(again.capacity(), capacity);
    EXPECT_EQ(again.data(), storage);
    EXPECT_EQ(SpareBuffers<std::string>::take().capacity(), 0u);
  });
}

TEST(SpareBuffersTest, KeepsABoundedNumberOfBuffersOfABoundedSize) {
  on_fresh_thread([] {
    using Spares = SpareBuffers<int>;
    (void)Spares::take();
    std::vector<int> large;
    large.reserve(Spares::kLargest + 1);
    Spares::give(large);
    EXPECT_EQ(Spares::take().capacity(), 0u);

    for (size_t index = 0; index < Spares::kCount + 3; ++index) {
      std::vector<int> buffer(1);
      Spares::give(buffer);
    }
    size_t kept = 0;
    while (Spares::take().capacity() != 0) ++kept;
    EXPECT_EQ(kept, Spares::kCount);
  });
}

TEST(SpareBuffersTest, ThreadsKeepSparesOfTheirOwn) {
  on_fresh_thread([] {
    (void)SpareBuffers<double>::take();
    std::vector<double> buffer(4);
    SpareBuffers<double>::give(buffer);
    on_fresh_thread([] { EXPECT_EQ(SpareBuffers<double>::take().capacity(), 0u); });
    EXPECT_NE(SpareBuffers<double>::take().capacity(), 0u);
  });
}

TEST(SpareBuffersTest, ARecycledVectorGivesItsBufferBackAtTheEndOfItsScope) {
  on_fresh_thread([] {
    const long* storage = nullptr;
    {
      RecycledVector<long> scratch;
      scratch->assign(8, 1);
      storage = scratch->data();
    }
    RecycledVector<long> next;
    EXPECT_TRUE(next->empty());
    EXPECT_EQ(next->data(), storage);
  });
}

TEST(SpareBuffersTest, ProposalStacksReuseTheBuffersOfEndedStacks) {
  on_fresh_thread([] {
    const Proposal* storage = nullptr;
    {
      ProposalStack first;
      first.push(Proposal{.value = Proposal::SKU{}, .group_id = 1});
      storage = &first[0];
    }
    ProposalStack second;
    second.push(Proposal{.value = Proposal::SKU{}, .group_id = 2});
    EXPECT_EQ(&second[0], storage);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].group_id, 2);

    // A stack moved over another gives the other's buffer back first.
    ProposalStack third;
    third.push(Proposal{.value = Proposal::SKU{}, .group_id = 3});
    const Proposal* replaced = &third[0];
    third = std::move(second);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].group_id, 2);
    EXPECT_EQ(&third[0], storage);
    ProposalStack fourth;
    fourth.push(Proposal{.value = Proposal::SKU{}, .group_id = 4});
    EXPECT_EQ(&fourth[0], replaced);
    EXPECT_EQ(fourth.size(), 1u);
  });
}

TEST(SpareBuffersTest, BuffersMadeWithSparesLookedUpAheadComeFromAndGoBackToThem) {
  on_fresh_thread([] {
    ProposalStack::Spares* const spares = SpareBuffers<Proposal>::of_this_thread();
    SpareBufferStore<long>* const scratch_spares = SpareBuffers<long>::of_this_thread();
    ASSERT_NE(spares, nullptr);
    ASSERT_NE(scratch_spares, nullptr);
    const Proposal* storage = nullptr;
    const long* scratch_storage = nullptr;
    // A thread that this one waits for works with this thread's spares, as an ask moved to a
    // large stack does.
    on_fresh_thread([&] {
      ProposalStack stack(spares);
      stack.push(Proposal{.value = Proposal::SKU{}, .group_id = 1});
      storage = &stack[0];
      RecycledVector<long> scratch(scratch_spares);
      scratch->assign(4, 1);
      scratch_storage = scratch->data();
    });
    EXPECT_EQ(spares->count, 1u);
    EXPECT_EQ(scratch_spares->count, 1u);
    ProposalStack own;
    own.push(Proposal{.value = Proposal::SKU{}, .group_id = 2});
    EXPECT_EQ(&own[0], storage);
    RecycledVector<long> scratch(scratch_spares);
    EXPECT_TRUE(scratch->empty());
    EXPECT_EQ(scratch->data(), scratch_storage);

    // A stack that lets go of them, as a kept attempt does, leaves them alone wherever it ends.
    ProposalStack kept(spares);
    kept.push(Proposal{.value = Proposal::SKU{}, .group_id = 3});
    kept.let_go_of_spares();
    on_fresh_thread([&] { const ProposalStack ended = std::move(kept); });
    EXPECT_EQ(spares->count, 0u);
    // A stack moved keeps the spares it was made with.
    ProposalStack moved_from(spares);
    moved_from.push(Proposal{.value = Proposal::SKU{}, .group_id = 4});
    on_fresh_thread([&] { const ProposalStack ended = std::move(moved_from); });
    EXPECT_EQ(spares->count, 1u);
  });
}

}  // namespace
}  // namespace supply
