"""PySKU: creation, operation links, planning type and the inventory members."""

import math
import uuid

import pytest

import supply
from model_test_support import assert_signature_and_summary, names, Number

PySKU = supply.PySKU


def unique(prefix):
    """The constructor always works in "Base", which lives for the whole process."""
    return f"{prefix}{uuid.uuid4().hex[:10]}"


def make_op(name, scenario):
    return supply.PyOperation(name, 1, 1, 1, scenario)


def is_negative_zero(value):
    return value == 0.0 and math.copysign(1.0, value) < 0


class IndexOnly:
    def __index__(self):
        return 7


# ---- creation and lookup ----


def test_constructor_creates_only_the_sku():
    p, loc = unique("P"), unique("L")
    sku = PySKU(f"{p}@{loc}")
    assert sku.name == f"{p}@{loc}"
    assert (sku.product_name, sku.location_name) == (p, loc)
    assert sku.location_category == sku.location_type == "Internal"
    assert sku.scenario_id == "Base"
    assert sku.level == 0
    assert sku.top_producing_operation_type() == "None"
    assert sku.get_planning_type() == "Simple"
    assert not sku.is_optimal_planning()
    assert sku.producing_operations() == [] and sku.consuming_operations == []
    assert p not in supply.get_all_products()
    assert loc not in supply.get_all_locations()
    assert PySKU.fetch(f"{p}@{loc}").name == f"{p}@{loc}"


@pytest.mark.parametrize(
    "suffix, product, location",
    [
        ("X", "", ""),  # no "@": both parts empty
        ("a@b@c", "a", "b"),  # pieces after the second are ignored
        ("P@L#Customer", "P", "L#Customer"),  # the key, until create sets the plain id
    ],
)
def test_constructor_splits_the_name_at_the_first_at_signs(suffix, product, location):
    tag = unique("")
    sku = PySKU(tag + suffix)
    # The tag only makes the name unique; it sticks to the product part.
    assert sku.product_name == (tag + product if product else "")
    assert sku.location_name == location


def test_constructor_links_a_registered_product_and_location():
    p, loc = unique("P"), unique("L")
    supply.PyProduct(p)
    supply.PyLocation(loc, "Vendor")
    sku = PySKU(f"{p}@{loc}#Vendor")
    assert sku.location_category == "Vendor"
    assert supply.get_products_at_location(loc) == [p]


@pytest.mark.parametrize(
    "creator, key_suffix, category",
    [
        (PySKU.create, "", "Internal"),
        (PySKU.create_customer_sku, "#Customer", "Customer"),
        (PySKU.create_vendor_sku, "#Vendor", "Vendor"),
    ],
)
def test_creators_make_product_location_and_sku(scenario, creator, key_suffix, category):
    sku = creator("P", "L", scenario)
    assert sku.name == "P@L" + key_suffix
    assert (sku.product_name, sku.location_name) == ("P", "L")
    assert sku.location_category == sku.location_type == category
    assert sku.scenario_id == scenario
    assert supply.get_all_products(scenario) == ["P"]
    assert supply.get_all_locations(scenario) == ["L"]
    assert names(supply.get_all_skus(scenario)) == ["P@L" + key_suffix]
    again = creator(product_id="P", location_id="L", scenario_id=scenario)
    assert again is not sku and again.name == sku.name
    assert len(supply.get_all_skus(scenario)) == 1


def test_create_links_an_sku_the_constructor_made_earlier():
    p, loc = unique("P"), unique("L")
    early = PySKU(f"{p}@{loc}#Customer")
    assert early.location_name == f"{loc}#Customer"
    assert early.location_category == "Internal"  # nothing linked yet
    made = PySKU.create_customer_sku(p, loc)
    assert made.name == early.name
    # Same SKU: the earlier object sees the links and the plain location id.
    assert early.location_name == loc
    assert early.location_category == "Customer"
    assert supply.get_locations_for_product(p) == [loc]


def test_fetch_finds_without_creating(scenario):
    assert PySKU.fetch("P@L", scenario) is None
    assert supply.get_all_skus(scenario) == []
    PySKU.create("P", "L", scenario)
    assert PySKU.fetch("P@L", scenario).name == "P@L"
    assert PySKU.fetch("P@L", scenario_id=scenario + "-other") is None
    assert PySKU.fetch("P@L") is None  # "Base" by default
    assert PySKU.fetch("Q@L", scenario) is None


