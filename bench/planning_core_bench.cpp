// The planning phase alone on the sample laptop network: demands planned per second on one
// core (best of several runs) and heap allocations per planned demand.
//
//   planning_core_bench [chains] [runs]   (default: 10000 chains, the MEDIUM size; 5 runs)
//
// Each run builds the network afresh in a child process (planning changes it), then plans
// every demand; only the planning is timed and only its allocations are counted.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "allocation_counter.h"
#include "run_in_child.h"
#include "scale/laptop_sc_scaled.h"

namespace {

struct Figures {
  uint64_t demands = 0;
  double planning_ms = 0;
  uint64_t allocations = 0;
  int ok = 0;
};

Figures run(uint32_t chains) {
  using namespace supply;
  uint64_t before = 0;
  const auto result = laptop_sc_scaled::create_scaled_laptop_supply_chain(
      {.chains = chains, .before_planning = [&] { before = supply::bench::allocations_so_far(); }});
  const uint64_t after = supply::bench::allocations_so_far();
  return Figures{
      .demands = result.total_demands,
      .planning_ms = std::chrono::duration<double, std::milli>(result.planning_time).count(),
      .allocations = after - before,
      .ok = result.planning_success() ? 1 : 0};
}


}  // namespace

int main(int argc, char** argv) {
  const uint32_t chains =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::printf("%5s %9s %10s %14s %16s %8s\n", "run", "demands", "plan ms", "demands/s",
              "allocs/demand", "success");
  double best = 0;
  for (int index = 1; index <= runs; ++index) {
    const std::optional<Figures> figures =
        supply::bench::run_in_child<Figures>([&] { return run(chains); });
    if (!figures) {
      std::printf("%5d failed\n", index);
      return 1;
    }
    const double per_second = figures->demands / (figures->planning_ms / 1000.0);
    if (per_second > best) best = per_second;
    std::printf("%5d %9llu %10.1f %14.0f %16.1f %8s\n", index,
                static_cast<unsigned long long>(figures->demands), figures->planning_ms, per_second,
                static_cast<double>(figures->allocations) / figures->demands,
                figures->ok ? "yes" : "NO");
    std::fflush(stdout);
  }
  std::printf("best: %.0f demands/s on one core\n", best);
  return 0;
}
