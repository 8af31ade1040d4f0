#pragma once
// The task pool's parallel calls, for work done on behalf of a thread that waits for it: each
// task runs under the network holds of that thread (core/network_hold.h, LentHolds).

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>

#include <cstddef>

#include "core/network_hold.h"

namespace supply::pool {

// Runs both at once and waits for them.
template <class First, class Second>
void invoke(const First& first, const Second& second) {
  const LentHolds holds = LentHolds::of_this_thread();
  tbb::parallel_invoke(
      [&] {
        const LentHolds::Borrow borrow(holds);
        first();
      },
      [&] {
        const LentHolds::Borrow borrow(holds);
        second();
      });
}

// Runs body(i) for every i below n, in parallel, and waits for them.
template <class Body>
void for_each(size_t n, const Body& body) {
  const LentHolds holds = LentHolds::of_this_thread();
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    const LentHolds::Borrow borrow(holds);
    body(i);
  });
}

}  // namespace supply::pool
