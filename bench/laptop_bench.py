#!/usr/bin/env python3
"""create_scaled_laptop_supply_chain from Python, size by size.

    python3 bench/laptop_bench.py [SIZE ...]   (default: SMALL MEDIUM, and LARGE when more
                                                than 8 GiB of memory is available)

Registries live as long as the process and peak memory only grows, so each size runs in a
fresh interpreter of its own, which reports the call's dict and its peak resident memory.
Prints, per size: the call's own time (building, levelling and planning: execution_time_ms),
the demands made, demands per second over that time, and the child's peak RSS.
"""

import json
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent(
    """
    import json, resource, sys
    import supply
    result = supply.create_scaled_laptop_supply_chain(sys.argv[1])
    # ru_maxrss is in KiB on Linux.
    result["peak_rss_kib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps(result))
    """
)

LARGE_NEEDS_KIB = 8 * 1024 * 1024


def mem_available_kib():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1])
    return 0


def run(size):
    child = subprocess.run(
        [sys.executable, "-c", CHILD, size], capture_output=True, text=True, check=False
    )
    if child.returncode != 0:
        raise SystemExit(f"{size}: child failed ({child.returncode}):\n{child.stderr}")
    return json.loads(child.stdout.splitlines()[-1])


def main(argv):
    sizes = argv or ["SMALL", "MEDIUM", "LARGE"]
    header = f"{'size':<8} {'chains':>8} {'demands':>10} {'ms':>9} {'demands/s':>11} " \
             f"{'peak RSS MiB':>13} {'planned':>8}"
    print(header)
    print("-" * len(header))
    for size in sizes:
        if size == "LARGE" and not argv and mem_available_kib() <= LARGE_NEEDS_KIB:
            print(f"{size:<8} skipped: {mem_available_kib() / 1048576:.1f} GiB available, "
                  "more than 8 GiB wanted")
            continue
        result = run(size)
        milliseconds = result["execution_time_ms"]
        rate = result["total_demands"] / (milliseconds / 1000) if milliseconds else float("inf")
        print(
            f"{size:<8} {result['num_chains']:>8,} {result['total_demands']:>10,} "
            f"{milliseconds:>9,} {rate:>11,.0f} {result['peak_rss_kib'] / 1024:>13,.0f} "
            f"{'yes' if result['planning_success'] else 'NO':>8}",
            flush=True,
        )


if __name__ == "__main__":
    main(sys.argv[1:])
