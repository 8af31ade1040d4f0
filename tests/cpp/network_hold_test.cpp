#include "core/network_hold.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "core/locked.h"
#include "core/network_lock.h"

namespace supply {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that is free to go to get there on a loaded machine.
constexpr auto kPatience = 10s;
// Long enough for a thread that should be kept waiting to get past, were it not kept.
constexpr auto kGrace = 100ms;

// Whether the lock is free to be taken exclusively right now, looked at from another thread
// (the test's own thread holds nothing the look could be confused by).
bool free_for_writer(NetworkLock* lock) {
  return std::async(std::launch::async,
                    [&] {
                      WriterPreferringMutex& mutex = lock->root()->mutex();
                      if (!mutex.try_lock()) return false;
                      mutex.unlock();
                      return true;
                    })
      .get();
}

TEST(NetworkHoldTest, ExclusiveHoldersNeverOverlapAndSharedHoldersDo) {
  const NetworkLockRef lock = NetworkLock::make();
  int inside = 0;
  bool overlapped = false;
  uint64_t counter = 0;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        const NetworkHold hold(HoldMode::Exclusive, lock.get());
        if (++inside != 1) overlapped = true;
        ++counter;
        --inside;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(counter, 4u * 5000u);
  EXPECT_FALSE(overlapped);

  // Each reader waits inside its hold for the other: only holds that overlap let both finish.
  std::promise<void> first_in, second_in;
  std::thread first([&] {
    const NetworkHold hold(HoldMode::Shared, lock.get());
    first_in.set_value();
    EXPECT_EQ(second_in.get_future().wait_for(kPatience), std::future_status::ready);
  });
  std::thread second([&] {
    const NetworkHold hold(HoldMode::Shared, lock.get());
    second_in.set_value();
    EXPECT_EQ(first_in.get_future().wait_for(kPatience), std::future_status::ready);
  });
  first.join();
  second.join();
}

// Each thread asks for both networks, in its own order, many times: taken one by one in the
// order asked, the two would soon each hold one and wait for the other.
TEST(NetworkHoldTest, HoldsAskingInOppositeOrdersDoNotWaitCrosswise) {
  const NetworkLockRef a = NetworkLock::make();
  const NetworkLockRef b = NetworkLock::make();
  uint64_t counter = 0;
  std::thread forward([&] {
    for (int i = 0; i < 20000; ++i) {
      const NetworkHold hold(HoldMode::Exclusive, {a.get(), b.get()});
      ++counter;
    }
  });
  std::thread backward([&] {
    for (int i = 0; i < 20000; ++i) {
      const NetworkHold hold({{b.get(), HoldMode::Exclusive}, {a.get(), HoldMode::Exclusive}});
      ++counter;
    }
  });
  forward.join();
  backward.join();
  EXPECT_EQ(counter, 40000u);
}

TEST(NetworkHoldTest, ANestedHoldOfAHeldNetworkTakesNothing) {
  const NetworkLockRef lock = NetworkLock::make();
  std::thread([&] {
    const NetworkHold outer(HoldMode::Exclusive, lock.get());
    {
      // Taking the lock again would wait for this very thread.
      const NetworkHold reading(HoldMode::Shared, lock.get());
      const NetworkHold writing(HoldMode::Exclusive, lock.get());
      EXPECT_TRUE(NetworkHold::held_by_this_thread(lock.get()));
    }
    EXPECT_TRUE(NetworkHold::held_by_this_thread(lock.get()));
    EXPECT_FALSE(free_for_writer(lock.get()));
  }).join();
  EXPECT_TRUE(free_for_writer(lock.get()));
}

TEST(NetworkHoldTest, JoinedNetworksAreGuardedByOneLock) {
  const NetworkLockRef a = NetworkLock::make();
  const NetworkLockRef b = NetworkLock::make();
  std::thread([&] {
    const NetworkHold join(HoldMode::Exclusive, {a.get(), b.get()}, Join::Yes);
  }).join();
  ASSERT_EQ(a->root(), b->root());

  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    const NetworkHold hold(HoldMode::Exclusive, a.get());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  std::atomic<bool> reader_in{false};
  std::thread reader([&] {
    const NetworkHold hold(HoldMode::Shared, b.get());
    reader_in = true;
  });
  std::this_thread::sleep_for(kGrace);
  EXPECT_FALSE(reader_in);
  release.set_value();
  holder.join();
  reader.join();
  EXPECT_TRUE(reader_in);
}

// A thread that waited for a lock which got joined into another meanwhile must end up holding
// the other: the one it waited for no longer guards anything.
TEST(NetworkHoldTest, AWaiterForAJoinedLockHoldsTheLockItWasJoinedInto) {
  const NetworkLockRef a = NetworkLock::make();
  const NetworkLockRef b = NetworkLock::make();
  NetworkLock* const survivor = std::min(a.get(), b.get());
  NetworkLock* const joined = std::max(a.get(), b.get());
  std::promise<void> taken;
  std::promise<void> go_on;
  std::thread joiner([&] {
    const NetworkHold hold(HoldMode::Exclusive, {a.get(), b.get()}, Join::Yes);
    taken.set_value();
    go_on.get_future().wait();
  });
  taken.get_future().wait();
  std::promise<void> waiter_in;
  std::promise<void> waiter_out;
  std::thread waiter([&] {
    const NetworkHold hold(HoldMode::Shared, joined);
    EXPECT_TRUE(NetworkHold::held_by_this_thread(joined));
    waiter_in.set_value();
    waiter_out.get_future().wait();
  });
  std::this_thread::sleep_for(kGrace);
  go_on.set_value();
  joiner.join();
  ASSERT_EQ(waiter_in.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(free_for_writer(survivor));
  waiter_out.set_value();
  waiter.join();
  EXPECT_TRUE(free_for_writer(survivor));
}

TEST(NetworkHoldTest, NewObjectsBelongToTheNetworkLastTakenForWriting) {
  const NetworkLockRef a = NetworkLock::make();
  const NetworkLockRef b = NetworkLock::make();
  struct Case {
    std::vector<HoldRequest> held;
    NetworkLock* home;
  };
  const std::vector<Case> cases = {
      {{}, nullptr},
      {{{a.get(), HoldMode::Shared}}, nullptr},
      {{{a.get(), HoldMode::Exclusive}}, a.get()},
      {{{a.get(), HoldMode::Shared}, {b.get(), HoldMode::Exclusive}}, b.get()},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::thread([&] {
      const NetworkHold hold(cases[i].held);
      EXPECT_EQ(NetworkHold::home_for_new_objects(), cases[i].home) << "case " << i;
      const Shared<int> made = make_shared_locked<int>(7);
      EXPECT_EQ(made->home(), cases[i].home) << "case " << i;
    }).join();
  }
}

// A maker that names the home of what it makes overrides what the thread holds, and the object
// keeps that home alive like any other (the sanitizer builds report a lock freed too early).
TEST(NetworkHoldTest, AnObjectMadeInANamedHomeBelongsToIt) {
  Shared<int> made;
  NetworkLock* named = nullptr;
  {
    const NetworkLockRef a = NetworkLock::make();
    const NetworkLockRef b = NetworkLock::make();
    named = b.get();
    std::thread([&] {
      for (NetworkLock* held : {static_cast<NetworkLock*>(nullptr), a.get()}) {
        const NetworkHold hold(HoldMode::Exclusive, held);
        EXPECT_EQ(make_shared_locked<int>(MadeIn{b.get()}, 1)->home(), b.get());
        EXPECT_EQ(make_shared_locked<int>(MadeIn{nullptr}, 1)->home(), nullptr);
      }
      made = make_shared_locked<int>(MadeIn{b.get()}, 2);
    }).join();
  }
  ASSERT_EQ(made->home(), named);
  std::thread([&] {
    const NetworkHold hold(HoldMode::Exclusive, made->home());
    EXPECT_EQ(*made->lock(), 2);
  }).join();
}

// An object keeps the lock of its network alive and named after the network is gone.
TEST(NetworkHoldTest, AnObjectKeepsItsHomeAfterEveryOtherReferenceIsGone) {
  Shared<int> made;
  NetworkLock* home = nullptr;
  {
    NetworkLockRef lock = NetworkLock::make();
    home = lock.get();
    std::thread([&] {
      const NetworkHold hold(HoldMode::Exclusive, lock.get());
      made = make_shared_locked<int>(1);
    }).join();
  }
  ASSERT_EQ(made->home(), home);
  EXPECT_EQ(made->home()->root(), home);
  std::thread([&] {
    const NetworkHold hold(HoldMode::Exclusive, made->home());
    EXPECT_EQ(*made->lock(), 1);
  }).join();
}

// Objects made in bulk, more than one block of references at a time, in two networks in turn
// and in nested bulk stretches: each keeps its own network's lock, and the locks live exactly
// as long as their objects (the sanitizer builds report a lock freed too early, or never).
TEST(NetworkHoldTest, ObjectsMadeInBulkKeepTheirOwnHomeAliveAfterEveryOtherReferenceIsGone) {
  std::vector<Shared<int>> made;
  NetworkLock* homes[2] = {nullptr, nullptr};
  {
    NetworkLockRef a = NetworkLock::make();
    NetworkLockRef b = NetworkLock::make();
    homes[0] = a.get();
    homes[1] = b.get();
    std::thread([&] {
      const BulkObjectReferences bulk;
      for (int i = 0; i < 700; ++i) {
        const NetworkHold hold(HoldMode::Exclusive, i % 3 == 2 ? b.get() : a.get());
        if (i % 7 == 0) {
          const BulkObjectReferences nested;
          made.push_back(make_shared_locked<int>(i));
        } else {
          made.push_back(make_shared_locked<int>(i));
        }
      }
    }).join();
  }
  std::thread([&] {
    const NetworkHold hold(HoldMode::Shared, {homes[0], homes[1]});
    for (int i = 0; i < 700; ++i) {
      ASSERT_EQ(made[i]->home(), homes[i % 3 == 2 ? 1 : 0]) << i;
      EXPECT_EQ(made[i]->home()->root(), made[i]->home()) << i;
      EXPECT_EQ(*made[i]->lock(), i);
    }
  }).join();
  // The first network's objects go first: the other's lock stays for those left.
  std::erase_if(made, [&](const Shared<int>& object) { return object->home() == homes[0]; });
  ASSERT_EQ(made.size(), 233u);
  std::thread([&] {
    const NetworkHold hold(HoldMode::Exclusive, homes[1]);
    for (const Shared<int>& object : made) EXPECT_EQ(object->home(), homes[1]);
  }).join();
}

TEST(NetworkHoldTest, TasksWorkUnderTheHoldsTheirThreadLends) {
  const NetworkLockRef lock = NetworkLock::make();
  std::thread([&] {
    const NetworkHold hold(HoldMode::Exclusive, lock.get());
    const LentHolds lent = LentHolds::of_this_thread();
    std::thread([&] {
      EXPECT_FALSE(NetworkHold::held_by_this_thread(lock.get()));
      {
        const LentHolds::Borrow borrow(lent);
        EXPECT_TRUE(NetworkHold::held_by_this_thread(lock.get()));
        EXPECT_EQ(NetworkHold::home_for_new_objects(), lock.get());
        // A nested hold of a lent network takes nothing: the lender holds it.
        const NetworkHold nested(HoldMode::Exclusive, lock.get());
      }
      EXPECT_FALSE(NetworkHold::held_by_this_thread(lock.get()));
    }).join();
  }).join();
}

TEST(NetworkHoldTest, AThreadWaitsForALockBetweenTheWaitHooks) {
  static std::atomic<int> before_calls{0};
  static std::atomic<int> after_calls{0};
  static int token = 0;
  NetworkHold::set_wait_hooks({.before =
                                   [] {
                                     ++before_calls;
                                     return static_cast<void*>(&token);
                                   },
                               .after =
                                   [](void* given) {
                                     EXPECT_EQ(given, &token);
                                     ++after_calls;
                                   }});
  const NetworkLockRef lock = NetworkLock::make();
  std::thread([&] { const NetworkHold free(HoldMode::Exclusive, lock.get()); }).join();
  EXPECT_EQ(before_calls, 0);

  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    const NetworkHold hold(HoldMode::Exclusive, lock.get());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  std::thread waiter([&] { const NetworkHold hold(HoldMode::Shared, lock.get()); });
  std::this_thread::sleep_for(kGrace);
  release.set_value();
  holder.join();
  waiter.join();
  NetworkHold::set_wait_hooks({});
  EXPECT_EQ(before_calls, 1);
  EXPECT_EQ(after_calls, 1);
}

// Asking for writing where the thread already reads would wait for the thread itself.
TEST(NetworkHoldDeathTest, WritingWhereTheThreadReadsIsRefused) {
  const NetworkLockRef lock = NetworkLock::make();
#ifdef SUPPLY_CHECK_NETWORK_HOLDS
  EXPECT_DEATH(std::thread([&] {
                 const NetworkHold reading(HoldMode::Shared, lock.get());
                 const NetworkHold writing(HoldMode::Exclusive, lock.get());
               }).join(),
               "held for reading is asked for writing");
#else
  std::thread([&] {
    const NetworkHold reading(HoldMode::Shared, lock.get());
    EXPECT_THROW(NetworkHold(HoldMode::Exclusive, lock.get()), FatalError);
  }).join();
  EXPECT_TRUE(free_for_writer(lock.get()));
#endif
}

#ifdef SUPPLY_CHECK_NETWORK_HOLDS
TEST(NetworkHoldDeathTest, TouchingAnObjectWithoutItsNetworkIsFatalInCheckedBuilds) {
  const NetworkLockRef a = NetworkLock::make();
  const NetworkLockRef b = NetworkLock::make();
  Shared<int> made;
  std::thread([&] {
    const NetworkHold hold(HoldMode::Exclusive, a.get());
    made = make_shared_locked<int>(3);
  }).join();
  EXPECT_DEATH(std::thread([&] { (void)*made->lock(); }).join(), "without holding its network");
  EXPECT_DEATH(std::thread([&] {
                 const NetworkHold other(HoldMode::Exclusive, b.get());
                 (void)*made->lock();
               }).join(),
               "without holding its network");
  std::thread([&] {
    const NetworkHold hold(HoldMode::Shared, a.get());
    EXPECT_EQ(*made->lock(), 3);
  }).join();
}

TEST(NetworkHoldDeathTest, ANestedHoldMayNotTakeANetworkTheOuterHoldsDidNot) {
  const NetworkLockRef a = NetworkLock::make();
  const NetworkLockRef b = NetworkLock::make();
  EXPECT_DEATH(std::thread([&] {
                 const NetworkHold outer(HoldMode::Exclusive, a.get());
                 const NetworkHold inner(HoldMode::Exclusive, b.get());
               }).join(),
               "nested hold takes a network");
}
#endif

}  // namespace
}  // namespace supply