def test_objects_of_one_sku_share_its_state(scenario):
    first = PySKU.create("P", "L", scenario)
    second = PySKU.fetch("P@L", scenario)
    assert first is not second and first != second
    first.add_inventory("2024-01-01", 5)
    second.enable_optimal_planning()
    assert second.get_net_inventory("2024-01-01") == 5.0
    assert first.is_optimal_planning()


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda s: PySKU(""), "SKU name cannot be empty"),
        (lambda s: PySKU.create("", "L", s), "Product ID cannot be empty"),
        (lambda s: PySKU.create_customer_sku("", "L", s), "Product ID cannot be empty"),
        # Both ids are checked before anything is made, so no product is left behind.
        (lambda s: PySKU.create("P", "", s), "Location ID cannot be empty"),
        (lambda s: PySKU.create_vendor_sku("P", "", s), "Location ID cannot be empty"),
    ],
)
def test_empty_ids_raise_the_fatal_error_and_create_nothing(scenario, make, text):
    with pytest.raises(BaseException) as error:
        try:
            make(scenario)
        except Exception:
            pytest.fail("the fatal error was caught as an Exception")
    assert type(error.value).__bases__ == (BaseException,)
    assert error.value.args == (text,)
    assert supply.get_all_products(scenario) == []
    assert supply.get_all_locations(scenario) == []
    assert supply.get_all_skus(scenario) == []


def test_objects_take_no_new_attributes(scenario):
    sku = PySKU.create("P", "L", scenario)
    for attribute in ("name", "product_name", "level", "location_type", "consuming_operations"):
        with pytest.raises(AttributeError):
            setattr(sku, attribute, "x")
    with pytest.raises(AttributeError):
        sku.colour = "red"


@pytest.mark.parametrize(
    "call, exception, mentions",
    [
        (lambda s, o: PySKU(5), TypeError, "name"),
        (lambda s, o: PySKU(b"P@L"), TypeError, "name"),
        (lambda s, o: PySKU(), TypeError, "PySKU"),
        (lambda s, o: PySKU("a", "b"), TypeError, "PySKU"),
        (lambda s, o: PySKU.create(1, "L"), TypeError, "product_id"),
        (lambda s, o: PySKU.create("P", None), TypeError, "location_id"),
        (lambda s, o: PySKU.create("P", "L", 5), TypeError, "scenario_id"),
        (lambda s, o: PySKU.create_vendor_sku("P"), TypeError, "create_vendor_sku"),
        (lambda s, o: PySKU.fetch(None), TypeError, "name"),
        (lambda s, o: s.add_producing_operation(s), TypeError, "operation"),
        (lambda s, o: s.add_sourcing_process(supply.PyProduct("X")), TypeError, "operation"),
        (lambda s, o: s.add_consuming_operation(None), TypeError, "operation"),
        (lambda s, o: s.add_fulfillment_process(op=o), TypeError, "add_fulfillment_process"),
        (lambda s, o: s.add_consuming_operation(o, o), TypeError, "add_consuming_operation"),
        (lambda s, o: s.process_sources(1), TypeError, "process_sources"),
        (lambda s, o: s.add_inventory("2024-01-01"), TypeError, "add_inventory"),
        (lambda s, o: s.add_inventory(20240101, 1), TypeError, "date"),
        (lambda s, o: s.add_on_hand("2024-01-01", "1"), TypeError, "quantity"),
        (lambda s, o: s.add_on_hand("2024-01-01", None), TypeError, "quantity"),
        (lambda s, o: s.add_inventory("2024-01-01", 10**400), OverflowError, None),
        (lambda s, o: s.get_net_inventory(date=None), TypeError, "date"),
        (lambda s, o: s.calculate_days_of_inventory("2024-01-01"), TypeError,
         "calculate_days_of_inventory"),
        (lambda s, o: s.calculate_days_of_inventory("2024-01-01", to=1), TypeError,
         "calculate_days_of_inventory"),
    ],
)
def test_argument_errors_change_nothing(scenario, call, exception, mentions):
    sku = PySKU.create("P", "L", scenario)
    op = make_op("Make", scenario)
    with pytest.raises(exception, match=mentions) as error:
        call(sku, op)
    assert len(error.value.args) == 1
    assert sku.producing_operations() == [] and sku.consuming_operations == []
    assert sku.get_inventory_profile() == []


