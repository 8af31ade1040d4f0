#!/usr/bin/env python3
"""The engine's figures of speed and memory, each measured in a fresh interpreter.

    python3 bench/core_targets.py [--large] [--no-callgrind] [--no-http]

Prints, for the sample laptop network:
- instructions per demand of create_scaled_laptop_supply_chain("SMALL") (callgrind, through
  bench/instructions_per_demand.sh);
- build-and-plan time, peak RSS (before any copy) and resident memory per chain at SMALL and MEDIUM (and LARGE
  with --large, with its time against MEDIUM's);
- the time of a copy of the planned MEDIUM "Base" against the time of building and planning it;
- GET /skus against GET /health requests per second on the SMALL network (bench/http_load.py).
"""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap

BENCH = pathlib.Path(__file__).resolve().parent

CHILD = textwrap.dedent(
    """
    import json, resource, sys, time

    def rss_kib():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * resource.getpagesize() // 1024

    import supply
    before = rss_kib()
    started = time.perf_counter()
    result = supply.create_scaled_laptop_supply_chain(sys.argv[1])
    built = time.perf_counter() - started
    after = rss_kib()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    copy_seconds = None
    if sys.argv[2] == "copy":
        started = time.perf_counter()
        supply.PyScenario("core-targets-copy", "Base")
        copy_seconds = time.perf_counter() - started
    print(json.dumps({
        "chains": result["num_chains"], "demands": result["demands_created"],
        "success": result["planning_success"], "seconds": built, "copy_seconds": copy_seconds,
        "network_kib": after - before,
        "peak_kib": peak,
    }))
    """
)


def run_size(size, copy=False):
    output = subprocess.run([sys.executable, "-c", CHILD, size, "copy" if copy else "-"],
                            check=True, capture_output=True, text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def instructions_per_demand():
    # The same interpreter (and so the same module) as the other figures.
    output = subprocess.run(["bash", str(BENCH / "instructions_per_demand.sh"), "SMALL"],
                            check=True, capture_output=True, text=True,
                            env={**os.environ, "PYTHON": sys.executable}).stdout
    match = re.search(r"per demand:\s+(\d+)", output)
    return int(match.group(1)) if match else None


def http_ratio():
    output = subprocess.run([sys.executable, str(BENCH / "http_load.py"), "--laptop", "SMALL",
                             "--seconds", "3"], check=True, capture_output=True,
                            text=True).stdout
    rates = dict(re.findall(r"^(/\w+)\s+\d+ req\s+[\d.]+ s\s+(\d+) req/s", output, re.M))
    return int(rates["/health"]), int(rates["/skus"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--large", action="store_true", help="also LARGE (about 5 GB)")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--no-http", action="store_true")
    options = parser.parse_args()

    if not options.no_callgrind:
        print(f"instructions per demand (SMALL, build+level+plan): {instructions_per_demand()}")
    sizes = ["SMALL", "MEDIUM"] + (["LARGE"] if options.large else [])
    runs = {size: run_size(size, copy=(size == "MEDIUM")) for size in sizes}
    for size, run in runs.items():
        per_chain = run["network_kib"] / run["chains"]
        print(f"{size:<7} {run['demands']:>9} demands  build+plan {run['seconds'] * 1000:9.0f} ms"
              f"  {run['demands'] / run['seconds']:>9.0f} demands/s  {per_chain:6.1f} KiB/chain"
              f"  peak RSS {run['peak_kib'] / 1024:7.1f} MiB"
              f"{'' if run['success'] else '  (planning failed)'}")
    medium = runs["MEDIUM"]
    print(f"copy of the planned MEDIUM Base: {medium['copy_seconds'] * 1000:.0f} ms, "
          f"{100 * medium['copy_seconds'] / medium['seconds']:.1f} % of building and planning it")
    if "LARGE" in runs:
        print(f"LARGE/MEDIUM time: {runs['LARGE']['seconds'] / medium['seconds']:.2f}x "
              "(10x the data)")
    if not options.no_http:
        health, skus = http_ratio()
        print(f"GET /skus on SMALL: {skus} req/s, {100 * skus / health:.1f} % of GET /health's "
              f"{health} req/s")


if __name__ == "__main__":
    main()
