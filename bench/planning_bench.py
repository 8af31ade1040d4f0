"""Planning benchmark, run by hand: builds a generated network through the Python API, creates
demands, plans them with PyDemandPlanner and reports sizes, times, throughput and peak memory.

The network: every product is assembled at every location from a few of that location's
components (which are in stock) on that location's assembly line, whose capacity comes in
weekly buckets. Demands ask for random products at random locations on random days.

    python3 bench/planning_bench.py                      # about 3,000 SKUs, 30,000 demands
    python3 bench/planning_bench.py --products 400 --demands 60000 --unconstrained
"""

import argparse
import datetime
import random
import resource
import time

import supply

START = datetime.date(2025, 1, 6)  # a Monday


def day(offset):
    return (START + datetime.timedelta(days=offset)).isoformat()


def build(args, scenario, rng):
    counts = {"skus": 0, "operations": 0, "resources": 0}
    finished = []
    for location_index in range(args.locations):
        location = f"Plant{location_index:03d}"
        components = []
        for component_index in range(args.components):
            sku = supply.PySKU.create(f"C{component_index:04d}", location, scenario)
            sku.add_on_hand(day(0), rng.randint(args.stock // 2, args.stock))
            # A second delivery halfway, so that late demands can still be met.
            sku.add_on_hand(day(args.weeks * 7 // 2), rng.randint(args.stock // 4, args.stock))
            components.append(sku)
        line = supply.PyResource(f"Line@{location}", scenario)
        for week in range(args.weeks):
            line.set_capacity(day(7 * week), args.capacity)
        counts["skus"] += len(components)
        counts["resources"] += 1
        for product_index in range(args.products):
            product = supply.PySKU.create(f"P{product_index:04d}", location, scenario)
            operation = supply.PyOperation(f"Make-P{product_index:04d}@{location}",
                                           rng.randint(1, 3), 1, 1, scenario)
            operation.add_produce_flow(product, 1.0)
            for component in rng.sample(components, args.per_product):
                operation.add_bom_component(component, float(rng.randint(1, 3)))
            operation.add_resource(line, 1.0)
            product.process_sources()
            finished.append(product)
            counts["skus"] += 1
            counts["operations"] += 1
    return finished, counts


def make_demands(args, scenario, rng, finished):
    horizon = args.weeks * 7 - 14
    return [
        supply.PyDemand(f"D{index:06d}", float(rng.randint(1, args.max_quantity)),
                        day(rng.randint(7, horizon)), args.lateness, rng.choice(finished),
                        scenario)
        for index in range(args.demands)
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--products", type=int, default=200)
    parser.add_argument("--locations", type=int, default=10)
    parser.add_argument("--components", type=int, default=100, help="per location")
    parser.add_argument("--per-product", type=int, default=3, help="components per product")
    parser.add_argument("--stock", type=int, default=3000, help="largest initial component stock")
    parser.add_argument("--weeks", type=int, default=26)
    parser.add_argument("--capacity", type=float, default=1300.0, help="per line and week")
    parser.add_argument("--demands", type=int, default=30000)
    parser.add_argument("--max-quantity", type=int, default=20)
    parser.add_argument("--lateness", type=int, default=30)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--unconstrained", action="store_true")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    scenario = "Bench"  # its own scenario, so that nothing else in the process is in the way

    started = time.perf_counter()
    finished, counts = build(args, scenario, rng)
    built = time.perf_counter()
    demands = make_demands(args, scenario, rng, finished)
    created = time.perf_counter()

    planner = supply.PyDemandPlanner()
    plan = planner.plan_demand_list_unconstrained if args.unconstrained else planner.plan_demand_list
    plan(demands, 0)
    planned = time.perf_counter()

    requested = sum(d.quantity for d in demands)
    satisfied = sum(d.planned_quantity for d in demands)
    operation_plans = sum(len(op.get_operation_plans())
                          for op in supply.get_all_operations(scenario))
    peak_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024  # KiB on Linux

    planning_seconds = planned - created
    print(f"network: {counts['skus']} SKUs, {counts['operations']} operations, "
          f"{counts['resources']} resources, {len(demands)} demands"
          f"{' (unconstrained)' if args.unconstrained else ''}")
    print(f"build seconds:    {built - started:8.3f}")
    print(f"demand seconds:   {created - built:8.3f}")
    print(f"planning seconds: {planning_seconds:8.3f}")
    print(f"demands planned per second: {len(demands) / planning_seconds:,.0f}")
    print(f"satisfied: {satisfied:,.0f} of {requested:,.0f} requested; "
          f"{operation_plans} operation plans")
    print(f"peak memory: {peak_mib:,.1f} MiB")


if __name__ == "__main__":
    main()
