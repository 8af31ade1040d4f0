#pragma once
// Model objects are shared between tables, links and wrappers. Locked<T> pairs the value with
// the network it belongs to (its home, core/network_lock.h): the one whose lock the thread that
// made it held for writing. One lock per network guards all of the network's objects, taken by
// the entry points (core/network_hold.h); lock() is a plain accessor, named for the per-object
// mutex it replaced, which in the checked builds checks that the calling thread holds the
// object's network.
//
// A kind that lives outside every network (a scenario record) keeps a mutex of its own
// instead: it says so with kLocksItself, and every access then goes through a Guard that holds
// that mutex.

#include <memory>
#include <mutex>
#include <utility>

#include "core/network_hold.h"
#include "core/network_lock.h"
#include "core/slab.h"
#include "core/word_mutex.h"

namespace supply {

template <class T>
inline constexpr bool kLocksItself = false;

template <class T, bool = kLocksItself<T>>
class Locked;

// The network an object made now belongs to, named by a maker that looked it up once for many
// objects (NetworkHold::home_for_new_objects) rather than once per object; null for none.
struct MadeIn {
  NetworkLock* home;
};

// An object of a network.
template <class T>
class Locked<T, false> {
 public:
  template <class... Args>
  explicit Locked(Args&&... args)
      : home_(NetworkLockRef::adopt(NetworkHold::counted_home_for_new_object())),
        value_(std::forward<Args>(args)...) {}
  template <class... Args>
  explicit Locked(MadeIn made_in, Args&&... args)
      : home_(made_in.home), value_(std::forward<Args>(args)...) {}

  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    explicit Guard(T& value) : value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    T* value_;
  };

  Guard lock() {
    NetworkHold::check_access(home_.get());
    return Guard(value_);
  }

  // The lock of the network the object belongs to; null for an object of no network.
  NetworkLock* home() const { return home_.get(); }

  // Runs f on the value and returns its result.
  template <class F>
  decltype(auto) with(F&& f) {
    return std::forward<F>(f)(*lock());
  }

 private:
  NetworkLockRef home_;
  T value_;
};

// An object outside every network, guarded by its own mutex (one word, core/word_mutex.h).
template <class T>
class Locked<T, true> {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<ObjectMutex> lock_;
    T* value_;
  };

  Guard lock() { return Guard(*this); }

  NetworkLock* home() const { return nullptr; }

  // Runs f on the value under the lock and returns its result.
  template <class F>
  decltype(auto) with(F&& f) {
    Guard guard(*this);
    return std::forward<F>(f)(*guard);
  }

 private:
  ObjectMutex mutex_;
  T value_;
};

// The shared handle of a model object.
template <class T>
using Shared = std::shared_ptr<Locked<T>>;

// A null handle, for functions that answer a handle by reference.
template <class T>
inline const Shared<T> kNullHandle{};

template <class T, class... Args>
Shared<T> make_shared_locked(Args&&... args) {
  return std::make_shared<Locked<T>>(std::forward<Args>(args)...);
}

// The same, carved out of `slab` when one is given (object and control block in one carving).
template <class T, class... Args>
Shared<T> make_shared_locked_in(Slab* slab, Args&&... args) {
  if (slab == nullptr) return make_shared_locked<T>(std::forward<Args>(args)...);
  return allocate_shared_in<Locked<T>>(*slab, std::forward<Args>(args)...);
}

// The same, carved out of the slab of the network that objects made now on this thread belong
// to (NetworkHold::home_for_new_objects); from the heap when there is none.
template <class T, class... Args>
Shared<T> make_shared_locked_in_home(Args&&... args) {
  NetworkLock* const home = NetworkHold::home_for_new_objects();
  if (home == nullptr) return make_shared_locked<T>(std::forward<Args>(args)...);
  return allocate_shared_in<Locked<T>>(home->slab(), std::forward<Args>(args)...);
}

}  // namespace supply
