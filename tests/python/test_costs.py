"""Cost tables from Python: the cost members of PySKU, PyOperation, PyResource and PyLocation.
Costs are held as 32-bit floats and read back widened; a bad date changes nothing."""

import math

import pytest

import supply

F32_TENTH = 0.10000000149011612  # 0.1 held as a 32-bit float, widened
F32_THIRD_OF_A_UNIT = 0.30000001192092896  # float32(3) * float32(0.1) and float32(0.1) * float32(3)


class Number:
    """A number converted through its own hook, which may call back into the module."""

    def __init__(self, value, callback=None):
        self.value = value
        self.callback = callback
        self.error = None

    def __float__(self):
        if self.callback is not None:
            try:
                self.callback()
            except RuntimeError as error:
                self.error = error.args
        return float(self.value)


def sku(scenario, product="P"):
    return supply.PySKU.create(product, "L", scenario)


# ---- SKU ----


def test_sku_starts_without_a_table_and_gets_one_period_per_call(scenario):
    item = sku(scenario)
    assert item.get_cost_structure() is None
    assert item.set_cost_structure("2024-01-01", 1.0, 2.0, 3.0, 4.0) is None
    assert item.get_cost_structure() == (["2024-01-01"], [1.0], [2.0], [3.0], [4.0], [0.0])
    item.set_cost_structure(start_date="2024-1-1", storage_cost=0.1, unit_inbound_cost=5,
                            unit_outbound_cost=True, unit_throughput_cost=-0.5)
    structure = item.get_cost_structure()
    assert type(structure) is tuple and len(structure) == 6
    assert structure == (["2024-01-01", "2024-01-01"], [1.0, F32_TENTH], [2.0, 5.0],
                         [3.0, 1.0], [4.0, -0.5], [0.0, 0.0])
    assert all(type(v) is float for column in structure[1:] for v in column)


def test_sku_periods_keep_call_order_until_sourcing_sorts_them(scenario):
    item = sku(scenario)
    item.set_cost_structure("2024-03-01", 3.0, 0, 0, 0)
    item.set_cost_structure("2024-01-01", 1.0, 0, 0, 0)
    assert item.get_cost_structure()[0] == ["2024-03-01", "2024-01-01"]
    assert item.set_sourcing_cost("2024-03-01", 9.5) is None
    structure = item.get_cost_structure()
    assert structure[:2] == (["2024-01-01", "2024-03-01"], [1.0, 3.0])
    # The sourcing cost is not part of the tuple.
    assert structure[2:] == ([0.0, 0.0], [0.0, 0.0], [0.0, 0.0], [0.0, 0.0])
    item.set_cost_structure("2024-02-01", 2.0, 0, 0, 0)
    assert item.get_cost_structure()[0] == ["2024-01-01", "2024-03-01", "2024-02-01"]


@pytest.mark.parametrize(
    "dates, sourcing_date, text",
    [
        ([], "2024-01-01", "No cost structure found for SKU"),
        (["2024-03-01", "2024-01-01"], "2024-01-02",
         "No cost period found for start date: 2024-01-02"),
        (["2024-03-01", "2024-01-01"], "2023-12-31",
         "No cost period found for start date: 2023-12-31"),
        (["2024-03-01"], "2024-3-2", "No cost period found for start date: 2024-03-02"),
    ],
)
def test_sourcing_cost_needs_a_period_starting_on_the_date(scenario, dates, sourcing_date, text):
    item = sku(scenario)
    for date in dates:
        item.set_cost_structure(date, 1.0, 0, 0, 0)
    with pytest.raises(ValueError) as raised:
        item.set_sourcing_cost(sourcing_date, 1.0)
    assert raised.value.args == (text,)
    if dates:
        # Sorted all the same.
        assert item.get_cost_structure()[0] == sorted(dates)
    else:
        assert item.get_cost_structure() is None


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda s: s.set_cost_structure("2024/01/01", 1, 2, 3, 4),
         "Invalid date format: input contains invalid characters"),
        (lambda s: s.set_cost_structure("2024-02-30", 1, 2, 3, 4),
         "Invalid date format: no such date in the calendar"),
        (lambda s: s.set_sourcing_cost("2024-01", 1),
         "Invalid date format: input ends too early"),
        (lambda s: s.set_sourcing_cost("2024-01-01x", 1),
         "Invalid date format: trailing input after the date"),
    ],
)
def test_bad_sku_dates_change_nothing(scenario, call, text):
    fresh, filled = sku(scenario, "A"), sku(scenario, "B")
    filled.set_cost_structure("2024-01-01", 1, 2, 3, 4)
    before = filled.get_cost_structure()
    for item in (fresh, filled):
        with pytest.raises(ValueError) as raised:
            call(item)
        assert raised.value.args == (text,)
    # No empty table is left behind by a refused date.
    assert fresh.get_cost_structure() is None
    assert filled.get_cost_structure() == before


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda s: s.set_cost_structure(20240101, 1, 2, 3, 4), TypeError, "start_date"),
        (lambda s: s.set_cost_structure("2024-01-01", "1", 2, 3, 4), TypeError, "storage_cost"),
        (lambda s: s.set_cost_structure("2024-01-01", 1, 2, 3, None), TypeError,
         "unit_throughput_cost"),
        (lambda s: s.set_cost_structure("2024-01-01", 1, 2, 3), TypeError, "set_cost_structure"),
        (lambda s: s.set_cost_structure("bad", 1, 2, 3, 10**400), OverflowError, "too large"),
        (lambda s: s.set_sourcing_cost("2024-01-01", "x"), TypeError, "unit_sourcing_cost"),
        (lambda s: s.set_sourcing_cost(start_date="2024-01-01"), TypeError, "set_sourcing_cost"),
        (lambda s: s.get_cost_structure(1), TypeError, "get_cost_structure"),
    ],
)
def test_sku_argument_errors_come_first(scenario, call, error, text):
    item = sku(scenario)
    with pytest.raises(error, match=text):
        call(item)
    assert item.get_cost_structure() is None


