#!/usr/bin/env python3
"""Landed cost and the stochastic simulation on the sample laptop network.

    python3 bench/analytics_bench.py [--landed-size SIZE] [--simulation-size SIZE] [--days N]
                                     [--horizon N]

Each measurement runs in a fresh interpreter (registries and "Base" live as long as the
process):
- landed cost: the network of --landed-size (default MEDIUM) built and planned, then the first
  calculate_landed_costs_bulk (pegging, walks, pricing: the rows computed) and a second call
  (served from the cache), as rows per second; calculate_landed_costs as objects for scale;
- simulation: the network of --simulation-size (default SMALL) built and levelled, one
  PySimulation.run over --days days (default 90) from 2024-01-15 with a look-ahead of
  --horizon days (default 7), as simulated days and SKU-days per second; then "Base" is reset
  and the same demands are planned once with PyDemandPlanner. A day plans every demand due
  within its window, so the run plans demands many times over; the run's time is compared
  with that many demand plannings at the once-only rate (the overhead of the day loop).
"""

import argparse
import json
import subprocess
import sys
import textwrap

LANDED = textwrap.dedent(
    """
    import json, resource, sys, time
    import supply
    built = supply.create_scaled_laptop_supply_chain(sys.argv[1])
    start = time.perf_counter()
    columns = supply.calculate_landed_costs_bulk()
    first = time.perf_counter() - start
    start = time.perf_counter()
    again = supply.calculate_landed_costs_bulk()
    cached = time.perf_counter() - start
    start = time.perf_counter()
    rows = supply.calculate_landed_costs()
    objects = time.perf_counter() - start
    assert len(rows) == len(columns["lot_id"]) == len(again["lot_id"])
    print(json.dumps({
        "demands": built["demands_created"], "rows": len(rows), "first_s": first,
        "cached_s": cached, "objects_s": objects,
        "peak_rss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
    }))
    """
)

SIMULATION = textwrap.dedent(
    """
    import datetime, json, resource, sys, time
    import supply
    size, days, horizon = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    supply.create_scaled_laptop_supply_chain(size, plan_demands=False)
    demands = supply.get_all_demands()
    skus = len(supply.get_all_skus())
    first = datetime.date(2024, 1, 15)
    end = first + datetime.timedelta(days=days)
    sim = supply.PySimulation(str(first), str(first), str(end), horizon)
    sim.initialize()
    start = time.perf_counter()
    sim.run(demands, 0)
    run_s = time.perf_counter() - start
    # The demand plannings the run made: each simulated day plans the demands due within
    # [day, day + horizon]; the last day plans and then stops.
    due = [datetime.date.fromisoformat(d.request_date) for d in demands]
    plannings = 0
    for offset in range(days):
        day = first + datetime.timedelta(days=offset)
        window_end = day + datetime.timedelta(days=horizon)
        plannings += sum(1 for date in due if day <= date <= window_end)
    supply.reset_network()
    start = time.perf_counter()
    supply.PyDemandPlanner().plan_demand_list(demands, 0)
    plan_s = time.perf_counter() - start
    print(json.dumps({
        "skus": skus, "demands": len(demands), "days": days, "run_s": run_s,
        "plannings": plannings, "plan_once_s": plan_s,
        "peak_rss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
    }))
    """
)


def child(code, *args):
    result = subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                            text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"child failed ({result.returncode}):\n{result.stderr}")
    return json.loads(result.stdout.splitlines()[-1])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--landed-size", default="MEDIUM")
    parser.add_argument("--simulation-size", default="SMALL")
    parser.add_argument("--days", type=int, default=90)
    parser.add_argument("--horizon", type=int, default=7)
    options = parser.parse_args(argv)

    landed = child(LANDED, options.landed_size)
    print(f"Landed cost, laptop network {options.landed_size} "
          f"({landed['demands']} demands planned, {landed['rows']} rows)")
    for label, seconds in (("first call (peg, walk, price)", landed["first_s"]),
                           ("cached call, columns", landed["cached_s"]),
                           ("cached call, row objects", landed["objects_s"])):
        print(f"  {label:<32} {seconds * 1000:9.1f} ms  {landed['rows'] / seconds:12,.0f} rows/s")
    print(f"  peak RSS {landed['peak_rss_kib'] / 1024:.0f} MiB")

    sim = child(SIMULATION, options.simulation_size, options.days, options.horizon)
    run_s = sim["run_s"]
    per_planning = sim["plan_once_s"] / sim["demands"]
    planning_share = sim["plannings"] * per_planning
    print(f"\nSimulation, laptop network {options.simulation_size} ({sim['skus']} SKUs, "
          f"{sim['demands']} demands), one run of {sim['days']} days, horizon "
          f"{options.horizon}")
    print(f"  run                  {run_s * 1000:9.1f} ms  {sim['days'] / run_s:9.1f} days/s  "
          f"{sim['skus'] * sim['days'] / run_s:12,.0f} SKU-days/s")
    print(f"  planning once        {sim['plan_once_s'] * 1000:9.1f} ms  "
          f"{sim['demands'] / sim['plan_once_s']:12,.0f} demands/s")
    print(f"  the run planned {sim['plannings']:,} demands ({sim['plannings'] / sim['demands']:.1f}"
          f" x each): {planning_share * 1000:.1f} ms at the once-only rate, "
          f"{run_s / planning_share:.2f} x that in all")
    print(f"  peak RSS {sim['peak_rss_kib'] / 1024:.0f} MiB")


if __name__ == "__main__":
    main(sys.argv[1:])
