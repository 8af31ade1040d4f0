#include "core/network_hold.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/fatal_error.h"

namespace supply {
namespace {

struct HeldLock {
  NetworkLock* root;
  HoldMode mode;
};

// What objects made now on this thread belong to. Plain values, initialized as constants and
// never destroyed: reading them is one lookup of the thread's storage, with no guard of a first
// use to check, as objects are made often (every operation plan planning makes).
struct NewObjectHome {
  // The root that objects made now belong to: that of the last entry held exclusively.
  NetworkLock* home = nullptr;
  // Inside a BulkObjectReferences: references to `counted` taken ahead for objects to come.
  bool bulk = false;
  NetworkLock* counted = nullptr;
  uint32_t references_ahead = 0;
};
constinit thread_local NewObjectHome new_object_home;

// What this thread holds, the latest last, and what follows from it. Holds and borrows are
// scoped, so they add and remove their entries in stack order. One thread-local object, so
// that an operation looks it up once.
struct ThreadHolds {
  boost::container::small_vector<HeldLock, 8> held;
  bool exempt_from_checks = false;

  void push(NetworkLock* root, HoldMode mode) {
    held.push_back({root, mode});
    if (mode == HoldMode::Exclusive) new_object_home.home = root;
  }
  void pop() {
    NewObjectHome& made = new_object_home;
    const bool was_home = held.back().root == made.home && held.back().mode == HoldMode::Exclusive;
    held.pop_back();
    if (was_home) made.home = last_exclusive();
  }
  NetworkLock* last_exclusive() const {
    for (auto entry = held.rbegin(); entry != held.rend(); ++entry) {
      if (entry->mode == HoldMode::Exclusive) return entry->root;
    }
    return nullptr;
  }
  const HeldLock* find(NetworkLock* root) const {
    for (auto entry = held.rbegin(); entry != held.rend(); ++entry) {
      if (entry->root == root || entry->root->root() == root) return &*entry;
    }
    return nullptr;
  }
};

ThreadHolds& this_thread() {
  thread_local ThreadHolds holds;
  return holds;
}

std::atomic<void* (*)()> wait_before{nullptr};
std::atomic<void (*)(void*)> wait_after{nullptr};

[[noreturn]] void misuse(const char* what) {
#ifdef SUPPLY_CHECK_NETWORK_HOLDS
  std::fprintf(stderr, "network hold misused: %s\n", what);
  std::abort();
#else
  fatal(what);
#endif
}

template <class TryLock, class Lock>
void take_waiting(TryLock try_lock, Lock lock) {
  if (try_lock()) return;
  void* (*before)() = wait_before.load(std::memory_order_acquire);
  void (*after)(void*) = wait_after.load(std::memory_order_acquire);
  void* token = before ? before() : nullptr;
  lock();
  if (after) after(token);
}

void lock(NetworkLock* root, HoldMode mode) {
  WriterPreferringMutex& mutex = root->mutex();
  if (mode == HoldMode::Exclusive) {
    take_waiting([&] { return mutex.try_lock(); }, [&] { mutex.lock(); });
  } else {
    take_waiting([&] { return mutex.try_lock_shared(); }, [&] { mutex.lock_shared(); });
  }
}

void unlock(NetworkLock* root, HoldMode mode) {
  if (mode == HoldMode::Exclusive) {
    root->mutex().unlock();
  } else {
    root->mutex().unlock_shared();
  }
}

// Whether the thread holds everything asked for already, each in a mode strong enough, and a
// join would find its networks joined: then a hold has nothing to do.
bool held_already(const ThreadHolds& holds, std::span<const HoldRequest> requests, Join join) {
  NetworkLock* joined = nullptr;
  for (const HoldRequest& request : requests) {
    if (request.lock == nullptr) continue;
    NetworkLock* root = request.lock->root();
    const HeldLock* held = holds.find(root);
    if (held == nullptr) return false;
    const HoldMode mode = join == Join::Yes ? HoldMode::Exclusive : request.mode;
    if (held->mode == HoldMode::Shared && mode == HoldMode::Exclusive) return false;
    if (join == Join::Yes) {
      if (joined != nullptr && joined != root) return false;
      joined = root;
    }
  }
  return true;
}

}  // namespace

NetworkHold::NetworkHold(HoldMode mode, NetworkLock* lock) {
  // The common case inside another hold: the one lock asked for is held already.
  if (lock != nullptr) {
    const HeldLock* held = this_thread().find(lock->root());
    if (held != nullptr && (held->mode == HoldMode::Exclusive || mode == HoldMode::Shared)) return;
  }
  const HoldRequest request{lock, mode};
  take(std::span<const HoldRequest>(&request, 1), Join::No);
}

NetworkHold::NetworkHold(HoldMode mode, std::initializer_list<NetworkLock*> locks, Join join) {
  boost::container::small_vector<HoldRequest, 4> requests;
  for (NetworkLock* lock : locks) requests.push_back({lock, mode});
  take(requests, join);
}

NetworkHold::NetworkHold(std::span<const HoldRequest> requests, Join join) {
  take(requests, join);
}

void NetworkHold::take(std::span<const HoldRequest> requests, Join join) {
  ThreadHolds& holds = this_thread();
  // The common case inside another hold; a mode too weak goes the long way, which refuses it.
  if (held_already(holds, requests, join)) return;
  boost::container::small_vector<HoldRequest, 4> wanted;
  for (;;) {
    // Each root once, in the strongest mode asked for it.
    wanted.clear();
    for (const HoldRequest& request : requests) {
      if (request.lock == nullptr) continue;
      NetworkLock* root = request.lock->root();
      const HoldMode mode = join == Join::Yes ? HoldMode::Exclusive : request.mode;
      auto same = std::find_if(wanted.begin(), wanted.end(),
                               [&](const HoldRequest& w) { return w.lock == root; });
      if (same == wanted.end()) {
        wanted.push_back({root, mode});
      } else if (mode == HoldMode::Exclusive) {
        same->mode = mode;
      }
    }
    // What this thread holds already is not taken again.
    boost::container::small_vector<HoldRequest, 4> to_take;
    for (const HoldRequest& w : wanted) {
      const HeldLock* held = holds.find(w.lock);
      if (held == nullptr) {
        to_take.push_back(w);
      } else if (held->mode == HoldMode::Shared && w.mode == HoldMode::Exclusive) {
        misuse("a network held for reading is asked for writing on the same thread");
      }
    }
    if (to_take.empty()) break;
#ifdef SUPPLY_CHECK_NETWORK_HOLDS
    if (!holds.held.empty()) misuse("a nested hold takes a network that the outer holds did not");
#endif
    std::sort(to_take.begin(), to_take.end(),
              [](const HoldRequest& a, const HoldRequest& b) { return a.lock < b.lock; });
    for (const HoldRequest& t : to_take) lock(t.lock, t.mode);
    // A lock joined into another while this thread waited for it no longer guards its objects:
    // give everything back and take the roots as they are now.
    const bool moved = std::any_of(requests.begin(), requests.end(), [&](const HoldRequest& r) {
      if (r.lock == nullptr) return false;
      NetworkLock* root = r.lock->root();
      return holds.find(root) == nullptr &&
             std::none_of(to_take.begin(), to_take.end(),
                          [&](const HoldRequest& t) { return t.lock == root; });
    });
    if (moved) {
      for (auto t = to_take.rbegin(); t != to_take.rend(); ++t) unlock(t->lock, t->mode);
      continue;
    }
    for (const HoldRequest& t : to_take) {
      holds.push(t.lock, t.mode);
      taken_.push_back(t.lock);
    }
    records_ = to_take.size();
    break;
  }
  if (join == Join::Yes && wanted.size() > 1) {
    NetworkLock* survivor = std::min_element(wanted.begin(), wanted.end(), [](auto& a, auto& b) {
                              return a.lock < b.lock;
                            })->lock;
    for (const HoldRequest& w : wanted) {
      if (w.lock != survivor) w.lock->join_into(*survivor);
    }
  }
}

NetworkHold::~NetworkHold() {
  if (records_ == 0) return;
  // This hold's entries are the last ones of the record, in the order taken.
  ThreadHolds& holds = this_thread();
  for (size_t i = records_; i > 0; --i) {
    const HeldLock entry = holds.held.back();
    holds.pop();
    unlock(entry.root, entry.mode);
  }
}

NetworkLock* NetworkHold::home_for_new_objects() {
  return new_object_home.home;
}

namespace {

// References taken ahead at a time inside a BulkObjectReferences.
constexpr uint32_t kReferencesAhead = 256;

}  // namespace

void NetworkHold::give_back_references_ahead() {
  NewObjectHome& made = new_object_home;
  if (made.references_ahead > 0) made.counted->drop_reference(made.references_ahead);
  made.counted = nullptr;
  made.references_ahead = 0;
}

NetworkLock* NetworkHold::counted_home_for_new_object() {
  NewObjectHome& made = new_object_home;
  NetworkLock* const home = made.home;
  if (home == nullptr) return nullptr;
  if (!made.bulk) {
    home->add_reference();
    return home;
  }
  if (made.counted != home || made.references_ahead == 0) {
    give_back_references_ahead();
    home->add_reference(kReferencesAhead);
    made.counted = home;
    made.references_ahead = kReferencesAhead;
  }
  --made.references_ahead;
  return home;
}

BulkObjectReferences::BulkObjectReferences() : outermost_(!new_object_home.bulk) {
  new_object_home.bulk = true;
}

BulkObjectReferences::~BulkObjectReferences() {
  if (!outermost_) return;
  NetworkHold::give_back_references_ahead();
  new_object_home.bulk = false;
}

bool NetworkHold::held_by_this_thread(NetworkLock* home) {
  return home != nullptr && this_thread().find(home->root()) != nullptr;
}

void NetworkHold::check_access_checked(NetworkLock* home) {
  if (home == nullptr) return;
  const ThreadHolds& holds = this_thread();
  if (holds.exempt_from_checks || holds.find(home->root()) != nullptr) return;
  misuse("a model object is touched without holding its network");
}

void NetworkHold::exempt_this_thread_from_checks() {
  this_thread().exempt_from_checks = true;
}

void NetworkHold::set_wait_hooks(WaitHooks hooks) {
  wait_before.store(hooks.before, std::memory_order_release);
  wait_after.store(hooks.after, std::memory_order_release);
}

void SteppedHold::step(NetworkLock* home) {
  NetworkLock* const root = home ? home->root() : nullptr;
  if (hold_ && root == held_ && steps_ < steps_per_stretch_) {
    ++steps_;
    return;
  }
  hold_.reset();
  hold_.emplace(mode_, home);
  held_ = home ? home->root() : nullptr;
  steps_ = 1;
}

LentHolds LentHolds::of_this_thread() {
  const ThreadHolds& holds = this_thread();
  LentHolds lent;
  for (const HeldLock& entry : holds.held) lent.entries_.push_back({entry.root, entry.mode});
  lent.exempt_ = holds.exempt_from_checks;
  return lent;
}

LentHolds::Borrow::Borrow(const LentHolds& lent)
    : records_(lent.entries_.size()), was_exempt_(this_thread().exempt_from_checks) {
  ThreadHolds& holds = this_thread();
  for (const Entry& entry : lent.entries_) holds.push(entry.root, entry.mode);
  holds.exempt_from_checks = was_exempt_ || lent.exempt_;
}

LentHolds::Borrow::~Borrow() {
  ThreadHolds& holds = this_thread();
  for (size_t i = records_; i > 0; --i) holds.pop();
  holds.exempt_from_checks = was_exempt_;
}

}  // namespace supply
