"""A small laptop network, planned.

Laptops are assembled from a display and two batteries on one assembly line that can build 60
laptops a week. Three customer orders are planned against the components in stock and the
line's capacity; the script then shows what was promised and when, the assembly runs that were
planned, how loaded the line is, and the inventory that results."""

import sys

import supply


def build_network():
    laptop = supply.PySKU.create("Laptop", "Factory")
    display = supply.PySKU.create("Display", "Factory")
    battery = supply.PySKU.create("Battery", "Factory")

    line = supply.PyResource("AssemblyLine")
    for week in ("2025-01-06", "2025-01-13", "2025-01-20", "2025-01-27"):
        line.set_capacity(week, 60)  # laptops a week, from that Monday on

    assemble = supply.PyOperation("Assemble", lead_time=2, min_lot=10, increment=5)
    assemble.add_produce_flow(laptop, 1.0)
    assemble.add_bom_component(display, 1.0)
    assemble.add_bom_component(battery, 2.0)
    assemble.add_resource(line, 1.0)
    laptop.process_sources()  # Assemble becomes the laptop's producer

    laptop.add_on_hand("2025-01-01", 15)
    display.add_on_hand("2025-01-01", 200)
    battery.add_on_hand("2025-01-01", 160)
    battery.add_on_hand("2025-01-24", 150)  # the next supplier delivery
    return laptop, (display, battery), assemble, line


def main() -> None:
    # The engine writes its tables straight to the process's stdout: flush ours line by line so
    # that both stay in order, also when the output goes to a pipe or a file.
    sys.stdout.reconfigure(line_buffering=True)
    laptop, components, assemble, line = build_network()

    orders = [
        supply.PyDemand("Order-1", 40, "2025-01-10", 14, laptop),
        supply.PyDemand("Order-2", 50, "2025-01-15", 14, laptop),
        supply.PyDemand("Order-3", 60, "2025-01-17", 14, laptop),  # may be up to 14 days late
    ]
    supply.PyDemandPlanner().plan_demand_list(orders, trace_level=0)

    print("Demand plans (one row per delivery; a late delivery gets a row of its own):")
    supply.PyDemand.print_demand_plan_header()
    for order in orders:
        order.print_demand_plan()
    for order in orders:
        print(f"  {order.id}: {order.planned_quantity:g} of {order.quantity:g} planned")

    print("\nAssembly runs:")
    for run in sorted(assemble.get_operation_plans(), key=lambda p: p["start_date"]):
        uses = ", ".join(f"{f['quantity']:g} {f['sku']}" for f in run["in_flows"])
        print(f"  {run['start_date']} -> {run['end_date']}: {run['quantity']:g} laptops"
              f" (uses {uses})")

    print("\nAssembly line load per week:")
    for bucket in line.get_capacity_buckets():
        used = bucket["original_capacity"] - bucket["available_capacity"]
        print(f"  from {bucket['start_date']}: {used:g} of {bucket['original_capacity']:g} used")

    print("\nInventory (dates whose bookings cancel out are left out):")
    for sku in (laptop, *components):
        print(f"  {sku.name}")
        for row in sku.get_inventory_profile():
            if row["flow"] != 0:
                print(f"    {row['date']}  {row['flow']:>+6g}  on hand {row['on_hand']:g}")


if __name__ == "__main__":
    main()