def test_costs_past_the_float_range_become_infinite(scenario):
    item = sku(scenario)
    item.set_cost_structure("2024-01-01", 1e39, -1e39, 3.4028235e38, 1e-50)
    _, storage, inbound, outbound, throughput, _ = item.get_cost_structure()
    assert storage == [math.inf] and inbound == [-math.inf]
    assert outbound == [3.4028234663852886e38] and throughput == [0.0]


def test_sku_cost_setters_borrow_the_object_before_converting(scenario):
    item = sku(scenario)
    number = Number(2.0, callback=item.get_cost_structure)
    item.set_cost_structure("2024-01-01", number, 0, 0, 0)
    assert number.error == ("Already mutably borrowed",)
    number = Number(2.0, callback=lambda: item.set_cost_structure("2024-01-01", 0, 0, 0, 0))
    item.set_sourcing_cost("2024-01-01", number)
    assert number.error == ("Already borrowed",)
    assert item.get_cost_structure()[0] == ["2024-01-01"]


def test_sku_tables_are_shared_by_wrappers_and_kept_per_scenario(scenario):
    first = sku(scenario)
    first.set_cost_structure("2024-01-01", 1, 2, 3, 4)
    again = supply.PySKU.fetch("P@L", scenario)
    assert again.get_cost_structure() == first.get_cost_structure()
    assert sku(scenario + "-other").get_cost_structure() is None


# ---- operation ----


def operation(scenario, name="Make"):
    return supply.PyOperation(name, 1, 1, 1, scenario)


def test_operation_table_grows_one_period_per_call(scenario):
    op = operation(scenario)
    assert op.get_cost_structure() is None
    assert op.set_cost_structure(5.0, 0.1, "2024-02-01") is None
    op.set_cost_structure(unit_setup_cost=1, unit_cost=2, start_date="2024-1-1")
    op.set_cost_structure(3, 4, "2024-02-01")  # same start: added beside the first
    assert op.get_cost_structure() == (
        [5.0, 1.0, 3.0], [F32_TENTH, 2.0, 4.0], ["2024-02-01", "2024-01-01", "2024-02-01"])


@pytest.mark.parametrize(
    "args, error, text",
    [
        ((1, 2, "2024/01/01"), ValueError, "Invalid date format: input contains invalid characters"),
        ((1, 2, "2024-13-01"), ValueError, "Invalid date format: input is out of range"),
        ((1, 2, 20240101), TypeError, "argument 'start_date'"),
        (("1", 2, "2024-01-01"), TypeError, "argument 'unit_setup_cost'"),
        ((1, [], "2024-01-01"), TypeError, "argument 'unit_cost'"),
        ((1, 2), TypeError, "set_cost_structure"),
    ],
)
def test_refused_operation_costs_change_nothing(scenario, args, error, text):
    fresh, filled = operation(scenario, "A"), operation(scenario, "B")
    filled.set_cost_structure(7, 8, "2024-05-01")
    for op in (fresh, filled):
        with pytest.raises(error) as raised:
            op.set_cost_structure(*args)
        if error is ValueError:
            assert raised.value.args == (text,)
        else:
            assert text in raised.value.args[0]
    assert fresh.get_cost_structure() is None
    assert filled.get_cost_structure() == ([7.0], [8.0], ["2024-05-01"])


