"""Landed cost from Python: the rows of a priced network, their 32-bit figures, the column form,
the product-location selection, and the per-scenario cache."""

import pytest

import supply

FIELDS = [
    "source_product", "source_location", "product", "location", "period_start_date", "lot_id",
    "parent_lot_id", "lot_quantity", "production_date", "consumption_date", "inbound_cost",
    "outbound_cost", "production_cost", "shipping_cost", "sourcing_cost", "line_cost",
    "storage_cost", "throughput_cost", "fixed_operating_cost", "total_cost", "driving_qty",
    "category",
]
COSTS = FIELDS[10:19]


@pytest.fixture
def periods():
    supply.set_periods({"P1": {"start_date": "2024-01-01", "end_date": "2024-01-31"},
                        "P2": {"start_date": "2024-02-01", "end_date": "2024-02-29"}})
    yield
    supply.clear_periods()


def priced_network(scenario):
    """RM@Plant (100 on hand) -> Make (manufacturing, RM qp 2, Line qp 0.5) -> FG@Plant -> Move
    (distribution) -> FG@DC, where a demand takes 6 of the 10 moved."""
    dc = supply.PySKU.create("FG", "DC", scenario)
    plant = supply.PySKU.create("FG", "Plant", scenario)
    rm = supply.PySKU.create("RM", "Plant", scenario)
    line = supply.PyResource("Line", scenario)
    line.set_cost_structure("2024-01-01", 2, 3)
    make = supply.PyOperation("Make", 2, 1, 1, scenario)
    make.add_produce_flow(plant, 1.0)
    make.add_consume_flow(rm, 2.0)
    make.add_resource(line, 0.5)
    make.category = "Manufacturing"
    make.set_cost_structure(5, 1.5, "2024-01-01")
    move = supply.PyOperation("Move", 2, 1, 1, scenario)
    move.add_produce_flow(dc, 1.0)
    move.add_consume_flow(plant, 1.0)
    move.category = "Distribution"
    move.set_cost_structure(1, 0.25, "2024-01-01")
    supply.PyLocation("Plant", scenario_id=scenario).set_cost_structure("2024-01-01", 0.5)
    dc.set_cost_structure("2024-01-01", 12, 1, 2, 4)
    dc.set_cost_structure("2024-02-01", 20, 10, 20, 40)
    for sku in (dc, plant):
        sku.process_sources()
    supply.levelize_supply_chain(scenario)
    rm.add_on_hand("2024-01-01", 100)
    make.create_operation_plan("2024-01-05", "2024-01-07", 10)
    move.create_operation_plan("2024-01-08", "2024-01-10", 10)
    demand = supply.PyDemand("D", 6, "2024-01-12", 0, dc, scenario)
    dc.add_demand_plan(demand.create_demand_plan(6, "2024-01-12"))
    return dc, move


def costs_of(row):
    return [getattr(row, name) for name in COSTS]


def test_rows_of_a_priced_network(scenario, periods):
    priced_network(scenario)
    rows = supply.calculate_landed_costs(scenario)
    assert [row.category for row in rows] == ["Demand"] * 3 + ["Stock"] * 4
    demand_lot, rm_piece, plant_piece = rows[:3]
    assert (demand_lot.source_product, demand_lot.source_location) == ("FG", "DC")
    assert (demand_lot.product, demand_lot.location) == ("FG", "DC")
    assert demand_lot.period_start_date == "2024-01-12"
    assert (demand_lot.production_date, demand_lot.consumption_date) == ("2024-01-10",
                                                                         "2024-01-12")
    # Storage: 12 x 6 / 10 pegged in the January cost period, in 32-bit arithmetic.
    assert costs_of(demand_lot) == [6, 12, 0, 2.5, 0, 0, 7.199999809265137, 24, 0]
    assert demand_lot.total_cost == 51.70000076293945
    assert demand_lot.driving_qty == 6.0
    assert demand_lot.parent_lot_id == 0
    assert plant_piece.parent_lot_id == demand_lot.lot_id
    assert rm_piece.parent_lot_id == plant_piece.lot_id
    # Made on the line at 6 x 1.5 + 5, the line loaded 3 at 3 x 3 + 2, shipped out of the
    # plant at a fixed 0.5 per unit.
    assert costs_of(plant_piece) == [0, 0, 14, 0, 0, 11, 0, 0, 3]
    assert (rm_piece.source_product, rm_piece.lot_quantity, rm_piece.total_cost) == ("RM", 12, 0)

    stock = {(row.source_product, row.source_location, row.lot_quantity): row for row in rows[3:]}
    assert set(stock) == {("FG", "DC", 4), ("FG", "Plant", 4), ("RM", "Plant", 8),
                          ("RM", "Plant", 80)}
    unsold = stock[("FG", "DC", 4)]
    assert unsold.period_start_date == unsold.consumption_date == "2024-02-01"
    assert costs_of(unsold) == [4, 0, 0, 2, 0, 0, 24.799999237060547, 8, 0]
    left = stock[("RM", "Plant", 80)]
    assert (left.product, left.location, left.driving_qty) == ("RM", "Plant", 80)
    for row in rows:
        assert isinstance(row.lot_id, int) and isinstance(row.parent_lot_id, int)
        assert isinstance(row.lot_quantity, float) and isinstance(row.total_cost, float)


