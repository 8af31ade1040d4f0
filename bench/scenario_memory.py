#!/usr/bin/env python3
"""Resident memory around scenario deletion: does a deleted scenario give its memory back?

    python3 bench/scenario_memory.py [--cycles 300] [--size MEDIUM] [--copies 3]

Two runs, each in a fresh interpreter of its own (registries live as long as the process):

1. Small scenarios: --cycles times, a scenario is made under one id, given a small planned
   network (on-hand stock, an operation, a planned demand, pegged lots) and deleted. Prints the
   resident size after a warm-up of 10 cycles and at the end, and the growth per cycle.
2. Copies: "Base" is built at --size by create_scaled_laptop_supply_chain (planned), then
   --copies times copied into a scenario and the copy deleted. Prints the resident size with
   "Base" alone, after each copy and after each deletion, and each deletion's size as a share
   of the "Base"-only size.

Uses the installed `supply` module (or PYTHONPATH). Keep --size at SMALL or MEDIUM on a shared
machine: LARGE takes several GiB per copy.
"""

import argparse
import json
import subprocess
import sys
import textwrap

COMMON = textwrap.dedent(
    """
    import json, os, sys
    import supply

    def rss_kib():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    # The copy and the planner print progress lines on fd 1: only the figures go to the parent.
    report = os.fdopen(os.dup(1), "w")
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    """
)

SMALL_CYCLES = COMMON + textwrap.dedent(
    """
    def small_scenario(scenario):
        made = supply.PyScenario(scenario)
        fg = supply.PySKU.create("FG", "Plant", scenario)
        c1 = supply.PySKU.create("C1", "Plant", scenario)
        assemble = supply.PyOperation("Assemble", 2, 1, 1, scenario)
        assemble.add_produce_flow(fg, 1.0)
        assemble.add_consume_flow(c1, 1.0)
        fg.process_sources()
        for day in range(1, 11):
            c1.add_on_hand(f"2024-01-{day:02d}", 10)
            fg.add_on_hand(f"2024-01-{day:02d}", 2)
        supply.levelize_supply_chain(scenario)
        demands = [supply.PyDemand(f"D{day}", 5, f"2024-02-{day:02d}", 30, fg, scenario)
                   for day in range(1, 11)]
        supply.PyDemandPlanner().plan_demand_list(demands, 0)
        fg.create_peggings()
        c1.create_peggings()
        made.delete()

    cycles = int(sys.argv[1])
    warm_up = 10
    for _ in range(warm_up):
        small_scenario("Small")
    before = rss_kib()
    for _ in range(cycles):
        small_scenario("Small")
    after = rss_kib()
    report.write(json.dumps({"cycles": cycles, "before_kib": before, "after_kib": after}) + "\\n")
    """
)

COPY_CYCLES = COMMON + textwrap.dedent(
    """
    size, copies = sys.argv[1], int(sys.argv[2])
    supply.create_scaled_laptop_supply_chain(size)
    figures = {"base_kib": rss_kib(), "copied_kib": [], "deleted_kib": []}
    for _ in range(copies):
        copy = supply.PyScenario("Copy", "Base")
        figures["copied_kib"].append(rss_kib())
        copy.delete()
        figures["deleted_kib"].append(rss_kib())
    report.write(json.dumps(figures) + "\\n")
    """
)


def run_child(code, *args):
    done = subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                          text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"child failed with {done.returncode}:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cycles", type=int, default=300)
    parser.add_argument("--size", default="MEDIUM", choices=["SMALL", "MEDIUM", "LARGE"])
    parser.add_argument("--copies", type=int, default=3)
    args = parser.parse_args()

    small = run_child(SMALL_CYCLES, args.cycles)
    growth = (small["after_kib"] - small["before_kib"]) / small["cycles"]
    print(f"small scenario, {small['cycles']} create/delete cycles: "
          f"RSS {mib(small['before_kib'])} -> {mib(small['after_kib'])}, "
          f"{growth:.1f} KiB per cycle")

    copies = run_child(COPY_CYCLES, args.size, args.copies)
    base = copies["base_kib"]
    print(f"{args.size} Base alone: RSS {mib(base)}")
    for index, (copied, deleted) in enumerate(zip(copies["copied_kib"], copies["deleted_kib"]), 1):
        print(f"copy {index}: RSS {mib(copied)} with the copy, {mib(deleted)} after deleting it "
              f"({100.0 * deleted / base:.1f}% of Base alone)")


if __name__ == "__main__":
    main()
