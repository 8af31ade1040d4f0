// Builds, levels and plans the sample laptop network at growing sizes, as the module's
// create_scaled_laptop_supply_chain does, and prints, per size, the time to build (reset,
// chains, demands and levels), the time to plan, the planning throughput and the peak resident
// memory.
//
//   laptop_bench [chains ...]   (default: 1000, 10000 and, when memory allows, 100000)
//
// Registries live for the whole process and peak memory only grows, so every size runs in a
// child process of its own and reports back through a pipe.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "models/demand.h"
#include "models/scenario.h"
#include "run_in_child.h"
#include "scale/laptop_sc_scaled.h"
#include "utilities/levelize.h"

namespace {

struct Figures {
  uint32_t chains = 0;
  uint64_t demands = 0;
  double creation_ms = 0;
  double planning_ms = 0;
  uint64_t peak_kib = 0;
  uint64_t unmet = 0;  // demands not fully planned, which this network should never have
  int ok = 0;
};

// A "Name:   123 kB" line of a /proc file, in KiB.
std::optional<uint64_t> kib_field(const char* path, const std::string& name) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind(name + ":", 0) == 0)
      return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return std::nullopt;
}

Figures run(uint32_t chains) {
  using namespace supply;
  const auto result = laptop_sc_scaled::create_scaled_laptop_supply_chain(
      {.chains = chains,
       .before_planning = [] { levelize::update_sku_levels_with_scenario(kBaseScenario); }});
  Figures figures{
      .chains = chains,
      .demands = result.total_demands,
      .creation_ms = std::chrono::duration<double, std::milli>(result.creation_time).count(),
      .planning_ms = std::chrono::duration<double, std::milli>(result.planning_time).count(),
      .peak_kib = kib_field("/proc/self/status", "VmHWM").value_or(0),
      .ok = result.planning_success() ? 1 : 0};
  for (const auto& demand : Demand::get_all_demands_with_scenario(kBaseScenario)) {
    const auto locked = demand->lock();
    if (locked->planned_quantity() < locked->quantity - 1e-6) ++figures.unmet;
  }
  return figures;
}


void print_row(const Figures& f) {
  const double per_second = f.planning_ms > 0 ? f.demands / (f.planning_ms / 1000.0) : 0.0;
  std::printf("%9u %9llu %12.1f %12.1f %14.0f %12.1f %8s %7llu\n", f.chains,
              static_cast<unsigned long long>(f.demands), f.creation_ms, f.planning_ms, per_second,
              f.peak_kib / 1024.0, f.ok ? "yes" : "NO", static_cast<unsigned long long>(f.unmet));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes;
  for (int index = 1; index < argc; ++index) {
    sizes.push_back(static_cast<uint32_t>(std::strtoul(argv[index], nullptr, 10)));
  }
  const bool by_default = sizes.empty();
  if (by_default) sizes = {1000, 10000, 100000};

  std::printf("%9s %9s %12s %12s %14s %12s %8s %7s\n", "chains", "demands", "create ms", "plan ms",
              "demands/s", "peak MiB", "success", "unmet");
  std::optional<Figures> previous;
  for (const uint32_t chains : sizes) {
    if (by_default && previous && previous->chains > 0) {
      // Memory grows linearly with the chains: skip a size that would not fit with room to spare.
      const double needed_kib =
          static_cast<double>(previous->peak_kib) * chains / previous->chains * 1.5;
      const uint64_t available = kib_field("/proc/meminfo", "MemAvailable").value_or(0);
      if (needed_kib > static_cast<double>(available)) {
        std::printf("%9u skipped: about %.0f MiB needed, %.0f MiB available\n", chains,
                    needed_kib / 1024.0, available / 1024.0);
        continue;
      }
    }
    const std::optional<Figures> figures =
        supply::bench::run_in_child<Figures>([&] { return run(chains); });
    if (!figures) {
      std::printf("%9u failed\n", chains);
      return 1;
    }
    print_row(*figures);
    previous = figures;
  }
  return 0;
}
