/*
 * Exercises the scenario-keyed maps, the registry guards with their poisoning rules, and the
 * locked objects the maps hold. The map tests run on one thread and compare handles. The poison
 * tests throw while a guard is alive, then ask the registry whether it still hands out usable
 * guards. The concurrency tests send read-modify-write steps through run_together and compare the
 * final count with the exact number of steps, so one lost update is enough to fail them. Objects
 * tied to a network are created and changed under a NetworkHold, while Tally relies on its own
 * mutex.
 */
#include "core/registry.h"

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "core/locked.h"

namespace supply {
namespace {

// A record outside every network.
struct Tally {
  long value = 0;
};

}  // namespace

// An explicit specialization must stand in a namespace that encloses the primary template, so the
// unnamed namespace is closed before it and reopened after it. It also has to come before the
// first use of Locked with Tally.
template <>
inline constexpr bool kLocksItself<Tally> = true;

namespace {

struct Item {
  std::string name;
  int uses = 0;
};

using ItemMap = ScenarioMap<Item>;

// Sizes the latch, the result slots and the expected totals together. With 8 threads, the tests
// that branch on i % 2 put four threads on each path.
constexpr int kThreads = 8;

// Runs body(i) on kThreads threads released together, so they contend for the same lock.
void run_together(const std::function<void(int)>& body) {
  // The count equals the number of threads and each thread arrives once. A smaller number of
  // arrivals would leave them all blocked here.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop variable moves on while the thread starts.
    // The latch and body are captured by reference, which holds only because this function joins
    // every thread before it returns.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
  }
  // Joining also orders the threads' writes before the caller's next reads, so tests can check
  // plain variables afterwards without a lock.
  for (std::thread& thread : threads) thread.join();
}

TEST(ScenarioMapTest, LookupsOfAnUnknownScenarioCreateNothing) {
  ItemMap map;
  inner_map(map, "known").emplace("a", make_shared_locked<Item>(Item{.name = "a"}));

  // The name "a" does exist, but under another scenario, so a lookup that ignored the scenario
  // would return a handle here.
  EXPECT_EQ(find_in(map, "unknown", "a"), nullptr);
  EXPECT_TRUE(list_in(map, "unknown").empty());
  // The size is checked after both lookups, because a lookup that inserted a missing key would
  // have left an empty "unknown" entry behind.
  EXPECT_EQ(map.size(), 1u);
  EXPECT_FALSE(map.contains("unknown"));
}

TEST(ScenarioMapTest, FindAndListStayWithinTheirScenario) {
  ItemMap map;
  const Shared<Item> first_a = make_shared_locked<Item>(Item{.name = "a"});
  const Shared<Item> first_b = make_shared_locked<Item>(Item{.name = "b"});
  // A second object with the same name as first_a, so the lookups below must tell the scenarios
  // apart by key and not by item name.
  const Shared<Item> second_a = make_shared_locked<Item>(Item{.name = "a"});
  inner_map(map, "first").emplace("a", first_a);
  inner_map(map, "first").emplace("b", first_b);
  inner_map(map, "second").emplace("a", second_a);

  EXPECT_EQ(find_in(map, "first", "a"), first_a);
  EXPECT_EQ(find_in(map, "first", "b"), first_b);
  EXPECT_EQ(find_in(map, "second", "a"), second_a);
  EXPECT_EQ(find_in(map, "second", "b"), nullptr);
  // Names match exactly: case matters, and an empty name is not a wildcard.
  EXPECT_EQ(find_in(map, "first", "A"), nullptr);
  EXPECT_EQ(find_in(map, "first", ""), nullptr);

  const std::vector<Shared<Item>> listed = list_in(map, "first");
  // No listing order is assumed. Two entries that differ, each being one of the two known handles,
  // means that each handle is listed exactly once.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_NE(listed[0], listed[1]);
  for (const Shared<Item>& handle : listed) {
    EXPECT_TRUE(handle == first_a || handle == first_b);
  }
  EXPECT_EQ(list_in(map, "second"), std::vector<Shared<Item>>{second_a});
}

TEST(ScenarioMapTest, InnerMapCreatesOnceAndKeepsContents) {
  ItemMap map;
  TextMap<Shared<Item>>& created = inner_map(map, "new");
  EXPECT_TRUE(created.empty());
  EXPECT_TRUE(map.contains("new"));
  EXPECT_TRUE(list_in(map, "new").empty());

  const Shared<Item> item = make_shared_locked<Item>(Item{.name = "x"});
  created.emplace("x", item);
  // Asking again, this time with a string_view key, must return the same inner map and not replace
  // it. The item added through the first reference is therefore visible through the second.
  TextMap<Shared<Item>>& again = inner_map(map, std::string_view("new"));
  EXPECT_EQ(&again, &created);
  EXPECT_EQ(again.size(), 1u);
  EXPECT_EQ(find_in(map, "new", "x"), item);
  EXPECT_EQ(map.size(), 1u);
}

// Each case holds a guard of a fresh registry while an exception unwinds through it, and
// says whether the registry is poisoned afterwards.
struct PoisonCase {
  std::string_view name;
  // Each call builds its own registry, so a case that poisons cannot affect the next one.
  std::function<bool()> poisoned_after_failure;
  bool expect_poisoned;
};

// The guard is local to the try block, so unwinding destroys it before the handler is entered. The
// flag read after the handler is therefore the guard's final verdict.
template <class R, bool kUseWriter>
bool fail_inside_guard() {
  R registry;
  try {
    if constexpr (kUseWriter) {
      auto guard = registry.write();
      EXPECT_TRUE(guard);
      *guard = 7;
      fatal("failure while holding the write lock");
    } else {
      auto guard = registry.read();
      EXPECT_TRUE(guard);
      fatal("failure while holding the read lock");
    }
  } catch (const FatalError&) {
  }
  // Saved before the probes below, which must all agree with it. Each probe's guard is a temporary
  // that is released at the end of its statement; otherwise the next probe would wait on a lock
  // held by this same thread.
  const bool poisoned = registry.poisoned();
  // read() and write() agree with the flag; a poisoned registry keeps its value untouched.
  EXPECT_EQ(!registry.read(), poisoned);
  EXPECT_EQ(!registry.write(), poisoned);
  // Taking and releasing guards normally must not change the flag in either direction.
  EXPECT_EQ(registry.poisoned(), poisoned);
  return poisoned;
}

TEST(RegistryPoisonTest, UnwindingThroughAGuardPoisonsOnlyWhenItShould) {
  using MutexPoison = Registry<int, LockKind::Mutex, Poison::OnFailure>;
  using SharedPoison = Registry<int, LockKind::ReaderWriter, Poison::OnFailure>;
  using MutexNever = Registry<int, LockKind::Mutex, Poison::Never>;
  using SharedNever = Registry<int, LockKind::ReaderWriter, Poison::Never>;
  // Covers the eight combinations of lock kind, policy and guard. Three expect poison: both
  // writers under OnFailure, and the Mutex reader under OnFailure.
  const std::vector<PoisonCase> cases = {
      {"mutex, poisonable, writer", fail_inside_guard<MutexPoison, true>, true},
      {"mutex, poisonable, reader holds the mutex too", fail_inside_guard<MutexPoison, false>,
       true},
      {"reader-writer, poisonable, writer", fail_inside_guard<SharedPoison, true>, true},
      {"reader-writer, poisonable, reader", fail_inside_guard<SharedPoison, false>, false},
      {"mutex, never, writer", fail_inside_guard<MutexNever, true>, false},
      {"mutex, never, reader", fail_inside_guard<MutexNever, false>, false},
      {"reader-writer, never, writer", fail_inside_guard<SharedNever, true>, false},
      {"reader-writer, never, reader", fail_inside_guard<SharedNever, false>, false},
  };
  for (const PoisonCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.poisoned_after_failure(), c.expect_poisoned);
  }
}

