#pragma once
// The sample laptop network: a laptop assembled in two plants from disks, CPUs and memory and
// moved to a distribution centre, built in numbered copies ("chains") in "Base" so that the
// engine can be exercised at any size, and the planning of every demand of "Base" in priority
// order.
//
// Two whole runs are offered, one for each caller: the Python function that resets "Base",
// builds, levels and optionally plans with counts in its result, and the HTTP route that
// builds on what "Base" holds, always plans and prints two timing lines. Neither throws on a
// planning error: the error text comes back in the result.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/locked.h"
#include "core/result.h"

namespace supply {
struct SKU;
struct Specification;
}  // namespace supply

namespace supply::laptop_sc_scaled {

// Builds chain `chain` in "Base" and returns its "Laptop@DC_{chain}". Every object is got or
// created, so building a chain again reuses its objects, adds the component stock again and
// replaces the resources' day buckets with fresh ones. Prints nothing, never fails.
Shared<SKU> create_laptop_supply_chain(uint32_t chain);

// Plans every demand of "Base" by ascending priority (stable) with one new demand planner,
// setting the context's current demand index to each position first. Stops at the first
// demand that fails with "Failed to plan demand {position from 1}: {error}"; the demands before
// it keep their plans. Otherwise logs the total and the average planned quantity at info level.
Result<void> plan_laptop_demands(Specification& spec);

// The chains of a size name, compared exactly: "SMALL" 1000, "MEDIUM" 10000, "LARGE" 100000.
// Any other text fails with "Invalid size: {text}. Must be one of: SMALL, MEDIUM, LARGE".
Result<uint32_t> chains_for_size(std::string_view size);

struct ScaledRunOptions {
  uint32_t chains = 0;
  bool plan_demands = true;
  int32_t trace_level = 0;
  // Runs after the demands are made and before planning, inside the timed span; this is where
  // the Python function levels "Base". Nothing runs when empty.
  std::function<void()> before_planning;
};

struct ScaledRunResult {
  uint32_t num_chains = 0;
  uint64_t total_demands = 0;       // demand get-or-create calls made by this run
  uint64_t skus_created = 0;        // SKUs registered in "Base" afterwards, all of them
  uint64_t operations_created = 0;  // likewise operations
  uint64_t demands_created = 0;     // likewise demands
  // The planning error, when planning was asked for and failed. The Python function logs it
  // as "Planning failed: {}" and still answers its counts.
  std::optional<std::string> planning_error;
  // Whole milliseconds, truncated, from before the reset to after planning.
  int64_t execution_time_ms = 0;
  // The two parts of that span: reset, chains, demands and before_planning; then planning.
  std::chrono::nanoseconds creation_time{0};
  std::chrono::nanoseconds planning_time{0};

  bool planning_success() const { return !planning_error.has_value(); }
};

// The Python function's run: resets "Base", builds chains 1..n, gives chain j the demands
// "D_{j}_{d}" for d = 1..10 (125 units on 2024-02-d, no lateness, priority d + 10 (j - 1);
// an existing demand only gets its priority again), calls before_planning, plans every demand
// of "Base" when asked to (indent step 2, the given trace level), and counts "Base". Priorities
// stay distinct up to 214748364 chains.
ScaledRunResult create_scaled_laptop_supply_chain(const ScaledRunOptions& options);

struct BaseRunResult {
  uint32_t num_chains = 0;
  // Since the start, as printed on the first timing line.
  std::chrono::nanoseconds creation_time{0};
  // Since the start, as printed on the second line; absent when planning failed.
  std::optional<std::chrono::nanoseconds> planning_time;
  // The planning error; the HTTP route answers it with status 500.
  std::optional<std::string> planning_error;
  // The whole run, printing included.
  std::chrono::nanoseconds total_time{0};

  bool planning_success() const { return !planning_error.has_value(); }
};

// The HTTP route's run: no reset and no levelling. Builds chains 1..n, gives chain j the
// demands "D{j}_{d}" (no underscore after the D; otherwise as above), prints "Time taken to
// create {n} laptop supply chains: {duration}", plans every demand of "Base" (trace level 0)
// and, when that succeeded, prints "Time taken till planning all demands: {duration}".
BaseRunResult create_base_supply_chain(uint32_t chains);

}  // namespace supply::laptop_sc_scaled