SIGNATURES = [
    ("create", "(product_id, location_id, scenario_id=None)", None),
    ("create_customer_sku", "(product_id, location_id, scenario_id=None)", None),
    ("create_vendor_sku", "(product_id, location_id, scenario_id=None)", None),
    ("fetch", "(name, scenario_id=None)", "Find a SKU by name"),
    ("add_producing_operation", "($self, operation)", "Add a producing operation for this SKU"),
    ("add_manufacturing_process", "($self, operation)", None),
    ("add_sourcing_process", "($self, operation)", None),
    ("add_fulfillment_process", "($self, operation)", None),
    ("add_consuming_operation", "($self, operation)", "Add a consuming operation for this SKU"),
    ("producing_operations", "($self)", None),
    ("process_sources", "($self)", "Generate the top producing operation for this SKU"),
    ("top_producing_operation_type", "($self)", "Get the type of the top producing operation"),
    ("upstream_basic_operation", "($self)",
     "Get the top producing operation if it's a basic operation"),
    ("upstream_alternate_operation", "($self)",
     "Get the top producing operation if it's an alternate operation"),
    ("get_planning_type", "($self)", "Get the current planning type for this SKU"),
    ("enable_optimal_planning", "($self)", "Enable optimal planning for this SKU"),
    ("is_optimal_planning", "($self)", "Check if this SKU is using optimal planning"),
    ("add_inventory", "($self, date, quantity)", "Add inventory for this SKU at a specific date"),
    ("add_on_hand", "($self, date, quantity)",
     "Add on-hand inventory for this SKU at a specific date"),
    ("print_inventory_profile", "($self)", "Print the inventory profile for this SKU"),
    ("get_inventory_profile", "($self)", "Get the inventory profile for this SKU"),
    ("get_net_inventory", "($self, date)", None),
    ("get_available_inventory", "($self, date)", None),
    ("calculate_days_of_inventory", "($self, from_date, to_date)",
     "Calculate days of inventory between two dates for this SKU"),
]


@pytest.mark.parametrize("member, signature, summary", SIGNATURES)
def test_member_signatures_and_summaries(member, signature, summary):
    assert_signature_and_summary(getattr(PySKU, member), signature, summary)


def test_class_signature():
    assert PySKU.__text_signature__ == "(name)"
    assert PySKU.__doc__ == ""
    assert PySKU.__module__ == "builtins"


# ---- operation links ----


@pytest.mark.parametrize(
    "adder",
    [
        "add_producing_operation",
        "add_manufacturing_process",
        "add_sourcing_process",
        "add_fulfillment_process",
    ],
)
def test_producing_operations_are_unique_by_name(scenario, adder):
    sku = PySKU.create("P", "L", scenario)
    make, buy = make_op("Make", scenario), make_op("Buy", scenario)
    add = getattr(sku, adder)
    assert add(make) is None
    add(operation=make)
    add(make_op("Make", scenario + "-other"))  # another object of the same name
    add(buy)
    assert names(sku.producing_operations()) == ["Make", "Buy"]
    assert sku.consuming_operations == []
    # Linking decides nothing yet: the top producer comes from process_sources.
    assert sku.top_producing_operation_type() == "None"


def test_consuming_operations_are_unique_by_name(scenario):
    sku = PySKU.create("P", "L", scenario)
    use = make_op("Use", scenario)
    sku.add_consuming_operation(use)
    sku.add_consuming_operation(operation=make_op("Use", scenario + "-other"))
    sku.add_consuming_operation(make_op("Ship", scenario))
    assert names(sku.consuming_operations) == ["Use", "Ship"]
    assert sku.producing_operations() == []


def test_operation_lists_are_new_copies(scenario):
    sku = PySKU.create("P", "L", scenario)
    sku.add_producing_operation(make_op("Make", scenario))
    sku.add_consuming_operation(make_op("Use", scenario))
    for read in (lambda: sku.producing_operations(), lambda: sku.consuming_operations):
        first, second = read(), read()
        assert first is not second
        assert first[0] is not second[0] and first[0].name == second[0].name
        first.clear()
        assert len(read()) == 1
    # The listed objects wrap the SKU's own operations.
    sku.producing_operations()[0].set_lead_time(9)
    assert supply.PyOperation.fetch("Make", scenario).lead_time == 9