TEST(RegistryPoisonTest, RegistriesSharingAFlagArePoisonedTogether) {
  // Declared before the registries that use it, so it is destroyed after them.
  std::atomic<bool> kind_flag{false};
  using Poisonable = Registry<int, LockKind::ReaderWriter, Poison::OnFailure>;
  Poisonable failing(kind_flag);
  Poisonable bystander(kind_flag);
  Poisonable own;
  // Shows that the bystander is usable beforehand, so the refusals further down can only come from
  // the failure in the other registry.
  EXPECT_TRUE(bystander.write());
  try {
    auto writer = failing.write();
    fatal("failure inside one registry of the kind");
  } catch (const FatalError&) {
  }
  EXPECT_TRUE(kind_flag.load());
  EXPECT_TRUE(failing.poisoned());
  EXPECT_TRUE(bystander.poisoned());
  // No guard of the bystander was alive during the failure. It refuses because it consults the
  // shared flag.
  EXPECT_FALSE(bystander.read());
  EXPECT_FALSE(bystander.write());
  // A registry with a flag of its own is not touched.
  EXPECT_FALSE(own.poisoned());
  EXPECT_TRUE(own.write());
}

TEST(RegistryPoisonTest, FreshRegistryIsUsable) {
  Registry<int, LockKind::Mutex, Poison::OnFailure> registry;
  EXPECT_FALSE(registry.poisoned());
  {
    // The inner block releases the writer before read() is called. With LockKind::Mutex a reader
    // takes the same mutex, so reading while the writer lives would block this thread on itself.
    auto writer = registry.write();
    ASSERT_TRUE(writer);
    *writer = 3;
  }
  auto reader = registry.read();
  ASSERT_TRUE(reader);
  EXPECT_EQ(*reader, 3);
}

