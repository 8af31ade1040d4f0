"""PyDemand and PyDemandPlan: creation, attributes, quantity distributions, hand-made plans,
the printed demand plan table, the demand listing and the SKU's add_demand_plan."""

import math
import uuid

import pytest

import supply

PyDemand = supply.PyDemand
PyDemandPlan = supply.PyDemandPlan

HEADING = (
    "Demand ID           SKU                 Request Date        Request Qty    "
    "Satisfied Date      Planned Qty    \n"
)


@pytest.fixture
def sku(scenario):
    return supply.PySKU.create("FG", "Plant", scenario)


@pytest.fixture
def demand(scenario, sku):
    return PyDemand("D1", 12.0, "2024-01-10", 5, sku, scenario)


def is_negative_zero(value):
    return value == 0.0 and math.copysign(1.0, value) < 0


# ---- creation and attributes ----


def test_new_demand_reads_back(scenario, sku):
    demand = PyDemand("D1", 12.5, "2024-3-5", 7, sku, scenario_id=scenario)
    assert type(demand) is PyDemand
    assert (demand.id, demand.sku, demand.quantity) == ("D1", "FG@Plant", 12.5)
    assert (demand.request_date, demand.max_lateness, demand.priority) == ("2024-03-05", 7, 1)
    assert demand.has_stochastic_quantity is False
    # A demand without plans has planned -0.0: the sum starts from negative zero.
    assert is_negative_zero(demand.planned_quantity)
    assert [d.id for d in supply.get_all_demands(scenario)] == ["D1"]


def test_existing_id_gives_the_demand_made_first(scenario, sku):
    first = PyDemand("D1", 10, "2024-01-10", 5, sku, scenario)
    first.set_priority(4)
    other_sku = supply.PySKU.create("Other", "Plant", scenario)
    again = PyDemand("D1", 99, "2025-06-30", 9, other_sku, scenario)
    assert again is not first
    assert (again.quantity, again.request_date, again.max_lateness) == (10.0, "2024-01-10", 5)
    assert (again.sku, again.priority) == ("FG@Plant", 4)
    # The same id in another scenario is another demand.
    elsewhere = PyDemand("D1", 99, "2025-06-30", 9, other_sku, scenario + "-b")
    assert (elsewhere.quantity, elsewhere.sku) == (99.0, "Other@Plant")
    assert len(supply.get_all_demands(scenario)) == 1


def test_default_scenario_is_base():
    base_sku = supply.PySKU("FG@Base-demand-test")
    ident = f"D-{uuid.uuid4().hex}"
    PyDemand(ident, 1, "2024-01-01", 0, base_sku)
    for listing in (supply.get_all_demands(), supply.get_all_demands(None),
                    supply.get_all_demands("Base")):
        assert [d.id for d in listing].count(ident) == 1


def test_get_all_demands_gives_new_objects_around_the_same_demands(scenario, sku):
    PyDemand("D1", 1, "2024-01-01", 0, sku, scenario)
    PyDemand("D2", 2, "2024-01-02", 0, sku, scenario)
    first, second = supply.get_all_demands(scenario), supply.get_all_demands(scenario)
    assert sorted(d.id for d in first) == ["D1", "D2"]
    assert all(type(d) is PyDemand for d in first)
    assert not {id(d) for d in first} & {id(d) for d in second}
    first[0].set_priority(9)  # both wrap one model object
    assert {d.id: d.priority for d in second}[first[0].id] == 9
    assert supply.get_all_demands(scenario + "-never") == []
    with pytest.raises(TypeError, match="scenario_id"):
        supply.get_all_demands(1)


# ---- argument conversion ----

VALID = dict(id="D1", quantity=5.0, request_date="2024-01-10", max_lateness=3)


