"""Listings of SKUs and operations, and the products and locations that SKUs link."""

import uuid

import pytest

import supply


def names(objects):
    return sorted(o.name for o in objects)


LISTINGS = [
    lambda s: supply.get_all_skus(s),
    lambda s: supply.get_all_operations(s),
    lambda s: supply.get_products_at_location("L", s),
    lambda s: supply.get_locations_for_product("P", s),
]


@pytest.mark.parametrize("listing", LISTINGS)
def test_unknown_scenario_lists_nothing(scenario, listing):
    assert listing(scenario) == []


@pytest.mark.parametrize("listing", LISTINGS)
def test_scenarios_are_kept_apart(scenario, listing):
    supply.PySKU.create("P", "L", scenario)
    supply.PyOperation("Make", 1, 1, 1, scenario)
    assert len(listing(scenario)) == 1
    assert listing(scenario + "-other") == []


def test_empty_scenario_id_is_a_scenario_of_its_own(scenario):
    sku = supply.PySKU.create(scenario, "L", "")
    op = supply.PyOperation(scenario, 1, 1, 1, "")
    assert sku.name in names(supply.get_all_skus(""))
    assert op.name in names(supply.get_all_operations(""))
    assert sku.name not in names(supply.get_all_skus())
    assert supply.get_locations_for_product(scenario, "") == ["L"]


def test_default_scenario_is_base():
    product = f"P{uuid.uuid4().hex[:10]}"
    supply.PySKU.create(product, "L")
    supply.PyOperation(product, 1, 1, 1)
    for scenario in ({}, {"scenario_id": None}, {"scenario_id": "Base"}):
        assert f"{product}@L" in names(supply.get_all_skus(**scenario))
        assert product in names(supply.get_all_operations(**scenario))
        assert supply.get_locations_for_product(product, **scenario) == ["L"]
        assert product in supply.get_products_at_location("L", **scenario)


def test_get_all_skus_gives_new_objects_around_the_same_skus(scenario):
    for product in ("A", "B"):
        supply.PySKU.create(product, "L", scenario)
    supply.PySKU.create_customer_sku("A", "L", scenario)
    first, second = supply.get_all_skus(scenario), supply.get_all_skus(scenario)
    assert first is not second
    assert names(first) == names(second) == ["A@L", "A@L#Customer", "B@L"]
    assert all(type(sku) is supply.PySKU for sku in first)
    assert not {id(sku) for sku in first} & {id(sku) for sku in second}
    by_name = {sku.name: sku for sku in first}
    by_name["B@L"].add_inventory("2024-01-01", 3)
    assert {s.name: s for s in second}["B@L"].get_net_inventory("2024-01-01") == 3.0


def test_get_all_operations_gives_new_objects_around_the_same_operations(scenario):
    supply.PyOperation("Make", 1, 1, 1, scenario)
    supply.PyOperation("Buy", 2, 1, 1, scenario)
    first, second = supply.get_all_operations(scenario), supply.get_all_operations(scenario)
    assert names(first) == names(second) == ["Buy", "Make"]
    assert all(type(op) is supply.PyOperation for op in first)
    assert not {id(op) for op in first} & {id(op) for op in second}
    {op.name: op for op in first}["Make"].set_lead_time(6)
    assert {op.name: op for op in second}["Make"].lead_time == 6


def test_products_at_location_count_every_kind_once_in_byte_order(scenario):
    supply.PySKU.create("b", "DC", scenario)
    supply.PySKU.create("B", "DC", scenario)
    supply.PySKU.create_customer_sku("b", "DC", scenario)
    supply.PySKU.create_vendor_sku("a", "DC", scenario)
    supply.PySKU.create("Z", "Other", scenario)
    assert supply.get_all_locations(scenario).count("DC") == 3
    assert supply.get_products_at_location("DC", scenario) == ["B", "a", "b"]
    assert supply.get_products_at_location("DC#Customer", scenario) == []  # ids, not keys
    assert supply.get_products_at_location(location_id="Other", scenario_id=scenario) == ["Z"]


def test_locations_for_product_are_unique_in_byte_order(scenario):
    supply.PySKU.create("P", "b", scenario)
    supply.PySKU.create_customer_sku("P", "b", scenario)
    supply.PySKU.create_vendor_sku("P", "A", scenario)
    supply.PySKU.create("P", "a", scenario)
    supply.PySKU.create("Q", "c", scenario)
    assert supply.get_locations_for_product("P", scenario) == ["A", "a", "b"]
    assert supply.get_locations_for_product(product_id="Q", scenario_id=scenario) == ["c"]


def test_only_linked_skus_count():
    # The constructor links nothing that is not registered yet; it always works in "Base".
    product, location = f"P{uuid.uuid4().hex[:10]}", f"L{uuid.uuid4().hex[:10]}"
    sku = supply.PySKU(f"{product}@{location}")
    assert sku.name in names(supply.get_all_skus())
    assert supply.get_products_at_location(location) == []
    assert supply.get_locations_for_product(product) == []
    supply.PySKU.create(product, location)
    assert supply.get_products_at_location(location) == [product]
    assert supply.get_locations_for_product(product) == [location]


@pytest.mark.parametrize(
    "call, mentions",
    [
        (lambda: supply.get_all_skus(1), "scenario_id"),
        (lambda: supply.get_all_operations(b"Base"), "scenario_id"),
        (lambda: supply.get_all_skus("a", "b"), "get_all_skus"),
        (lambda: supply.get_all_operations(scenario="x"), "get_all_operations"),
        (lambda: supply.get_products_at_location(), "get_products_at_location"),
        (lambda: supply.get_products_at_location(5), "location_id"),
        (lambda: supply.get_products_at_location("L", 5), "scenario_id"),
        (lambda: supply.get_locations_for_product(None), "product_id"),
        (lambda: supply.get_locations_for_product("P", "Base", "x"), "get_locations_for_product"),
        (lambda: supply.get_locations_for_product("P", product_id="P"),
         "get_locations_for_product"),
    ],
)
def test_argument_errors(call, mentions):
    with pytest.raises(TypeError, match=mentions) as error:
        call()
    assert len(error.value.args) == 1


@pytest.mark.parametrize(
    "function, signature, summary",
    [
        (supply.get_all_skus, "(scenario_id=None)", "Get all SKUs in the system"),
        (supply.get_all_operations, "(scenario_id=None)", "Get all Operations in the system"),
        (supply.get_products_at_location, "(location_id, scenario_id=None)",
         "Get all products at a specific location for a given scenario"),
        (supply.get_locations_for_product, "(product_id, scenario_id=None)",
         "Get all locations for a specific product in a given scenario"),
    ],
)
def test_signatures_and_summaries(function, signature, summary):
    assert function.__text_signature__ == signature
    assert function.__doc__.splitlines()[0] == summary
    assert function.__self__ is supply