def test_bulk_columns_match_the_rows(scenario, periods):
    priced_network(scenario)
    rows = supply.calculate_landed_costs(scenario)
    columns = supply.calculate_landed_costs_bulk(scenario)
    assert sorted(columns) == sorted(FIELDS)
    for name in FIELDS:
        assert columns[name] == [getattr(row, name) for row in rows], name
        assert [type(value) for value in columns[name]] == [type(getattr(row, name))
                                                            for row in rows]


def test_rows_convert_to_a_data_frame_column_by_column(scenario, periods):
    pandas = pytest.importorskip("pandas")
    priced_network(scenario)
    frame = pandas.DataFrame(supply.calculate_landed_costs_bulk(scenario))
    rows = supply.calculate_landed_costs(scenario)
    assert len(frame) == len(rows)
    for name in FIELDS:
        assert frame[name].tolist() == [getattr(row, name) for row in rows]


def test_rows_of_one_product_at_one_location(scenario, periods):
    priced_network(scenario)
    rows = supply.calculate_landed_costs(scenario)
    selected = supply.calculate_landed_costs_for_product_location("FG", "DC", scenario)
    assert [row.lot_id for row in selected] == [
        row.lot_id for row in rows if (row.product, row.location) == ("FG", "DC")]
    assert len(selected) == 6
    # Exact, case-sensitive, untrimmed, and never by the source columns.
    for product, location in [("fg", "DC"), ("FG", "DC "), ("FG", "Plant")]:
        assert supply.calculate_landed_costs_for_product_location(
            product, location, scenario) == []


def test_rows_are_computed_once_per_scenario_id(scenario, periods):
    dc, move = priced_network(scenario)
    first = [(row.lot_id, row.total_cost) for row in supply.calculate_landed_costs(scenario)]
    move.create_operation_plan("2024-01-20", "2024-01-21", 3)
    dc.set_cost_structure("2024-01-01", 99, 99, 99, 99)
    supply.reset_network()
    assert [(row.lot_id, row.total_cost)
            for row in supply.calculate_landed_costs(scenario)] == first


def test_nothing_for_an_unknown_scenario_stays_nothing(scenario):
    # A selection that matches nothing still fills the cache.
    assert supply.calculate_landed_costs_for_product_location("P", "L", scenario) == []
    supply.PySKU.create("P", "L", scenario).add_on_hand("2024-01-01", 5)
    assert supply.calculate_landed_costs(scenario) == []
    assert supply.calculate_landed_costs_bulk(scenario) == {name: [] for name in FIELDS}
    assert supply.calculate_landed_costs_bulk("") == {name: [] for name in FIELDS}


def test_total_is_the_32_bit_sum_of_the_nine_costs(scenario):
    # One unit moved in, priced at an inbound rate of 0.1; the vendor's unproduced piece costs
    # nothing but is driven by the same unit; the vendor's stock of 5 costs nothing either.
    store = supply.PySKU.create("P", "Store", scenario)
    vendor = supply.PySKU.create("P", "Vendor", scenario)
    move = supply.PyOperation("Move", 0, 1, 1, scenario)
    move.add_produce_flow(store, 1.0)
    move.add_consume_flow(vendor, 1.0)
    move.category = "Distribution"
    store.process_sources()
    supply.levelize_supply_chain(scenario)
    store.set_cost_structure("2024-01-01", 0, 0.1, 0, 0)
    move.create_operation_plan("2024-01-02", "2024-01-02", 1)
    vendor.add_on_hand("2024-01-05", 5)
    demand = supply.PyDemand("D", 1, "2024-01-03", 0, store, scenario)
    store.add_demand_plan(demand.create_demand_plan(1, "2024-01-03"))
    rows = supply.calculate_landed_costs(scenario)
    assert [(row.category, row.source_location) for row in rows] == [
        ("Demand", "Store"), ("Demand", "Vendor"), ("Stock", "Vendor")]
    assert rows[0].inbound_cost == rows[0].total_cost == 0.10000000149011612
    assert rows[2].driving_qty == 5.0 and rows[2].total_cost == 0.0
    assert supply.calculate_landed_costs_bulk(scenario)["category"] == ["Demand", "Demand",
                                                                        "Stock"]


def test_row_objects_are_read_only_copies(scenario):
    supply.PySKU.create("P", "L", scenario).add_on_hand("2024-01-01", 5)
    row, = supply.calculate_landed_costs(scenario)
    assert (row.category, row.lot_quantity, row.product) == ("Stock", 5.0, "P")
    with pytest.raises(AttributeError):
        row.lot_quantity = 1.0
    with pytest.raises(AttributeError):
        del row.category
    with pytest.raises(AttributeError):
        row.extra = 1
    with pytest.raises(TypeError) as error:
        supply.PyLandedCostRow()
    assert error.value.args == ("No constructor defined",)


@pytest.mark.parametrize(
    "call",
    [
        lambda: supply.calculate_landed_costs(1),
        lambda: supply.calculate_landed_costs_bulk(b"Base"),
        lambda: supply.calculate_landed_costs_for_product_location("P"),
        lambda: supply.calculate_landed_costs_for_product_location("P", 1),
        lambda: supply.calculate_landed_costs_for_product_location(None, "L"),
    ],
)
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


def test_signatures():
    assert supply.calculate_landed_costs.__text_signature__ == "(scenario_id=None)"
    assert (supply.calculate_landed_costs_for_product_location.__text_signature__
            == "(product, location, scenario_id=None)")
    doc = supply.calculate_landed_costs_bulk.__doc__.splitlines()
    assert len(doc) == 3 and doc[0].startswith("Fast bulk transfer")