@pytest.mark.parametrize(
    "changes, error, text",
    [
        (dict(max_lateness=-1), OverflowError, "max_lateness"),
        (dict(max_lateness=65536), OverflowError, "max_lateness"),
        (dict(max_lateness=3.0), TypeError, "max_lateness"),
        (dict(max_lateness="3"), TypeError, "max_lateness"),
        (dict(quantity="5"), TypeError, "quantity"),
        (dict(quantity=10**400), OverflowError, None),
        (dict(id=5), TypeError, "'id'"),
        (dict(id=b"D1"), TypeError, "'id'"),
        (dict(sku="FG@Plant"), TypeError, "'sku'"),
        (dict(request_date=20240110), TypeError, "request_date"),
        (dict(scenario_id=1), TypeError, "scenario_id"),
        # Every argument is converted before the date is parsed.
        (dict(request_date="2024-02-30", max_lateness=-1), OverflowError, "max_lateness"),
        (dict(request_date="2024-02-30"), ValueError,
         "Invalid date format. Expected YYYY-MM-DD, got: 2024-02-30. "
         "Error: no such date in the calendar"),
        (dict(request_date="05/03/2024"), ValueError,
         "Invalid date format. Expected YYYY-MM-DD, got: 05/03/2024. "
         "Error: input contains invalid characters"),
        (dict(request_date="2024-01-10 "), ValueError,
         "Invalid date format. Expected YYYY-MM-DD, got: 2024-01-10 . "
         "Error: trailing input after the date"),
    ],
)
def test_bad_arguments_register_nothing(scenario, sku, changes, error, text):
    arguments = dict(VALID, sku=sku, scenario_id=scenario)
    arguments.update(changes)
    with pytest.raises(error) as raised:
        PyDemand(**arguments)
    if error is ValueError:
        assert raised.value.args == (text,)
    elif text is not None:
        assert text in str(raised.value)
    assert supply.get_all_demands(scenario) == []


@pytest.mark.parametrize(
    "changes, attribute, value",
    [
        (dict(max_lateness=65535), "max_lateness", 65535),
        (dict(max_lateness=0), "max_lateness", 0),
        (dict(max_lateness=True), "max_lateness", 1),
        (dict(quantity=7), "quantity", 7.0),
        (dict(request_date="2024-3-5"), "request_date", "2024-03-05"),
        (dict(id=""), "id", ""),
    ],
)
def test_accepted_arguments(scenario, sku, changes, attribute, value):
    arguments = dict(VALID, sku=sku, scenario_id=scenario)
    arguments.update(changes)
    demand = PyDemand(**arguments)
    result = getattr(demand, attribute)
    assert result == value and type(result) is type(value)


def test_missing_and_surplus_arguments(scenario, sku):
    with pytest.raises(TypeError, match=r"PyDemand\(\) missing required argument 'sku'"):
        PyDemand("D1", 1, "2024-01-01", 0)
    with pytest.raises(TypeError, match="PyDemand"):
        PyDemand("D1", 1, "2024-01-01", 0, sku, scenario, "extra")
    with pytest.raises(TypeError, match="PyDemand"):
        PyDemand("D1", 1, "2024-01-01", 0, sku, ident="D1")


@pytest.mark.parametrize(
    "priority, error", [(2**31 - 1, None), (-(2**31), None), (True, None),
                        (2**31, OverflowError), (-(2**31) - 1, OverflowError),
                        (1.0, TypeError), ("1", TypeError)]
)
def test_set_priority_takes_a_signed_32_bit_integer(demand, priority, error):
    if error is None:
        assert demand.set_priority(priority) is None
        assert demand.priority == int(priority)
    else:
        with pytest.raises(error, match="priority"):
            demand.set_priority(priority)
        assert demand.priority == 1


def test_attributes_are_read_only(demand):
    for name in ("id", "sku", "quantity", "request_date", "max_lateness", "priority",
                 "planned_quantity", "has_stochastic_quantity"):
        with pytest.raises(AttributeError):
            setattr(demand, name, 1)
    with pytest.raises(AttributeError):
        demand.note = "x"


# ---- quantity distributions ----


