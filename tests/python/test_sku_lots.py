"""Pegging an SKU's lots from Python: building, failing on negative receipts, resetting."""

import pytest

import supply

PySKU = supply.PySKU


@pytest.mark.parametrize(
    "receipts, error",
    [
        ([], None),
        ([("2024-01-01", 5.0)], None),
        ([("2024-01-01", 5.0), ("2024-01-02", -2.0)],
         'InvalidQuantity("Negative on-hand quantity: -2")'),
    ],
)
def test_create_peggings(scenario, receipts, error):
    sku = PySKU.create("P", "L", scenario)
    for date, quantity in receipts:
        sku.add_on_hand(date, quantity)
    if error is None:
        assert sku.create_peggings() is None
        return
    with pytest.raises(BaseException) as raised:
        try:
            sku.create_peggings()
        except Exception:
            pytest.fail("the fatal error was caught as an Exception")
    assert raised.value.args == (error,)


def test_reset_lot_remaining_quantity_for_all_skus():
    assert PySKU.reset_lot_remaining_quantity_for_all_skus() is None
    with pytest.raises(TypeError):
        PySKU.reset_lot_remaining_quantity_for_all_skus(1)
    with pytest.raises(TypeError):
        PySKU.create("P", "L", "lots-extra").create_peggings(1)


def made_from_stock(scenario):
    """C is made from A by Make; 10 A on hand; Make runs 5 and a demand plan of 8 takes C."""
    c = PySKU.create("C", "L", scenario)
    a = PySKU.create("A", "L", scenario)
    make = supply.PyOperation("Make", 2, 1, 1, scenario)
    make.add_produce_flow(c, 1.0)
    make.add_consume_flow(a, 1.0)
    a.add_consuming_operation(make)
    c.process_sources()
    a.add_on_hand("2024-01-01", 10)
    make.create_operation_plan("2024-02-18", "2024-02-20", 5)
    demand = supply.PyDemand("D", 8, "2024-03-01", 0, c, scenario)
    c.add_demand_plan(demand.create_demand_plan(8, "2024-03-01"))
    return c, a


def test_show_upstream_lots_walks_each_lot_and_restores_what_it_used(scenario):
    c, a = made_from_stock(scenario)
    with pytest.raises(BaseException) as raised:
        try:
            c.show_upstream_lots()
        except Exception:
            pytest.fail("the fatal error was caught as an Exception")
    assert raised.value.args == ("No lot mapping found for SKU: C@L",)
    a.create_peggings()
    c.create_peggings()
    walks = c.show_upstream_lots()
    assert [len(lines) for lines in walks] == [4, 2]
    assert walks[0][0] == "💰 5 units of Demand Satisfied out of 8 planned units on 2024-03-01 by"
    assert walks[0][1].startswith("└── 🎁 Lot (id:")
    assert walks[0][1].endswith(" p_id:): 5.00 units of C@L Supplied on: 2024-02-20")
    assert walks[0][2] == "        via 🔆 Make"
    assert walks[0][3].startswith("    └── 🎁 Lot (id:")
    assert walks[0][3].endswith("): 5.00 units of A@L Available on: 2024-01-01")
    assert walks[1][1].endswith(" p_id:): 3.00 units of C@L No production flow -262143-01-01")
    # The same walk again finds the source lot whole: it was restored.
    assert c.show_upstream_lots()[0][3].endswith("): 5.00 units of A@L Available on: 2024-01-01")
    # A's lots come from stock: one line each.
    assert [len(lines) for lines in a.show_upstream_lots()] == [1, 1]


def test_print_local_lots_reports_missing_sku_and_mapping_on_stdout(scenario, capfd):
    c, _ = made_from_stock(scenario)
    assert c.print_local_lots(scenario) is None
    assert c.print_local_lots("another-" + scenario) is None
    assert c.print_local_lots() is None  # "Base" has no C@L
    assert capfd.readouterr().out == (
        "No lot mapping found for SKU: C@L\n"
        "SKU not found: C@L\n"
        "SKU not found: C@L\n"
    )
    with pytest.raises(TypeError):
        c.print_local_lots(1)


def test_print_local_lots_logs_the_table(python_child):
    result = python_child(
        """
        import supply
        supply.set_log_level("info")
        a = supply.PySKU.create("A", "L", "S")
        a.add_on_hand("2024-01-01", 10)
        a.create_peggings()
        a.print_local_lots("S")
        """
    )
    assert result.returncode == 0, result.stderr
    rule = "-" * 140
    assert result.stdout == (
        "\nLots for the SKU: A@L\n" + rule + "\n"
        + f"{'Prod Date':>14} {'Cons Date':>14} {'Quantity':>10} {'Production Flow':>45} "
        + f"{'Consumption Flow':>45}\n" + rule + "\n"
        + f"{'2024-01-01':>14} {'None':>14} {'10.00':>10} {'10.00-via-On-Hand':>45} {'None':>45}\n"
        + rule + "\nTotal Quantity: 10.00\nNumber of Lots: 1\n"
    )
