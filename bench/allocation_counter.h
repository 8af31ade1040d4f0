#pragma once
// Heap allocations made by the process so far, counted by replacement operators new and delete
// (bench/allocation_counter.cpp); a bench reads the count around the span it measures.

#include <cstdint>

namespace supply::bench {

uint64_t allocations_so_far();

}  // namespace supply::bench