TEST(RegistryPoisonTest, ExceptionsCaughtInsideTheGuardDoNotPoison) {
  Registry<int, LockKind::Mutex, Poison::OnFailure> registry;
  {
    // The exception is thrown and handled while this guard is alive, but the guard itself ends by
    // normal scope exit. Poisoning has to depend on how the guard ends, not on whether something
    // was thrown meanwhile.
    auto writer = registry.write();
    try {
      fatal("handled before the guard ends");
    } catch (const FatalError&) {
    }
    *writer = 1;
  }
  EXPECT_FALSE(registry.poisoned());
  EXPECT_TRUE(registry.write());
}

// Takes a write guard from a destructor, so while an unrelated exception is already unwinding.
struct WriteDuringUnwind {
  // Held by reference, so the registry must outlive this object, including during unwinding.
  Registry<int, LockKind::Mutex, Poison::OnFailure>& registry;
  ~WriteDuringUnwind() {
    auto writer = registry.write();
    // A refused guard must not be dereferenced. The test notices a skipped write because the value
    // would not be 42.
    if (writer) *writer = 42;
  }
};

TEST(RegistryPoisonTest, GuardTakenDuringAnUnrelatedUnwindStaysClean) {
  Registry<int, LockKind::Mutex, Poison::OnFailure> bystander;
  try {
    // Lives inside the try block, so its destructor runs during the unwind.
    // std::uncaught_exceptions() is 1 both when its guard is taken and when it ends, so merely
    // checking for an exception in flight would wrongly poison the registry.
    WriteDuringUnwind cleanup{bystander};
    throw std::runtime_error("unrelated failure");
  } catch (const std::runtime_error&) {
  }
  // The bystander's guard lived and died within the same unwind: nothing escaped it.
  EXPECT_FALSE(bystander.poisoned());
  auto reader = bystander.read();
  ASSERT_TRUE(reader);
  EXPECT_EQ(*reader, 42);
}

TEST(RegistryPoisonTest, WaiterBehindAFailingWriterSeesThePoison) {
  Registry<int, LockKind::ReaderWriter, Poison::OnFailure> registry;
  std::latch holding(1);
  // Starts as true so that the final false proves the waiter ran and was refused. It needs no
  // atomic because it is read only after the join.
  bool waiter_usable = true;
  std::thread failing([&] {
    try {
      auto writer = registry.write();
      // Signalled only once the lock is held, so the waiter cannot get in first. Whether it then
      // blocks or arrives after the release, it must see the poison, which requires the flag to be
      // set before the lock is let go.
      holding.count_down();
      fatal("failure while another thread waits");
    } catch (const FatalError&) {
    }
  });
  std::thread waiter([&] {
    holding.wait();
    waiter_usable = static_cast<bool>(registry.write());
  });
  failing.join();
  waiter.join();
  EXPECT_FALSE(waiter_usable);
  EXPECT_TRUE(registry.poisoned());
}

TEST(RegistryConcurrencyTest, GetOrCreateFromManyThreadsMakesOneObject) {
  Registry<ItemMap, LockKind::ReaderWriter> registry;
  std::vector<Shared<Item>> results(kThreads);
  run_together([&](int i) {
    // One write guard spans the search and the insertion. If it were released between them, two
    // threads could both miss and each create an object.
    auto items = registry.write();
    auto& inner = inner_map(*items, "scenario");
    auto found = inner.find("shared");
    if (found == inner.end()) {
      found = inner.emplace("shared", make_shared_locked<Item>(Item{.name = "shared"})).first;
    }
    results[i] = found->second;
    found->second->with([](Item& item) { ++item.uses; });
  });

  ASSERT_NE(results[0], nullptr);
  for (const Shared<Item>& result : results) EXPECT_EQ(result, results[0]);
  // Every thread adds one use, whether it created the object or found it, so 8 threads give 8.
  EXPECT_EQ(results[0]->with([](Item& item) { return item.uses; }), kThreads);
  auto items = registry.read();
  EXPECT_EQ(list_in(*items, "scenario").size(), 1u);
}

