#pragma once
// Holding networks: the one way code takes network locks (core/network_lock.h).
//
// A hold is taken at an entry point (a Python call, an HTTP handler, a public operation of the
// model) for the length of its work, and names every network that work touches, each in the
// mode it needs: several locks are taken together, in address order, so two holds never wait
// for each other crosswise. Each thread keeps a record of the locks it holds; an entry point
// reached from inside another finds its locks held and takes nothing. The outermost entry point
// therefore chooses the mode: a network held for reading cannot be taken for writing on the
// same thread (it would wait for itself: refused with a fatal error), and a nested hold may not
// take a network that the outer ones did not (it could wait crosswise with another thread).
// Both are programming errors; the checked builds (debug and sanitizer builds,
// SUPPLY_CHECK_NETWORK_HOLDS) end the process on either, and also check, on every access to a
// model object, that the thread holds the object's network.
//
// A thread that waits for its own tasks on other threads lends them its holds (LentHolds): the
// tasks work under the locks the waiting thread took.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include <boost/container/small_vector.hpp>

#include "core/network_lock.h"

namespace supply {

enum class HoldMode : uint8_t { Shared, Exclusive };

struct HoldRequest {
  NetworkLock* lock;  // null asks for nothing
  HoldMode mode;
};

// Whether a hold joins the networks it takes into one (core/network_lock.h); a joining hold
// takes them all exclusively.
enum class Join : uint8_t { No, Yes };

class NetworkHold {
 public:
  NetworkHold(HoldMode mode, NetworkLock* lock);
  NetworkHold(HoldMode mode, std::initializer_list<NetworkLock*> locks, Join join = Join::No);
  explicit NetworkHold(std::initializer_list<HoldRequest> requests, Join join = Join::No)
      : NetworkHold(std::span<const HoldRequest>(requests.begin(), requests.size()), join) {}
  explicit NetworkHold(std::span<const HoldRequest> requests, Join join = Join::No);
  ~NetworkHold();

  NetworkHold(const NetworkHold&) = delete;
  NetworkHold& operator=(const NetworkHold&) = delete;

  // Whether this hold took a lock (rather than finding everything held already).
  bool took_any() const { return records_ > 0; }

  // The network that objects made now on this thread belong to: the one it last took
  // exclusively, or null when it holds none that way (the object then belongs to no network
  // until it is linked into one).
  static NetworkLock* home_for_new_objects();
  // home_for_new_objects(), with a reference counted for an object made now that the object
  // takes over (NetworkLockRef::adopt).
  static NetworkLock* counted_home_for_new_object();

  // Whether this thread holds the lock that guards `home`'s objects, in any mode.
  static bool held_by_this_thread(NetworkLock* home);

  // In the checked builds: ends the process when this thread touches an object of `home`
  // without holding it. Objects of no network are not checked.
  static void check_access([[maybe_unused]] NetworkLock* home) {
#ifdef SUPPLY_CHECK_NETWORK_HOLDS
    check_access_checked(home);
#endif
  }

  // Test bodies reach into model objects directly, as no caller of the engine does: the checks
  // leave the calling thread alone from here on. Threads that a test starts are checked.
  static void exempt_this_thread_from_checks();

  // Called around every wait for a lock that is taken: the Python binding gives up the
  // interpreter lock while its thread waits. `before` returns what `after` needs.
  struct WaitHooks {
    void* (*before)() = nullptr;
    void (*after)(void*) = nullptr;
  };
  static void set_wait_hooks(WaitHooks hooks);

 private:
  friend class BulkObjectReferences;

  void take(std::span<const HoldRequest> requests, Join join);
  // Gives back what is left of the references a BulkObjectReferences took ahead.
  static void give_back_references_ahead();
  static void check_access_checked(NetworkLock* home);

  boost::container::small_vector<NetworkLock*, 2> taken_;  // in the order taken
  size_t records_ = 0;  // entries this hold added to the thread's record
};

// For the length of a stretch of work that makes many objects on this thread (a task of a
// scenario copy): the references those objects keep to their network's lock are counted a
// block at a time, and what is left of the block given back at the end, rather than counted one
// by one in the lock's count, which every thread making objects of the network updates. Inside
// another on the same thread it does nothing.
class BulkObjectReferences {
 public:
  BulkObjectReferences();
  ~BulkObjectReferences();
  BulkObjectReferences(const BulkObjectReferences&) = delete;
  BulkObjectReferences& operator=(const BulkObjectReferences&) = delete;

 private:
  bool outermost_;
};

// A long run of small steps (demands planned one after another), held a stretch of steps at a
// time: the hold is given up and taken anew every `steps_per_stretch` steps, and readers get
// in between two stretches. Taking it anew for every step would let each reader that waits
// hold the network, for as long as it reads, between any two steps.
class SteppedHold {
 public:
  SteppedHold(HoldMode mode, size_t steps_per_stretch)
      : mode_(mode), steps_per_stretch_(steps_per_stretch) {}

  // Before each step: holds the network of `home` (an object the step works on).
  void step(NetworkLock* home);

 private:
  HoldMode mode_;
  size_t steps_per_stretch_;
  size_t steps_ = 0;
  NetworkLock* held_ = nullptr;  // the root the current stretch holds
  std::optional<NetworkHold> hold_;
};

// The holds of a thread, lent to tasks that run on other threads while it waits for them; a
// thread left alone by the checks lends that too.
class LentHolds {
 public:
  static LentHolds of_this_thread();

  // For the length of a task: the task's thread counts as holding what the lender holds.
  class Borrow {
   public:
    explicit Borrow(const LentHolds& lent);
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

   private:
    size_t records_;
    bool was_exempt_;
  };

 private:
  struct Entry {
    NetworkLock* root;
    HoldMode mode;
  };
  boost::container::small_vector<Entry, 4> entries_;
  bool exempt_ = false;
};

}  // namespace supply