def test_process_sources_by_number_of_producers(scenario):
    sku = PySKU.create("P", "L", scenario)
    sku.process_sources()
    assert sku.top_producing_operation_type() == "None"
    assert sku.upstream_basic_operation() is None
    assert sku.upstream_alternate_operation() is None

    sku.add_producing_operation(make_op("Make", scenario))
    assert sku.process_sources() is None
    assert sku.top_producing_operation_type() == "Basic"
    assert sku.upstream_basic_operation().name == "Make"
    assert sku.upstream_alternate_operation() is None

    sku.add_producing_operation(make_op("Buy", scenario))
    assert sku.top_producing_operation_type() == "Basic"  # until asked again
    sku.process_sources()
    assert sku.top_producing_operation_type() == "Alternate"
    assert sku.upstream_basic_operation() is None
    alternate = sku.upstream_alternate_operation()
    assert type(alternate) is supply.PyAlternateOperation
    assert alternate.name == "P@L"
    # The alternate operation is registered nowhere.
    assert sorted(names(supply.get_all_operations(scenario))) == ["Buy", "Make"]


def test_upstream_basic_operation_wraps_the_producer(scenario):
    sku = PySKU.create("P", "L", scenario)
    sku.add_producing_operation(make_op("Make", scenario))
    sku.process_sources()
    first, second = sku.upstream_basic_operation(), sku.upstream_basic_operation()
    assert first is not second
    first.set_min_lot(40)
    assert second.min_lot == 40


def test_optimal_planning_switch(scenario):
    sku = PySKU.create("P", "L", scenario)
    assert (sku.get_planning_type(), sku.is_optimal_planning()) == ("Simple", False)
    assert sku.enable_optimal_planning() is None
    sku.enable_optimal_planning()
    assert (sku.get_planning_type(), sku.is_optimal_planning()) == ("Optimal", True)
    assert PySKU.fetch("P@L", scenario).get_planning_type() == "Optimal"


# ---- inventory ----


def profile_of(sku):
    return [(r["date"], r["flow"], r["on_hand"]) for r in sku.get_inventory_profile()]


def test_inventory_profile_records_in_date_order(scenario):
    sku = PySKU.create("P", "L", scenario)
    assert sku.get_inventory_profile() == []
    sku.add_inventory("2024-01-10", 100)
    sku.add_inventory("2024-01-05", -30)
    records = sku.get_inventory_profile()
    assert records == [
        {"date": "2024-01-05", "flow": -30.0, "on_hand": -30.0},
        {"date": "2024-01-10", "flow": 100.0, "on_hand": 70.0},
    ]
    assert all(type(r["flow"]) is float and type(r["on_hand"]) is float for r in records)
    assert sku.get_inventory_profile() is not sku.get_inventory_profile()


@pytest.mark.parametrize("add", ["add_inventory", "add_on_hand"])
def test_bookings_merge_cancel_and_ignore_tiny_quantities(scenario, add):
    sku = PySKU.create("P", "L", scenario)
    book = getattr(sku, add)
    book("2024-01-01", 10)
    book(date="2024-01-01", quantity=2.5)  # same date: one record
    book("2024-01-02", 10)
    book("2024-01-02", -10)  # cancels out but keeps the date
    book("2024-01-03", 1e-7)  # too small to book
    book("2024-01-03", -1e-6)
    book("2024-3-5", 2e-6)  # one-digit month and day
    assert profile_of(sku) == [
        ("2024-01-01", 12.5, 12.5),
        ("2024-01-02", 0.0, 12.5),
        ("2024-03-05", 2e-6, 12.5 + 2e-6),
    ]


def test_net_inventory_sums_through_the_date(scenario):
    sku = PySKU.create("P", "L", scenario)
    assert is_negative_zero(sku.get_net_inventory("2024-01-01"))  # empty profile
    sku.add_inventory("2024-01-05", 10)
    sku.add_inventory("2024-01-05", -10)
    sku.add_inventory("2024-01-08", 4)
    sku.add_inventory("2024-01-09", -1.5)
    assert is_negative_zero(sku.get_net_inventory("2024-01-04"))  # before the first entry
    net = sku.get_net_inventory("2024-01-05")
    assert net == 0.0 and math.copysign(1.0, net) > 0  # -0.0 + 0.0
    assert sku.get_net_inventory("2024-01-08") == 4.0  # the entry of the date counts
    assert sku.get_net_inventory(date="2030-01-01") == 2.5


