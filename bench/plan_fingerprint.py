#!/usr/bin/env python3
"""A fingerprint of everything planning leaves behind, for checking that a change to the engine
plans exactly as before.

    python3 bench/plan_fingerprint.py                 # prints the SHA-256 of the dump
    python3 bench/plan_fingerprint.py --dump out.txt  # also writes the dump, for diffing

Runs in a child interpreter (so the logger and "Base" start clean) and plans:
- the sample laptop network at SMALL (alternates, simultaneous flows, capacity);
- a generated network in a scenario of its own with multi-step processes, alternates with
  effective periods and priorities, lot sizes, lead times, optimal SKUs, late and short
  demands, planned constrained with full traces for a few demands, then unconstrained and
  undone;
- a min/max policy search of the simulation on "Base" (zero-variance, so deterministic).
Then dumps, sorted by name, every SKU's inventory profile, every operation's plans with their
flows, every resource's buckets, every demand's planned quantity and printed plan rows, the
logged plan tables (which carry plan ids) and the traces. Lot ids and plan ids come from
process-wide counters, so the dump is only comparable between runs of the same script.
"""

import sys
import textwrap

from fingerprint import print_fingerprint

CHILD = textwrap.dedent(
    r'''
    import random

    S = "FP"
    rng = random.Random(11)
    out = []

    supply.set_log_level("info")

    # 1. The laptop network in "Base".
    out.append(captured(lambda: supply.create_scaled_laptop_supply_chain("SMALL")))

    # 2. A generated network.
    lines = []
    for index in range(3):
        line = supply.PyResource(f"Line{index}", S)
        for week in range(12):
            line.set_capacity(day(7 * week), 60 + 10 * index)
        lines.append(line)
    components = []
    for index in range(12):
        sku = supply.PySKU.create(f"C{index}", "P", S)
        sku.add_on_hand(day(0), rng.randint(50, 400))
        if index % 3 == 0:
            sku.add_on_hand(day(30), rng.randint(50, 200))
        components.append(sku)
    finished = []
    for index in range(10):
        product = supply.PySKU.create(f"F{index}", "P", S)
        kind = index % 4
        if kind == 0:  # one operation with lot sizes
            op = supply.PyOperation(f"Make{index}", rng.randint(0, 3), 5, 5, S)
            op.add_produce_flow(product, 1.0)
            for component in rng.sample(components, 2):
                op.add_bom_component(component, float(rng.randint(1, 3)))
            op.add_resource(rng.choice(lines), 1.0)
        elif kind == 1:  # alternates with effective periods and priorities
            for alt in range(2):
                op = supply.PyOperation(f"Alt{index}_{alt}", alt + 1, 1, 1, S)
                op.add_produce_flow(product, 1.0)
                op.add_consume_flow(rng.choice(components), 1.0)
                op.add_resource(lines[alt], 1.0)
                op.add_period(alt + 1, day(0), day(40 + 20 * alt))
        elif kind == 2:  # a two-step process
            wip = supply.PySKU.create(f"W{index}", "P", S)
            process = supply.PyMultiStepProcess(f"Proc{index}", 1, 2, 2, S)
            first = supply.PyOperation(f"Step{index}a", 1, 1, 1, S)
            first.add_produce_flow(wip, 1.0)
            first.add_consume_flow(rng.choice(components), 2.0)
            first.add_resource(lines[2], 1.0)
            second = supply.PyOperation(f"Step{index}b", 2, 1, 1, S)
            second.add_produce_flow(product, 1.0)
            second.add_consume_flow(wip, 1.0)
            process.add_step(first)
            process.add_step(second)
            wip.process_sources()
        else:  # optimal planning from a simple operation
            op = supply.PyOperation(f"Opt{index}", 1, 1, 1, S)
            op.add_produce_flow(product, 1.0)
            op.add_consume_flow(rng.choice(components), 1.0)
            product.enable_optimal_planning()
            product.add_on_hand(day(3), 20)
        product.process_sources()
        finished.append(product)
    supply.levelize_supply_chain(S)
    demands = [supply.PyDemand(f"D{index:03d}", float(rng.randint(1, 40)),
                               day(rng.randint(5, 60)), rng.choice([0, 5, 30]),
                               rng.choice(finished), S)
               for index in range(150)]
    planner = supply.PyDemandPlanner()
    out.append(captured(lambda: planner.plan_demand_list(demands[:5], 1)))
    out.append(captured(lambda: planner.plan_demand_list(demands[5:], 0)))
    extra = [supply.PyDemand(f"U{index}", 25.0, day(10 + index), 0, rng.choice(finished), S)
             for index in range(10)]
    unconstrained = supply.PyDemandPlanner()
    out.append(captured(lambda: unconstrained.plan_demand_list_unconstrained(extra, 0)))
    out.append(captured(unconstrained.unplan_unconstrained_plans))

    # 3. A min/max search on "Base", without randomness.
    sim = supply.PySimulation("2024-01-28", "2024-01-28", "2024-02-12", 5)
    sim.add_sku_replenishment_policies("Laptop@DC_1", [(50, 400), (0, 100)])
    base_demands = supply.get_all_demands()
    metrics = []
    out.append(captured(lambda: metrics.extend(
        sim.invoke_with_sku_policies("Laptop@DC_1", base_demands))))
    out.append(repr([(m.fill_rate, m.requested_quantity) for m in metrics]))

    # The state left behind.
    for scenario in ("Base", S):
        for sku in sorted(supply.get_all_skus(scenario), key=lambda s: s.name):
            out.append(f"sku {scenario} {sku.name} {sku.get_inventory_profile()!r}")
        for op in sorted(supply.get_all_operations(scenario), key=lambda o: o.name):
            out.append(f"op {scenario} {op.name} {op.get_operation_plans()!r}")
            out.append(captured(op.print_operation_plans))
        for resource in sorted(supply.get_all_resources(scenario), key=lambda r: r.name):
            out.append(f"res {scenario} {resource.name} {resource.get_capacity_buckets()!r}")
        for demand in sorted(supply.get_all_demands(scenario), key=lambda d: d.id):
            out.append(f"dem {scenario} {demand.id} {demand.quantity!r} "
                       f"{demand.planned_quantity!r}")
            out.append(captured(demand.print_demand_plan))
    sys.stdout.write("\n".join(out))
    '''
)


def main(argv):
    print_fingerprint(CHILD, __doc__.splitlines()[0], argv)


if __name__ == "__main__":
    main(sys.argv[1:])
