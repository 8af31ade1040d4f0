#pragma once
// Model objects are read and changed under a hold of their network (core/network_hold.h). A
// call takes it after its arguments are converted and gives it back before it makes Python
// objects or raises: both can run Python code (a conversion hook, a garbage-collector
// callback) that calls into the module again on the same thread.

#include <utility>

#include "core/locked.h"
#include "core/network_hold.h"
#include "models/network.h"

namespace supply::py {

// f(value) under a shared hold of the object's network.
template <class T, class F>
decltype(auto) read_held(const Shared<T>& handle, F&& f) {
  const NetworkHold hold(HoldMode::Shared, handle->home());
  return std::forward<F>(f)(*handle->lock());
}

// f(value) under an exclusive hold of the object's network.
template <class T, class F>
decltype(auto) change_held(const Shared<T>& handle, F&& f) {
  const NetworkHold hold(HoldMode::Exclusive, handle->home());
  return std::forward<F>(f)(*handle->lock());
}

// The same on a wrapper's handle.
template <class T, class F>
decltype(auto) read_held(const NetworkHandle<T>& handle, F&& f) {
  return read_held(handle.object(), std::forward<F>(f));
}
template <class T, class F>
decltype(auto) change_held(const NetworkHandle<T>& handle, F&& f) {
  return change_held(handle.object(), std::forward<F>(f));
}

// Lets other Python threads run while this one waits for a network lock, so that a thread
// holding that lock never waits for the interpreter lock in vain. Installed at import.
void release_interpreter_while_waiting_for_networks();

}  // namespace supply::py