@pytest.mark.parametrize(
    "setup, stochastic, drawn",
    [
        (None, False, 12.0),
        (("set_uniform_quantity", 5.0, 5.0), True, 12.0),  # min not below max: no draw
        (("set_normal_quantity", 10.0, 0.0), True, 10.0),
        (("set_normal_quantity", 7.5, 0.0), True, 8.0),  # halves away from zero
        (("set_normal_quantity", -3.0, 0.0), True, 0.0),  # draws below zero become 0
        (("set_uniform_quantity", 4.5, 4.5000001), True, 5.0),
        (("set_normal_quantity", 10.0, -1.0), True, 12.0),  # a failed draw keeps the quantity
        # finite bounds whose range is not: the draw fails (non-finite parameters are refused
        # when set, test_finite_numbers.py)
        (("set_uniform_quantity", -1e308, 1e308), True, 12.0),
    ],
)
def test_update_stochastic_quantity(demand, setup, stochastic, drawn):
    if setup is not None:
        name, a, b = setup
        assert getattr(demand, name)(a, b) is None
    assert demand.quantity == 12.0  # setting a distribution draws nothing
    assert demand.has_stochastic_quantity is stochastic
    result = demand.update_stochastic_quantity()
    assert type(result) is float and result == drawn
    assert demand.quantity == drawn
    assert math.copysign(1.0, result) == 1.0


def test_a_new_distribution_replaces_the_old_one(demand):
    demand.set_uniform_quantity(min=1.0, max=2.0)
    demand.set_normal_quantity(mean=30.0, std_dev=0.0)
    assert demand.update_stochastic_quantity() == 30.0
    with pytest.raises(TypeError, match="std_dev"):
        demand.set_normal_quantity(1.0, "x")
    with pytest.raises(TypeError, match="set_uniform_quantity"):
        demand.set_uniform_quantity(1.0)


