#!/usr/bin/env python3
"""Time of a scenario copy: "Base" is built and planned at --size, then copied --copies times
into a new scenario (each copy deleted before the next), in a fresh interpreter.

    python3 bench/scenario_copy.py [--size MEDIUM] [--copies 3]

Prints the build-and-plan time, each copy's time (with the processor time of all its threads)
and the best copy as a share of the build. Wall-clock times: on a shared machine compare runs
made close together; the processor time varies less with the machine's load. Uses the
installed `supply` module (or PYTHONPATH).
"""

import argparse
import json
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent(
    """
    import json, os, sys, time
    import supply

    # The build and the copy print progress lines on fd 1: only the figures go to the parent.
    report = os.fdopen(os.dup(1), "w")
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)

    size, copies = sys.argv[1], int(sys.argv[2])
    start, cpu = time.perf_counter(), time.process_time()
    supply.create_scaled_laptop_supply_chain(size)
    figures = {"build_s": time.perf_counter() - start, "build_cpu_s": time.process_time() - cpu,
               "copy_s": [], "copy_cpu_s": []}
    for _ in range(copies):
        start, cpu = time.perf_counter(), time.process_time()
        copy = supply.PyScenario("Copy", "Base")
        figures["copy_s"].append(time.perf_counter() - start)
        figures["copy_cpu_s"].append(time.process_time() - cpu)
        copy.delete()
    report.write(json.dumps(figures) + "\\n")
    report.flush()
    os._exit(0)
    """
)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", default="MEDIUM", choices=["SMALL", "MEDIUM", "LARGE"])
    parser.add_argument("--copies", type=int, default=3)
    args = parser.parse_args()

    done = subprocess.run([sys.executable, "-c", CHILD, args.size, str(args.copies)],
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"child failed with {done.returncode}:\n{done.stderr}")
    figures = json.loads(done.stdout.strip().splitlines()[-1])
    build = figures["build_s"]
    print(f"{args.size}: build and plan {build:.3f} s (processor {figures['build_cpu_s']:.3f} s)")
    for index, (seconds, cpu) in enumerate(zip(figures["copy_s"], figures["copy_cpu_s"]), 1):
        print(f"copy {index}: {seconds:.3f} s (processor {cpu:.3f} s)")
    best = min(figures["copy_s"], default=float("nan"))
    print(f"best copy: {best:.3f} s = {100 * best / build:.1f} % of build and plan")


if __name__ == "__main__":
    main()
