"""What a delivered laptop cost: a small network planned, pegged and priced lot by lot.

Laptops are assembled in a plant from boards bought from a vendor, then shipped to a
distribution centre. Each step has a cost: buying, assembling (on a line with its own cost),
shipping, handling at the plant and at the centre, and storage. Two customer orders are
planned; the landed-cost analysis then follows every delivered lot upstream through the pegging
and prices each lot it meets, and does the same for the stock nobody took. With pandas
installed the rows also become a data frame, one column per field."""

import sys

import supply

SCENARIO = "landed-cost-example"


def build_network():
    dc = supply.PySKU.create("Laptop", "DC", SCENARIO)
    plant = supply.PySKU.create("Laptop", "Plant", SCENARIO)
    board = supply.PySKU.create("Board", "Plant", SCENARIO)
    vendor_board = supply.PySKU.create_vendor_sku("Board", "Acme", SCENARIO)

    buy = supply.PyOperation("Buy_Board", 3, 1, 1, SCENARIO)
    buy.add_produce_flow(board, 1.0)
    buy.add_consume_flow(vendor_board, 1.0)
    buy.category = "Procurement"
    buy.set_cost_structure(0, 40, "2025-01-01")  # setup cost, unit cost, from

    line = supply.PyResource("Assembly", SCENARIO)
    for week in ("2025-01-06", "2025-01-13", "2025-01-20"):
        line.set_capacity(week, 40)
    line.set_cost_structure("2025-01-01", 50, 2)  # fixed cost, unit cost

    assemble = supply.PyOperation("Assemble", 2, 1, 1, SCENARIO)
    assemble.add_produce_flow(plant, 1.0)
    assemble.add_consume_flow(board, 1.0)
    assemble.add_resource(line, 1.0)
    assemble.category = "Manufacturing"
    assemble.set_cost_structure(100, 25, "2025-01-01")

    ship = supply.PyOperation("Ship_to_DC", 1, 1, 1, SCENARIO)
    ship.add_produce_flow(dc, 1.0)
    ship.add_consume_flow(plant, 1.0)
    ship.category = "Distribution"
    ship.set_cost_structure(20, 3, "2025-01-01")

    for sku in (dc, plant, board):
        sku.process_sources()
    supply.levelize_supply_chain(SCENARIO)

    # Handling and storage rates: storage per period, inbound, outbound, throughput per unit.
    dc.set_cost_structure("2025-01-01", 300, 1.5, 1.0, 0.5)
    dc.set_cost_structure("2025-02-01", 300, 1.5, 1.0, 0.5)
    supply.PyLocation("Plant", scenario_id=SCENARIO).set_cost_structure("2025-01-01", 0.75)
    vendor_board.add_on_hand("2025-01-02", 100)
    return dc


def main() -> None:
    sys.stdout.reconfigure(line_buffering=True)
    supply.set_periods({
        "2025-01": {"start_date": "2025-01-01", "end_date": "2025-01-31"},
        "2025-02": {"start_date": "2025-02-01", "end_date": "2025-02-28"},
    })
    dc = build_network()
    orders = [
        supply.PyDemand("Order-1", 25, "2025-01-17", 7, dc, SCENARIO),
        supply.PyDemand("Order-2", 30, "2025-01-24", 7, dc, SCENARIO),
    ]
    supply.PyDemandPlanner().plan_demand_list(orders, trace_level=0)
    for order in orders:
        print(f"{order.id}: {order.planned_quantity:g} of {order.quantity:g} planned")

    rows = supply.calculate_landed_costs(SCENARIO)
    print(f"\nLanded cost, {len(rows)} lots (Demand rows per order, then remaining Stock):")
    header = (f"{'category':<8} {'lot':>4} {'parent':>6} {'sku':<14} {'qty':>6} "
              f"{'produced':>10} {'consumed':>10} {'inbound':>8} {'outbound':>8} {'product.':>8} "
              f"{'shipping':>8} {'sourcing':>8} {'line':>8} {'storage':>8} {'through.':>8} "
              f"{'fixed':>8} {'total':>9}")
    print(header)
    print("-" * len(header))
    for row in rows:
        sku = f"{row.source_product}@{row.source_location}"
        costs = (row.inbound_cost, row.outbound_cost, row.production_cost, row.shipping_cost,
                 row.sourcing_cost, row.line_cost, row.storage_cost, row.throughput_cost,
                 row.fixed_operating_cost)
        print(f"{row.category:<8} {row.lot_id:>4} {row.parent_lot_id or '':>6} {sku:<14} "
              f"{row.lot_quantity:>6g} {row.production_date:>10} {row.consumption_date:>10} "
              + " ".join(f"{cost:>8.2f}" for cost in costs) + f" {row.total_cost:>9.2f}")

    delivered = [row for row in rows if row.category == "Demand"]
    per_unit = sum(row.total_cost for row in delivered) / sum(order.planned_quantity
                                                              for order in orders)
    print(f"\nLanded cost per delivered laptop: {per_unit:.2f}")

    try:
        import pandas
    except ImportError:
        print("(pandas is not installed: no data frame)")
        return
    frame = pandas.DataFrame(supply.calculate_landed_costs_bulk(SCENARIO))
    print("\nThe same rows as a data frame, total cost by category and SKU:")
    print(frame.groupby(["category", "source_product", "source_location"])["total_cost"].sum()
          .round(2).to_string())


if __name__ == "__main__":
    main()
