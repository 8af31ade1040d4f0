"""A small network built with what the module offers so far: a laptop assembled from two
components, stock on hand, and the inventory questions planning will ask."""

import supply


def main() -> None:
    laptop = supply.PySKU.create("Laptop", "Factory")
    display = supply.PySKU.create("Display", "Factory")
    battery = supply.PySKU.create("Battery", "Factory")
    supply.PySKU.create_customer_sku("Laptop", "Shop")

    assemble = supply.PyOperation("Assemble", lead_time=2, min_lot=10, increment=5)
    assemble.category = "Manufacturing"
    assemble.add_produce_flow(laptop, 1.0)
    assemble.add_bom_component(display, 1.0)
    assemble.add_bom_component(battery, 2.0)
    laptop.process_sources()

    display.add_on_hand("2025-01-01", 120)
    battery.add_on_hand("2025-01-01", 200)
    battery.add_inventory("2025-01-20", -150)  # a known issue later in the month

    print("SKUs in Base:")
    for sku in sorted(supply.get_all_skus(), key=lambda s: s.name):
        print(f"  {sku.name:<22} {sku.location_type:<9} producer: {sku.top_producing_operation_type()}")

    print(f"\n{assemble.name} makes {laptop.name} from "
          + ", ".join(s.name for s in assemble.upstream_skus())
          + f" (lead time {assemble.lead_time} days, lots of {assemble.min_lot} + {assemble.increment})")

    print("\nBattery inventory profile:")
    for row in battery.get_inventory_profile():
        print(f"  {row['date']}  {row['flow']:>8.2f}  on hand {row['on_hand']:>8.2f}")
    print("  available on 2025-01-10:", battery.get_available_inventory("2025-01-10"))
    print("  inventory-days in January:",
          battery.calculate_days_of_inventory("2025-01-01", "2025-02-01"))


if __name__ == "__main__":
    main()
