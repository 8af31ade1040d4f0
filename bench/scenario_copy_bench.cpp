// The scenario copy alone: the sample laptop network is built and planned in "Base", then
// copied into a new scenario a few times (each copy deleted before the next). Prints the build
// and plan time, and per copy its wall and processor time (the kernel's part apart), its heap
// allocations and its page faults.
//
//   scenario_copy_bench [chains] [copies] [lines]
//
// Defaults: 1000 chains (the SMALL size), 3 copies. `lines`: a file that receives the progress
// lines of the build and the copies (with each phase's time), by default /dev/null.
//
// Under callgrind, only the copies are counted when instrumentation starts off:
//   valgrind --tool=callgrind --instr-atstart=no build/bench/scenario_copy_bench 1000 1
// The figures go to standard error.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "allocation_counter.h"
#include "models/scenario.h"
#include "scale/laptop_sc_scaled.h"

namespace {

double process_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The kernel's processor time of all threads so far and the page faults they took (those the
// kernel served ahead of a touch on request included).
struct KernelUse {
  double seconds = 0.0;
  long faults = 0;
};

KernelUse kernel_use() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return {.seconds = static_cast<double>(use.ru_stime.tv_sec) +
                     static_cast<double>(use.ru_stime.tv_usec) * 1e-6,
          .faults = use.ru_minflt + use.ru_majflt};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace supply;
  const uint32_t chains =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000;
  const int copies = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* const lines = argc > 3 ? argv[3] : "/dev/null";

  // Progress lines of the build and the copies would drown the figures.
  const int lines_fd = open(lines, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (lines_fd < 0 || dup2(lines_fd, STDOUT_FILENO) < 0) return 1;

  const auto build_start = std::chrono::steady_clock::now();
  const double build_cpu = process_seconds();
  const auto result = laptop_sc_scaled::create_scaled_laptop_supply_chain({.chains = chains});
  if (!result.planning_success()) return 1;
  const double build_s = seconds_since(build_start);
  std::fprintf(stderr, "%u chains: build and plan %.3f s (processor %.3f s)\n", chains, build_s,
               process_seconds() - build_cpu);

  double best = -1.0;
  for (int copy = 1; copy <= copies; ++copy) {
    const uint64_t before = supply::bench::allocations_so_far();
    const double cpu = process_seconds();
    const KernelUse kernel = kernel_use();
    const auto start = std::chrono::steady_clock::now();
    CALLGRIND_START_INSTRUMENTATION;
    const Shared<Scenario> scenario =
        Scenario::new_scenario("Copy", std::optional<std::string>("Base"), "a copy");
    CALLGRIND_STOP_INSTRUMENTATION;
    const double seconds = seconds_since(start);
    const double cpu_s = process_seconds() - cpu;
    const KernelUse kernel_after = kernel_use();
    const uint64_t made = supply::bench::allocations_so_far() - before;
    std::fprintf(stderr,
                 "copy %d: %.3f s (processor %.3f s, kernel %.3f s), %llu allocations, %ld page "
                 "faults\n",
                 copy, seconds, cpu_s, kernel_after.seconds - kernel.seconds,
                 static_cast<unsigned long long>(made), kernel_after.faults - kernel.faults);
    if (best < 0 || seconds < best) best = seconds;
    Scenario::delete_scenario(*scenario->lock());
  }
  if (best >= 0) {
    std::fprintf(stderr, "best copy: %.3f s = %.1f %% of build and plan\n", best,
                 100.0 * best / build_s);
  }
  return 0;
}