def test_failed_draw_is_logged_as_a_warning(python_child):
    result = python_child(
        """
        import supply
        sku = supply.PySKU("FG@Plant")
        demand = supply.PyDemand("D1", 12, "2024-01-10", 0, sku)
        demand.set_normal_quantity(10.0, -1.0)
        print(demand.update_stochastic_quantity(), flush=True)  # no logger: nothing logged
        supply.set_log_level("warn")
        print(demand.update_stochastic_quantity(), flush=True)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        "12.0\n"
        "Stochastic quantity of demand D1 not updated: Standard deviation must be non-negative\n"
        "12.0\n"
    )


# ---- hand-made plans ----


def test_create_demand_plan(scenario, sku, demand):
    sku.add_inventory("2024-01-01", 3)
    plan = demand.create_demand_plan(4.5, "2024-1-12")
    assert type(plan) is PyDemandPlan
    assert (plan.quantity, plan.date, plan.root_cause) == (4.5, "2024-01-12", False)
    demand.create_demand_plan(date="2024-01-13", quantity=2)
    assert demand.planned_quantity == 6.5
    # Neither the SKU's stock nor the demand's quantity changes.
    assert [(r["date"], r["flow"]) for r in sku.get_inventory_profile()] == [("2024-01-01", 3.0)]
    assert demand.quantity == 12.0


@pytest.mark.parametrize(
    "arguments, error, text",
    [
        ((1.0, "2024-13-01"), ValueError,
         "Invalid date format. Expected YYYY-MM-DD, got: 2024-13-01. Error: input is out of range"),
        ((1.0, "2024-01"), ValueError,
         "Invalid date format. Expected YYYY-MM-DD, got: 2024-01. Error: input ends too early"),
        (("1", "2024-01-01"), TypeError, None),
        ((1.0, None), TypeError, None),
        ((1.0,), TypeError, None),
    ],
)
def test_create_demand_plan_refusals_add_no_plan(demand, arguments, error, text):
    with pytest.raises(error) as raised:
        demand.create_demand_plan(*arguments)
    if text is not None:
        assert raised.value.args == (text,)
    assert is_negative_zero(demand.planned_quantity)


def test_demand_plan_has_no_constructor_and_read_only_attributes(demand):
    with pytest.raises(TypeError) as error:
        PyDemandPlan()
    assert error.value.args == ("No constructor defined",)
    plan = demand.create_demand_plan(1, "2024-01-01")
    with pytest.raises(AttributeError):
        plan.quantity = 2.0


@pytest.mark.parametrize("keep_demand", [True, False])
def test_a_demand_plan_answers_after_its_scenario_is_deleted(scenario, sku, keep_demand):
    demand = PyDemand("D1", 12.0, "2024-01-10", 5, sku, scenario)
    plan = demand.create_demand_plan(4.5, "2024-01-12")
    sku.add_demand_plan(plan)
    assert supply.PyScenario(scenario).delete() is None
    assert supply.get_all_demands(scenario) == []
    assert is_negative_zero(demand.planned_quantity)
    if not keep_demand:
        del demand  # the last holder: the demand itself goes
    assert (plan.quantity, plan.date, plan.root_cause) == (4.5, "2024-01-12", False)


def test_sku_add_demand_plan(sku, demand):
    plan = demand.create_demand_plan(3, "2024-01-10")
    assert sku.add_demand_plan(plan) is None
    assert sku.add_demand_plan(demand_plan=plan) is None  # duplicates are kept
    # Attaching a plan books no stock and does not touch the demand.
    assert sku.get_inventory_profile() == []
    assert demand.planned_quantity == 3.0
    with pytest.raises(TypeError, match="demand_plan"):
        sku.add_demand_plan(demand)
    with pytest.raises(TypeError, match="add_demand_plan"):
        sku.add_demand_plan()


# ---- printed table ----


def row(demand_id, sku, request_date, request_qty, date, qty):
    return (demand_id.ljust(20) + sku.ljust(20) + request_date.ljust(20) + request_qty.ljust(15)
            + date.ljust(20) + qty.ljust(15) + "\n")


def test_printed_table_goes_to_fd_1(capfd, scenario, sku, demand):
    assert demand.print_demand_plans() is None
    assert capfd.readouterr() == (HEADING, "")  # no plans: the heading line only
    demand.create_demand_plan(4.555, "2024-01-12")
    demand.create_demand_plan(1234567.0, "2024-02-01")
    demand.print_demand_plans()
    demand.print_demand_plan()
    PyDemand.print_demand_plan_header()
    demand.print_demand_plan_header()
    rows = (
        "D1                  FG@Plant            2024-01-10          12.00          "
        "2024-01-12          4.55           \n"
        "D1                  FG@Plant            2024-01-10          12.00          "
        "2024-02-01          1234567.00     \n"
    )
    assert capfd.readouterr() == (HEADING + rows + rows + HEADING + HEADING, "")


def test_printed_columns_count_characters_and_keep_long_texts_whole(capfd, scenario, sku):
    wide = PyDemand("Bestellung-Ä-ø", 1, "2024-01-10", 0, sku, scenario)
    wide.create_demand_plan(0.004, "2024-01-10")
    long_id = "A-demand-id-longer-than-twenty"
    long = PyDemand(long_id, 2.5, "2024-01-10", 0, sku, scenario)
    long.create_demand_plan(2.5, "2024-01-11")
    wide.print_demand_plan()
    long.print_demand_plan()
    assert capfd.readouterr().out == (
        row("Bestellung-Ä-ø", "FG@Plant", "2024-01-10", "1.00", "2024-01-10", "0.00")
        + row(long_id, "FG@Plant", "2024-01-10", "2.50", "2024-01-11", "2.50")
    )


# ---- access to the Python object during a call ----


class Number:
    """A number whose conversion calls back into the module."""

    def __init__(self, value, callback):
        self.value, self.callback, self.error = value, callback, None

    def _call(self):
        try:
            self.callback()
        except RuntimeError as error:
            self.error = error.args

    def __float__(self):
        self._call()
        return float(self.value)

    def __index__(self):
        self._call()
        return int(self.value)


@pytest.mark.parametrize(
    "call, inner, error",
    [
        (lambda d, n: d.set_priority(n), lambda d, s: d.quantity, ("Already mutably borrowed",)),
        (lambda d, n: d.create_demand_plan(n, "2024-01-01"), lambda d, s: d.set_priority(2),
         ("Already borrowed",)),
        (lambda d, n: d.set_normal_quantity(n, 0.0), lambda d, s: d.print_demand_plans(),
         ("Already mutably borrowed",)),
        # Access is counted per Python object: another wrapper of the demand is free.
        (lambda d, n: d.set_priority(n), lambda d, s: supply.get_all_demands(s)[0].set_priority(2),
         None),
    ],
)
def test_call_backs_into_the_same_demand(capfd, scenario, demand, call, inner, error):
    number = Number(3, lambda: inner(demand, scenario))
    call(demand, number)
    assert number.error == error
