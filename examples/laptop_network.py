"""The sample laptop network at scale: 1000 copies of a laptop assembled in two plants and
moved to a distribution centre, ten daily demands each, levelled and planned in one call.
Prints what the call reports and how well the demands were met."""

import collections
import os
import sys
import tempfile
import time

import supply


def demand_plans(demands):
    """The (date, quantity) plans of each demand, by demand id.

    A demand shows its plans only as printed rows (id, SKU, request date and quantity, planned
    date and quantity), written straight to file descriptor 1, so they are caught in a file."""
    sys.stdout.flush()
    saved = os.dup(1)
    spans = []
    with tempfile.TemporaryFile() as file:
        os.dup2(file.fileno(), 1)
        try:
            for demand in demands:
                start = os.lseek(1, 0, os.SEEK_CUR)
                demand.print_demand_plan()
                spans.append((demand.id, start, os.lseek(1, 0, os.SEEK_CUR)))
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        file.seek(0)
        text = file.read().decode()
    plans = {}
    for demand_id, start, end in spans:
        rows = text[start:end].splitlines()
        # The last two columns of a row are the planned date and quantity.
        plans[demand_id] = [(row.split()[-2], float(row.split()[-1])) for row in rows]
    return plans


def outcome(demand, plans):
    planned = sum(quantity for _, quantity in plans)
    if planned <= 0:
        return "unplanned"
    if planned + 1e-6 < demand.quantity:
        return "short"
    # Dates are %Y-%m-%d texts, so they compare as dates.
    if all(date <= demand.request_date for date, quantity in plans if quantity > 0):
        return "on time"
    return "late"


def main() -> None:
    started = time.perf_counter()
    result = supply.create_scaled_laptop_supply_chain("SMALL")
    created = time.perf_counter()

    print("Scaled laptop network (SMALL)")
    print(f"  chains                {result['num_chains']:>10,}")
    print(f"  SKUs in Base          {result['skus_created']:>10,}")
    print(f"  operations in Base    {result['operations_created']:>10,}")
    print(f"  demands in Base       {result['demands_created']:>10,}")
    print(f"  planning succeeded    {'yes' if result['planning_success'] else 'no':>10}")
    print(f"  build, level and plan {result['execution_time_ms']:>7,} ms")

    demands = supply.get_all_demands()
    plans = demand_plans(demands)
    outcomes = collections.Counter(outcome(d, plans[d.id]) for d in demands)
    requested = sum(d.quantity for d in demands)
    planned = sum(d.planned_quantity for d in demands)
    print(f"\nDemands ({len(demands):,}; {planned:,.0f} of {requested:,.0f} units planned)")
    for name in ("on time", "late", "short", "unplanned"):
        print(f"  {name:<10} {outcomes[name]:>8,}")

    by_level = collections.Counter(sku.level for sku in supply.get_all_skus())
    print("\nSKUs by network level")
    for level in sorted(by_level):
        print(f"  level {level:<3} {by_level[level]:>8,}")

    finished = time.perf_counter()
    print(f"\nElapsed: {(created - started) * 1000:,.0f} ms for the call, "
          f"{(finished - started) * 1000:,.0f} ms in all")


if __name__ == "__main__":
    main()
