"""PyProduct and PyLocation, and the listings of products and locations."""

import pytest

import supply


def test_product_get_or_create_shares_one_product(scenario):
    first = supply.PyProduct("P1", scenario)
    second = supply.PyProduct(id="P1", scenario_id=scenario)
    assert first.product_type == ""
    first.product_type = "finished"
    assert second.product_type == "finished"
    assert supply.PyProduct.fetch("P1", scenario).product_type == "finished"


def test_products_are_kept_apart_by_scenario(scenario):
    supply.PyProduct("Shared", scenario).product_type = "mine"
    other = supply.PyProduct("Shared", scenario + "-other")
    assert other.product_type == ""


def test_product_type_setter_rules(scenario):
    product = supply.PyProduct("Typed", scenario)
    product.product_type = ""
    assert product.product_type == ""
    with pytest.raises(TypeError, match="product_type"):
        product.product_type = 5
    with pytest.raises(AttributeError) as error:
        del product.product_type
    assert error.value.args == ("can't delete attribute",)
    assert product.product_type == ""


def test_product_fetch_of_unknown_gives_none(scenario):
    assert supply.PyProduct.fetch("nothing", scenario) is None
    supply.PyProduct("known", scenario)
    assert supply.PyProduct.fetch("known", scenario + "-never") is None


def test_location_kinds_and_keys(scenario):
    customer = supply.PyLocation("C1", "Customer", scenario)
    assert (customer.name, customer.id, customer.category) == ("C1", "C1", "Customer")
    assert supply.PyLocation.fetch("C1", scenario) is None
    fetched = supply.PyLocation.fetch("C1#Customer", scenario)
    assert (fetched.name, fetched.id, fetched.category) == ("C1", "C1", "Customer")
    assert supply.PyLocation.fetch("V1#Vendor", scenario) is None
    supply.PyLocation("V1", location_type="Vendor", scenario_id=scenario)
    assert supply.PyLocation.fetch("V1#Vendor", scenario).category == "Vendor"


def test_default_location_kind_is_internal(scenario):
    assert supply.PyLocation("Plant", scenario_id=scenario).category == "Internal"
    assert supply.PyLocation.fetch("Plant", scenario).category == "Internal"


def test_same_id_in_three_kinds_gives_three_locations(scenario):
    for kind in ("Internal", "Customer", "Vendor"):
        supply.PyLocation("DC", kind, scenario)
    assert supply.get_all_locations(scenario) == ["DC", "DC", "DC"]


def test_suffixed_internal_id_finds_the_customer_location(scenario):
    supply.PyLocation("A", "Customer", scenario)
    found = supply.PyLocation("A#Customer", "Internal", scenario)
    assert found.category == "Customer"
    assert found.id == "A"
    assert found.name == "A#Customer"  # the wrapper keeps the id it was given


def test_later_location_arguments_are_ignored(scenario):
    supply.PyLocation("Same", "Internal", scenario)
    assert supply.PyLocation("Same", "Internal", scenario).category == "Internal"
    assert len(supply.get_all_locations(scenario)) == 1


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda s: supply.PyProduct("", s), "Product ID cannot be empty"),
        (lambda s: supply.PyLocation("", "Customer", s), "Location ID cannot be empty"),
    ],
)
def test_empty_ids_are_fatal_and_create_nothing(scenario, make, text):
    with pytest.raises(BaseException) as error:
        make(scenario)
    assert error.value.args == (text,)
    assert supply.get_all_products(scenario) == []
    assert supply.get_all_locations(scenario) == []


def test_bad_location_type_creates_nothing(scenario):
    with pytest.raises(ValueError) as error:
        supply.PyLocation("X", "Depot", scenario)
    assert error.value.args == ("location_type must be 'Customer', 'Vendor', or 'Internal'",)
    assert supply.get_all_locations(scenario) == []


def test_listings_of_unknown_scenario_are_empty(scenario):
    assert supply.get_all_products(scenario) == []
    assert supply.get_all_locations(scenario) == []


def test_listings_return_new_lists(scenario):
    supply.PyProduct("A", scenario)
    supply.PyProduct("B", scenario)
    first = supply.get_all_products(scenario)
    second = supply.get_all_products(scenario)
    assert first is not second
    assert sorted(first) == sorted(second) == ["A", "B"]