@pytest.mark.parametrize(
    "bookings, expected",
    [
        # The lowest running total from the date on, never below zero.
        ([("2024-01-01", 100), ("2024-01-05", -80)],
         {"2023-12-31": 0.0, "2024-01-01": 20.0, "2024-01-05": 20.0, "2024-02-01": 20.0}),
        ([("2024-01-01", 100), ("2024-01-05", -120)],
         {"2024-01-01": 0.0, "2024-01-05": 0.0}),
        ([("2024-01-01", 10), ("2024-01-03", -15), ("2024-01-07", 20)],
         {"2024-01-01": 0.0, "2024-01-03": 0.0, "2024-01-07": 15.0}),
        ([], {"2024-01-01": 0.0}),
    ],
)
def test_available_inventory(scenario, bookings, expected):
    sku = PySKU.create("P", "L", scenario)
    for date, quantity in bookings:
        sku.add_inventory(date, quantity)
    assert {d: sku.get_available_inventory(d) for d in expected} == expected


@pytest.mark.parametrize(
    "bookings, from_date, to_date, expected",
    [
        ([("2024-01-01", 10), ("2024-01-04", 10)], "2024-01-01", "2024-01-06", 70.0),
        ([("2024-01-01", 10), ("2024-01-04", 10)], "2024-01-06", "2024-01-01", 0.0),
        ([("2024-01-01", 10), ("2024-01-05", -4)], "2024-01-01", "2024-01-11", 76.0),
        ([("2024-01-01", 10), ("2024-01-05", -4)], "2024-01-05", "2024-01-05", 0.0),
        # Stock held from before the start counts; a change dated on the end does not.
        ([("2023-12-01", 3), ("2024-01-03", 100)], "2024-01-01", "2024-01-03", 6.0),
        ([("2024-01-01", -5)], "2024-01-01", "2024-01-03", -10.0),
        ([], "2024-01-01", "2024-12-31", 0.0),
    ],
)
def test_days_of_inventory(scenario, bookings, from_date, to_date, expected):
    sku = PySKU.create("P", "L", scenario)
    for date, quantity in bookings:
        sku.add_inventory(date, quantity)
    result = sku.calculate_days_of_inventory(from_date, to_date)
    assert type(result) is float and result == expected


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.add_inventory("2024-13-01", 1),
         "Invalid date format. Expected YYYY-MM-DD, got: 2024-13-01. "
         "Error: input is out of range"),
        (lambda s: s.add_on_hand("2024-02-30", 1),
         "Invalid date format. Expected YYYY-MM-DD, got: 2024-02-30. "
         "Error: no such date in the calendar"),
        (lambda s: s.add_inventory("2024/03/05", 1),
         "Invalid date format. Expected YYYY-MM-DD, got: 2024/03/05. "
         "Error: input contains invalid characters"),
        (lambda s: s.add_on_hand("2024-03-05 ", 1),
         "Invalid date format. Expected YYYY-MM-DD, got: 2024-03-05 . "
         "Error: trailing input after the date"),
        (lambda s: s.get_net_inventory("2024-13-01"),
         "Invalid date format: input is out of range"),
        (lambda s: s.get_available_inventory("05/03/2024"),
         "Invalid date format: input contains invalid characters"),
        (lambda s: s.calculate_days_of_inventory("2024-1", "never"),
         "Invalid from_date format: input ends too early"),  # the first date is reported first
        (lambda s: s.calculate_days_of_inventory("2024-01-01", "2024-02-30"),
         "Invalid to_date format: no such date in the calendar"),
    ],
)
def test_date_errors_change_nothing(scenario, call, message):
    sku = PySKU.create("P", "L", scenario)
    sku.add_inventory("2024-01-01", 1)
    with pytest.raises(ValueError) as error:
        call(sku)
    assert error.value.args == (message,)
    assert profile_of(sku) == [("2024-01-01", 1.0, 1.0)]


def test_arguments_are_converted_before_the_date_is_parsed(scenario):
    sku = PySKU.create("P", "L", scenario)
    with pytest.raises(TypeError, match="quantity"):
        sku.add_inventory("not a date", "1")
    with pytest.raises(TypeError, match="to_date"):
        sku.calculate_days_of_inventory("not a date", None)


@pytest.mark.parametrize(
    "quantity, booked",
    [
        (3, 3.0),
        (True, 1.0),
        (2.5, 2.5),
        (Number(4.25), 4.25),  # __float__
        (IndexOnly(), 7.0),  # __index__ alone
        (2**53 + 1, 9007199254740992.0),  # rounded to the nearest float
    ],
)
def test_quantity_accepts_anything_python_converts_to_float(scenario, quantity, booked):
    sku = PySKU.create("P", "L", scenario)
    sku.add_inventory("2024-01-01", quantity)
    assert profile_of(sku) == [("2024-01-01", booked, booked)]


