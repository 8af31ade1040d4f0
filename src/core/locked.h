#pragma once
// Model objects are shared between registries, links and wrappers, and each is guarded by its
// own mutex: Locked<T> pairs the mutex (one word, core/word_mutex.h) with the value, and every
// access goes through a Guard.

#include <memory>
#include <mutex>
#include <utility>

#include "core/word_mutex.h"

namespace supply {

template <class T>
class Locked {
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

template <class T, class... Args>
Shared<T> make_shared_locked(Args&&... args) {
  return std::make_shared<Locked<T>>(std::forward<Args>(args)...);
}

}  // namespace supply
