#pragma once
// Model objects are shared between registries, links and wrappers, and each is guarded by its
// own mutex: Locked<T> pairs the mutex (one word, core/word_mutex.h) with the value, and every
// access goes through a Guard.
//
// Each object also names the network it belongs to (its home, core/network_lock.h): the one
// whose lock the thread that made it held for writing. The checked builds check on every
// access that the thread holds that network.

#include <memory>
#include <mutex>
#include <utility>

#include "core/network_hold.h"
#include "core/network_lock.h"
#include "core/word_mutex.h"

namespace supply {

template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args)
      : home_(NetworkHold::home_for_new_objects()), value_(std::forward<Args>(args)...) {}

  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(&owner.value_) {
      NetworkHold::check_access(owner.home_.get());
    }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<ObjectMutex> lock_;
    T* value_;
  };

  Guard lock() { return Guard(*this); }

  // The lock of the network the object belongs to; null for an object of no network.
  NetworkLock* home() const { return home_.get(); }
  // An object of no network that gets linked into one belongs to it from then on.
  void adopt_home(NetworkLock* home) {
    if (!home_) home_ = NetworkLockRef(home);
  }

  // Runs f on the value under the lock and returns its result.
  template <class F>
  decltype(auto) with(F&& f) {
    Guard guard(*this);
    return std::forward<F>(f)(*guard);
  }

 private:
  ObjectMutex mutex_;
  NetworkLockRef home_;
  T value_;
};

// The shared handle of a model object.
template <class T>
using Shared = std::shared_ptr<Locked<T>>;

template <class T, class... Args>
Shared<T> make_shared_locked(Args&&... args) {
  return std::make_shared<Locked<T>>(std::forward<Args>(args)...);
}

}  // namespace supply
