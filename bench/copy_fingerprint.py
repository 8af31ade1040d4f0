#!/usr/bin/env python3
"""A fingerprint of what scenario copies leave behind, for checking that a change to the copy
carries exactly what it carried before.

    python3 bench/copy_fingerprint.py                 # prints the SHA-256 of the dump
    python3 bench/copy_fingerprint.py --dump out.txt  # also writes the dump, for diffing

Runs in a child interpreter and plans the sample laptop network at SMALL in "Base" and a small
generated network (simultaneous flows and resources, alternates, on-hand receipts, planned
demands) in a scenario of its own, then copies:
- "Base" into a new scenario, and that copy into another (a copy of a copy);
- "Base" a second time into the first copy (every kind already there: plans double);
- the generated network into a new scenario, and into one that already holds a namesake
  resource with buckets of its own and an SKU (the kinds held before and the others mixed).
Then dumps each copy, sorted by name: every SKU's inventory profile and producers, every
operation's fields, flows and plans (without ids), every resource's buckets, every demand with
its printed plan rows. Orders the copy never kept stable (listing orders, the order producers
were added in, plan ids) are left out, so the dump compares across versions of the engine.
"""

import sys
import textwrap

from fingerprint import print_fingerprint

CHILD = textwrap.dedent(
    r'''
    import random

    def generated(s):
        rng = random.Random(5)
        lines = []
        for index in range(3):
            line = supply.PyResource(f"Line{index}", s)
            for week in range(10):
                line.set_capacity_with_line_utilization(day(7 * week), 50 + 10 * index, 0.9)
            lines.append(line)
        parts = []
        for index in range(8):
            sku = supply.PySKU.create(f"C{index}", "P", s)
            sku.add_on_hand(day(0), rng.randint(50, 300))
            if index % 2 == 0:
                sku.add_on_hand(day(20), rng.randint(10, 90))
            parts.append(sku)
        finished = []
        for index in range(6):
            product = supply.PySKU.create(f"F{index}", "P", s)
            if index % 3 == 0:  # two producers: an alternate group
                for alt in range(2):
                    op = supply.PyOperation(f"Alt{index}_{alt}", alt + 1, 1, 1, s)
                    op.add_produce_flow(product, 1.0)
                    op.add_consume_flow(rng.choice(parts), 1.0)
                    op.add_resource(lines[alt], 1.0)
            else:  # a bill of material and two lines used together
                op = supply.PyOperation(f"Make{index}", rng.randint(0, 2), 2, 2, s)
                op.add_produce_flow(product, 1.0)
                for part in rng.sample(parts, 2):
                    op.add_bom_component(part, float(rng.randint(1, 3)))
                op.add_simultaneous_resource(lines[1], 1.0)
                op.add_simultaneous_resource(lines[2], 0.5)
            product.process_sources()
            finished.append(product)
        supply.levelize_supply_chain(s)
        demands = [supply.PyDemand(f"D{index:03d}", float(rng.randint(1, 30)),
                                   day(rng.randint(5, 50)), rng.choice([0, 5]),
                                   rng.choice(finished), s)
                   for index in range(40)]
        captured(lambda: supply.PyDemandPlanner().plan_demand_list(demands, 0))

    def dump(scenario):
        out = [f"== {scenario}"]
        for sku in sorted(supply.get_all_skus(scenario), key=lambda s: s.name):
            producers = sorted(o.name for o in sku.producing_operations())
            out.append(f"sku {sku.name} {sku.scenario_id} {sku.get_inventory_profile()!r} "
                       f"{producers} {sku.top_producing_operation_type()} {sku.level}")
        for op in sorted(supply.get_all_operations(scenario), key=lambda o: o.name):
            out.append(f"op {op.name} {op.scenario_id} {op.lead_time} {op.min_lot} "
                       f"{op.increment} {[s.name for s in op.upstream_skus()]} "
                       f"{[r.name for r in op.upstream_resources()]}")
            out.append(f"plans {op.get_operation_plans()!r}")
        for resource in sorted(supply.get_all_resources(scenario), key=lambda r: r.name):
            out.append(f"res {resource.name} {resource.is_constrained} "
                       f"{resource.get_capacity_buckets()!r}")
        for demand in sorted(supply.get_all_demands(scenario), key=lambda d: d.id):
            out.append(f"dem {demand.id} {demand.sku} {demand.quantity!r} {demand.request_date} "
                       f"{demand.max_lateness} {demand.priority} {demand.planned_quantity!r}")
            out.append(captured(demand.print_demand_plan))
        return out

    captured(lambda: supply.create_scaled_laptop_supply_chain("SMALL"))
    supply.PyScenario("G")
    generated("G")
    out = []
    copies = [("C1", "Base"), ("C2", "C1"), ("GC", "G")]
    for target, source in copies:
        captured(lambda: supply.PyScenario(target, source))
    # Every kind held before: get-or-create by name throughout.
    captured(lambda: supply.PyScenario.fetch("C1").clone_from("Base"))
    # Some kinds held before, others not.
    mixed = supply.PyScenario("GM")
    line = supply.PyResource("Line1", "GM")
    line.set_capacity(day(3), 7.0)
    line.set_capacity(day(14), 999.0)
    supply.PySKU.create("C3", "P", "GM")
    captured(lambda: mixed.clone_from("G"))
    for scenario in ("C1", "C2", "GC", "GM"):
        out.extend(dump(scenario))
    sys.stdout.write("\n".join(out))
    '''
)


def main(argv):
    print_fingerprint(CHILD, __doc__.splitlines()[0], argv)


if __name__ == "__main__":
    main(sys.argv[1:])