def test_operation_cost_setter_borrows_before_converting(scenario):
    op = operation(scenario)
    number = Number(1.0, callback=op.get_cost_structure)
    op.set_cost_structure(number, 2, "2024-01-01")
    assert number.error == ("Already mutably borrowed",)
    assert op.get_cost_structure() == ([1.0], [2.0], ["2024-01-01"])


# ---- resource ----


def test_resource_cost_periods_are_accepted(scenario):
    resource = supply.PyResource("R1", scenario)
    assert resource.set_cost_structure("2024-01-01", 5.0, 2.0) is None
    assert resource.set_cost_structure(start_date="2024-01-01", unit_fixed_cost=0.1,
                                       unit_cost=1e39) is None
    assert not hasattr(resource, "get_cost_structure")


@pytest.mark.parametrize(
    "args, error, text",
    [
        (("2024/01/01", 1, 2), ValueError,
         "Invalid date format. Expected YYYY-MM-DD, got: 2024/01/01. "
         "Error: input contains invalid characters"),
        (("2024-02-30", 1, 2), ValueError,
         "Invalid date format. Expected YYYY-MM-DD, got: 2024-02-30. "
         "Error: no such date in the calendar"),
        ((None, 1, 2), TypeError, "argument 'start_date'"),
        (("2024-01-01", "1", 2), TypeError, "argument 'unit_fixed_cost'"),
        (("bad", 1, object()), TypeError, "argument 'unit_cost'"),
        (("2024-01-01", 1), TypeError, "set_cost_structure"),
    ],
)
def test_refused_resource_costs(scenario, args, error, text):
    resource = supply.PyResource("R1", scenario)
    with pytest.raises(error) as raised:
        resource.set_cost_structure(*args)
    if error is ValueError:
        assert raised.value.args == (text,)
    else:
        assert text in raised.value.args[0]


def test_resource_cost_setter_borrows_before_converting(scenario):
    resource = supply.PyResource("R1", scenario)
    number = Number(1.0, callback=lambda: resource.scenario_id)
    resource.set_cost_structure("2024-01-01", number, 2)
    assert number.error == ("Already mutably borrowed",)


# ---- location ----


def test_location_lookup_sorts_the_periods_once(scenario):
    location = supply.PyLocation("L1", scenario_id=scenario)
    location.set_cost_structure("2024-03-01", 2.0)
    location.set_cost_structure("2024-01-01", 1.0)
    assert location.get_cost_structure() == (["2024-03-01", "2024-01-01"], [2.0, 1.0])
    assert location.calculate_cost("2024-02-15", 10) == 10.0
    assert location.get_cost_structure() == (["2024-01-01", "2024-03-01"], [1.0, 2.0])
    # A period added later goes to the end until the next lookup.
    location.set_cost_structure("2024-02-01", 4.0)
    assert location.get_cost_structure()[0] == ["2024-01-01", "2024-03-01", "2024-02-01"]
    assert location.calculate_cost("2024-02-15", 10) == 40.0
    assert location.get_cost_structure()[0] == ["2024-01-01", "2024-02-01", "2024-03-01"]


@pytest.mark.parametrize(
    "periods, date, quantity, expected",
    [
        ([], "2024-01-01", 10, 0.0),
        ([("2024-01-01", 2.0)], "2023-12-31", 10, 0.0),
        ([("2024-01-01", 2.0)], "2024-01-01", 10, 20.0),
        ([("2024-01-01", 2.5)], "2030-06-01", 3.0, 7.5),
        # the later of two periods with the same start
        ([("2024-01-01", 2.0), ("2024-01-01", 5.0)], "2024-01-09", 2, 10.0),
        # 32-bit arithmetic: both factors are rounded to 32 bits, and so is the product
        ([("2024-01-01", 0.1)], "2024-01-01", 3, F32_THIRD_OF_A_UNIT),
        ([("2024-01-01", 3.0)], "2024-01-01", 0.1, F32_THIRD_OF_A_UNIT),
        ([("2024-01-01", 1.0)], "2024-01-01", 16777217, 16777216.0),
        ([("2024-01-01", 1.0)], "2024-01-01", 1e300, math.inf),
        ([("2024-01-01", 1.0)], "2024-01-01", -4, -4.0),
    ],
)
def test_location_cost_of_a_quantity(scenario, periods, date, quantity, expected):
    location = supply.PyLocation("L1", "Internal", scenario)
    for start, unit_cost in periods:
        location.set_cost_structure(start, unit_cost)
    result = location.calculate_cost(date=date, quantity=quantity)
    assert type(result) is float and result == expected
    if not periods:
        assert location.get_cost_structure() is None