# ---- shared and exclusive access during a call ----


@pytest.mark.parametrize(
    "inner, error",
    [
        (lambda s, o: s.process_sources(), ("Already borrowed",)),
        (lambda s, o: s.enable_optimal_planning(), ("Already borrowed",)),
        (lambda s, o: s.add_producing_operation(o), ("Already borrowed",)),
        (lambda s, o: s.add_consuming_operation(operation=o), ("Already borrowed",)),
        # Shared access next to shared access is fine.
        (lambda s, o: s.get_planning_type(), None),
        (lambda s, o: s.get_net_inventory("2024-01-01"), None),
        (lambda s, o: s.name, None),
        # Another object of the same SKU is a separate Python object: no conflict.
        (lambda s, o: PySKU.fetch(s.name, s.scenario_id).enable_optimal_planning(), None),
    ],
)
@pytest.mark.parametrize("outer", ["add_inventory", "add_on_hand"])
def test_call_back_during_a_shared_call(scenario, outer, inner, error):
    sku = PySKU.create("P", "L", scenario)
    op = make_op("Make", scenario)
    quantity = Number(5, lambda: inner(sku, op))
    getattr(sku, outer)("2024-01-01", quantity)
    assert quantity.error == error
    assert profile_of(sku) == [("2024-01-01", 5.0, 5.0)]
    # Access ends with the call: exclusive members work again.
    sku.add_producing_operation(op)
    sku.process_sources()
    assert sku.top_producing_operation_type() == "Basic"


def test_lists_are_built_after_the_model_object_is_released(python_child):
    # A collection that starts while a list is being made runs Python code that uses the same
    # SKU and operation; it must not wait for a lock the call still holds.
    result = python_child(
        """
        import gc
        import supply

        sku = supply.PySKU("P@L")
        op = supply.PyOperation("Make", 1, 1, 1)
        sku.add_producing_operation(op)
        sku.add_consuming_operation(op)

        def touch(phase, info):
            sku.get_planning_type()
            sku.producing_operations()
            op.lead_time

        gc.set_threshold(1)
        for read in (lambda: sku.producing_operations(), lambda: sku.consuming_operations):
            gc.collect()
            keep = []  # one tracked allocation: the list made by the call starts a collection
            gc.callbacks.append(touch)
            listed = read()
            gc.callbacks.remove(touch)
            print([o.name for o in listed])
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "['Make']\n['Make']\n"


# ---- printed profile ----

PRINT_SCRIPT = """
import io
import sys
import supply

sku = supply.PySKU("P@L")
sku.add_inventory("2024-01-05", 12.5)
sku.print_inventory_profile()  # no logger yet: nothing is shown
supply.set_log_level({level!r})
sys.stdout = io.StringIO()
sku.add_inventory("2024-01-07", -2.25)
sku.add_inventory("2024-01-09", 5)
sku.add_inventory("2024-01-09", -5)
sku.print_inventory_profile()
captured = sys.stdout.getvalue()
sys.stdout = sys.__stdout__
print("captured:", repr(captured))
"""


def row(*cells):
    return "".join(f"{cell:>15}" for cell in cells)


TABLE = [
    "Inventory Profile for P@L",
    row("Date", "Production", "OnHand"),
    row("2024-01-05", "12.50", "12.50"),
    row("2024-01-07", "-2.25", "10.25"),
    row("2024-01-09", "0.00", "10.25"),
]
BOOKINGS_AT_DEBUG = [
    "Removed inventory for 2024-01-07 -> 2.25. Available inventory is 10.25",
    "Added inventory for 2024-01-09 -> 5. Available inventory is 15.25",
    "Removed inventory for 2024-01-09 -> 5. Available inventory is 10.25",
]


@pytest.mark.parametrize(
    "level, lines",
    [
        ("info", TABLE),
        ("debug", BOOKINGS_AT_DEBUG + TABLE),
        ("warn", []),
        ("off", []),
    ],
)
def test_print_inventory_profile_goes_to_the_process_stdout(python_child, level, lines):
    result = python_child(PRINT_SCRIPT.format(level=level))
    assert result.returncode == 0, result.stderr
    # The lines bypass sys.stdout, so the redirected stream catches none of them.
    assert result.stdout.splitlines() == lines + ["captured: ''"]