TEST(RegistryConcurrencyTest, WritersExcludeEachOther) {
  constexpr int kIncrements = 20000;
  Registry<long, LockKind::Mutex> mutex_registry;
  Registry<long, LockKind::ReaderWriter> shared_registry;
  run_together([&](int) {
    for (int n = 0; n < kIncrements; ++n) {
      // A read-modify-write split over two statements: lost updates show up without the lock.
      auto mutex_writer = mutex_registry.write();
      const long mutex_seen = *mutex_writer;
      *mutex_writer = mutex_seen + 1;
    }
    for (int n = 0; n < kIncrements; ++n) {
      auto shared_writer = shared_registry.write();
      const long shared_seen = *shared_writer;
      *shared_writer = shared_seen + 1;
    }
  });
  // 8 threads times 20000 increments gives 160000 for each registry.
  EXPECT_EQ(*mutex_registry.read(), static_cast<long>(kThreads) * kIncrements);
  EXPECT_EQ(*shared_registry.read(), static_cast<long>(kThreads) * kIncrements);
}

// An object of a network is guarded by its network's lock: every access under a hold of it.
TEST(LockedTest, WithRunsUnderTheLock) {
  constexpr int kIncrements = 20000;
  const NetworkLockRef network = NetworkLock::make();
  Shared<long> counter;
  {
    // The object is created while the network is held, and this ties it to that network, as the
    // home() check below confirms.
    const NetworkHold made(HoldMode::Exclusive, network.get());
    counter = make_shared_locked<long>(0);
  }
  ASSERT_EQ(counter->home(), network.get());
  run_together([&](int) {
    for (int n = 0; n < kIncrements; ++n) {
      // Taken anew for each step through home(), so all threads contend for the same network lock
      // around the read and the write.
      const NetworkHold hold(HoldMode::Exclusive, counter->home());
      counter->with([](long& value) {
        const long seen = value;
        value = seen + 1;
      });
    }
  });
  EXPECT_EQ(counter->with([](long& value) { return value; }),
            static_cast<long>(kThreads) * kIncrements);
}

TEST(LockedTest, GuardAndWithMixSafely) {
  constexpr int kIncrements = 20000;
  const NetworkLockRef network = NetworkLock::make();
  Shared<std::vector<int>> values;
  {
    const NetworkHold made(HoldMode::Exclusive, network.get());
    values = make_shared_locked<std::vector<int>>();
  }
  run_together([&](int i) {
    for (int n = 0; n < kIncrements; ++n) {
      const NetworkHold hold(HoldMode::Exclusive, values->home());
      if (i % 2 == 0) {
        // The guard is a temporary that lasts until the end of the statement, so it covers the
        // push_back as well.
        values->lock()->push_back(n);
      } else {
        values->with([n](std::vector<int>& v) { v.push_back(n); });
      }
    }
  });
  EXPECT_EQ(values->lock()->size(), static_cast<size_t>(kThreads) * kIncrements);
}

// A kind outside every network keeps a mutex of its own: each access holds it.
TEST(LockedTest, AKindThatLocksItselfIsGuardedByItsOwnMutex) {
  constexpr int kIncrements = 20000;
  const Shared<Tally> tally = make_shared_locked<Tally>();
  EXPECT_EQ(tally->home(), nullptr);
  run_together([&](int i) {
    for (int n = 0; n < kIncrements; ++n) {
      if (i % 2 == 0) {
        // A named guard keeps the mutex across the read and the write. Two separate lock() calls
        // would let another thread in between them.
        auto guard = tally->lock();
        const long seen = guard->value;
        guard->value = seen + 1;
      } else {
        tally->with([](Tally& t) { ++t.value; });
      }
    }
  });
  EXPECT_EQ(tally->lock()->value, static_cast<long>(kThreads) * kIncrements);
}

TEST(LockedTest, ForwardsConstructorArgumentsAndResults) {
  // Both arguments reach the string's count-and-character constructor, giving "xxx".
  Locked<std::string> text(3, 'x');
  EXPECT_EQ(*text.lock(), "xxx");

  // with() hands back what the callable returns, references included.
  std::string& inside = text.with([](std::string& value) -> std::string& { return value; });
  inside += "y";
  EXPECT_EQ(text.with([](const std::string& value) { return value.size(); }), 4u);
  EXPECT_EQ(*text.lock(), "xxxy");

  const Shared<Item> item = make_shared_locked<Item>(Item{.name = "n", .uses = 2});
  EXPECT_EQ(item->lock()->name, "n");
  EXPECT_EQ(item->lock()->uses, 2);
}

}  // namespace
}  // namespace supply