def test_location_costs_are_read_back_as_widened_floats(scenario):
    location = supply.PyLocation("L1", scenario_id=scenario)
    assert location.get_cost_structure() is None
    assert location.set_cost_structure(start_date="2024-1-5", unit_cost=0.1) is None
    assert location.get_cost_structure() == (["2024-01-05"], [F32_TENTH])


def test_locations_of_one_id_keep_separate_tables(scenario):
    internal = supply.PyLocation("C1", "Internal", scenario)
    customer = supply.PyLocation("C1", "Customer", scenario)
    customer.set_cost_structure("2024-01-01", 3.0)
    assert internal.get_cost_structure() is None
    assert internal.calculate_cost("2024-06-01", 1) == 0.0
    assert customer.calculate_cost("2024-06-01", 1) == 3.0
    fetched = supply.PyLocation.fetch("C1#Customer", scenario)
    assert fetched.get_cost_structure() == (["2024-01-01"], [3.0])


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda l: l.set_cost_structure("2024/01/01", 1.0), ValueError,
         "Invalid date format: input contains invalid characters"),
        (lambda l: l.calculate_cost("2024-02-30", 1.0), ValueError,
         "Invalid date format: no such date in the calendar"),
        (lambda l: l.calculate_cost("", 1.0), ValueError, "Invalid date format: input ends too early"),
        (lambda l: l.set_cost_structure("2024-01-01", "1"), TypeError, "argument 'unit_cost'"),
        (lambda l: l.calculate_cost("bad", None), TypeError, "argument 'quantity'"),
        (lambda l: l.calculate_cost(date="2024-01-01"), TypeError, "calculate_cost"),
    ],
)
def test_refused_location_calls_change_nothing(scenario, call, error, text):
    location = supply.PyLocation("L1", scenario_id=scenario)
    location.set_cost_structure("2024-03-01", 2.0)
    location.set_cost_structure("2024-01-01", 1.0)
    with pytest.raises(error) as raised:
        call(location)
    if error is ValueError:
        assert raised.value.args == (text,)
    else:
        assert text in raised.value.args[0]
    # Not even sorted.
    assert location.get_cost_structure() == (["2024-03-01", "2024-01-01"], [2.0, 1.0])


def test_location_cost_members_borrow_before_converting(scenario):
    location = supply.PyLocation("L1", scenario_id=scenario)
    number = Number(1.0, callback=location.get_cost_structure)
    location.set_cost_structure("2024-01-01", number)
    assert number.error == ("Already mutably borrowed",)
    number = Number(2.0, callback=location.get_cost_structure)
    assert location.calculate_cost("2024-01-01", number) == 2.0
    assert number.error == ("Already mutably borrowed",)


def test_cost_member_docs_start_with_their_signatures():
    expected = {
        supply.PySKU.set_cost_structure: "Set up a cost structure for this SKU with a single period",
        supply.PySKU.get_cost_structure: "Get the current cost structure of the SKU",
        supply.PySKU.set_sourcing_cost: "Set sourcing cost for a specific period",
        supply.PyOperation.set_cost_structure:
            "Set up a cost structure for this operation with a single period",
        supply.PyOperation.get_cost_structure: "Get the current cost structure of the operation",
        supply.PyResource.set_cost_structure:
            "Set cost structure for this resource for a specific period",
        supply.PyLocation.set_cost_structure:
            "Set cost structure for this location for a specific period",
        supply.PyLocation.get_cost_structure: "Get the cost structure for this location",
        supply.PyLocation.calculate_cost: "Calculate cost for a specific date and quantity",
    }
    for member, first_line in expected.items():
        assert member.__doc__.splitlines()[0] == first_line, member
    assert supply.PyOperation.set_cost_structure.__text_signature__ == (
        "($self, unit_setup_cost, unit_cost, start_date)")
    assert supply.PyResource.set_cost_structure.__text_signature__ == (
        "($self, start_date, unit_fixed_cost, unit_cost)")
    assert supply.PyLocation.calculate_cost.__text_signature__ == "($self, date, quantity)"
    assert supply.PySKU.set_cost_structure.__text_signature__ == (
        "($self, start_date, storage_cost, unit_inbound_cost, unit_outbound_cost, "
        "unit_throughput_cost)")
