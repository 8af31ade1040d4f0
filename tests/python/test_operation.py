"""PyOperation: creation, material flows, lead time and lot sizes, lead-time distribution,
effective periods and category."""

import pytest

import supply
from model_test_support import assert_signature_and_summary, names, Number

PyOperation = supply.PyOperation


def make_op(scenario, name="Make", lead_time=1, min_lot=1, increment=1):
    return PyOperation(name, lead_time, min_lot, increment, scenario)


class IndexOnly:
    def __index__(self):
        return 6


class FloatOnly:
    def __float__(self):
        return 6.5


# ---- creation and lookup ----


def test_new_operation_defaults(scenario):
    op = PyOperation("Make", 2, 10, 5, scenario)
    assert (op.name, op.scenario_id) == ("Make", scenario)
    assert (op.lead_time, op.min_lot, op.increment) == (2, 10, 5)
    assert op.category == "Unspecified"
    assert op.has_stochastic_lead_time is False
    assert op.get_effective_periods() == []
    assert op.get_latest_effective_date("2024-03-05") == "2024-03-05"
    assert op.upstream_skus() == []


def test_constructor_returns_an_existing_operation_unchanged(scenario):
    first = PyOperation(name="Make", lead_time=2, min_lot=10, increment=5, scenario_id=scenario)
    second = PyOperation("Make", 7, 1, 1, scenario)
    assert first is not second and second.name == "Make"
    assert (second.lead_time, second.min_lot, second.increment) == (2, 10, 5)
    second.set_lead_time(3)
    assert first.lead_time == 3
    assert names(supply.get_all_operations(scenario)) == ["Make"]


def test_same_name_in_another_scenario_is_another_operation(scenario):
    here = make_op(scenario)
    there = make_op(scenario + "-other")
    there.set_lead_time(30)
    assert (here.scenario_id, there.scenario_id) == (scenario, scenario + "-other")
    assert here.lead_time == 1
    assert PyOperation.fetch("Make", scenario + "-other").lead_time == 30


def test_default_scenario_is_base():
    name = "BaseDefaultOperation"
    PyOperation(name, 1, 1, 1)
    assert PyOperation(name, 1, 1, 1, None).scenario_id == "Base"
    assert PyOperation.fetch(name).scenario_id == "Base"
    assert PyOperation.fetch(name, "Base") is not None


def test_fetch(scenario):
    assert PyOperation.fetch("Make", scenario) is None  # scenario without operations
    made = make_op(scenario)
    assert PyOperation.fetch("Other", scenario) is None
    found = PyOperation.fetch(name="Make", scenario_id=scenario)
    assert found is not made and found.name == "Make"
    found.set_min_lot(12)
    assert made.min_lot == 12
    assert supply.get_all_operations(scenario + "-never") == []  # fetch created nothing


def test_empty_name_raises_the_fatal_error_and_registers_nothing(scenario):
    with pytest.raises(BaseException) as error:
        try:
            PyOperation("", 1, 1, 1, scenario)
        except Exception:
            pytest.fail("the fatal error was caught as an Exception")
    assert type(error.value).__bases__ == (BaseException,)
    assert error.value.args == ("Operation name cannot be empty",)
    assert supply.get_all_operations(scenario) == []


def test_attributes_are_read_only(scenario):
    op = make_op(scenario)
    for attribute in ("name", "scenario_id", "lead_time", "min_lot", "increment",
                      "has_stochastic_lead_time"):
        with pytest.raises(AttributeError):
            setattr(op, attribute, 3)
    with pytest.raises(AttributeError):
        del op.lead_time
    with pytest.raises(AttributeError):
        op.colour = "red"
    assert op.lead_time == 1


SIGNATURES = [
    ("fetch", "(name, scenario_id=None)", "Find an Operation by name"),
    ("add_produce_flow", "($self, sku, quantity_per)", None),
    ("add_output", "($self, sku, quantity_per)", None),
    ("add_destination", "($self, sku, quantity_per)", None),
    ("add_consume_flow", "($self, sku, quantity_per)", "Add a consume flow for this operation"),
    ("add_component", "($self, sku, quantity_per)", None),
    ("add_source", "($self, sku, quantity_per)", None),
    ("add_simultaneous_consume_flow", "($self, sku, quantity_per)", None),
    ("add_bom_component", "($self, sku, quantity_per)", None),
    ("upstream_skus", "($self)", "Get all upstream (input) SKUs for this operation"),
    ("set_lead_time", "($self, lead_time)", "Set the lead time for this operation"),
    ("set_min_lot", "($self, min_lot)", "Set the minimum lot size for this operation"),
    ("set_increment", "($self, increment)", "Set the increment for this operation"),
    ("set_normal_lead_time", "($self, mean, std_dev)",
     "Set a normal distribution for the operation's lead time"),
    ("set_uniform_lead_time", "($self, min, max)",
     "Set a uniform distribution for the operation's lead time"),
    ("clear_lead_time_distribution", "($self)", "Clear any stochastic distribution for lead time"),
    ("add_period", "($self, priority, from_date=None, till_date=None)",
     "Add an effective period for this operation"),
    ("get_effective_periods", "($self)", "Get all effective periods for this operation"),
    ("get_latest_effective_date", "($self, ask_date)",
     "Get the latest effective date for this operation"),
]


@pytest.mark.parametrize("member, signature, summary", SIGNATURES)
def test_member_signatures_and_summaries(member, signature, summary):
    assert_signature_and_summary(getattr(PyOperation, member), signature, summary)


def test_class_and_attribute_docs():
    signature = "(name, lead_time, min_lot, increment, scenario_id=None)"
    assert PyOperation.__text_signature__ == signature
    assert PyOperation.__doc__ == ""
    assert PyOperation.has_stochastic_lead_time.__doc__ == (
        "Check if the operation has stochastic lead time"
    )
    assert PyOperation.category.__doc__.splitlines()[0] == "Get the category of this operation"
    assert PyOperation.lead_time.__doc__ is None


# ---- integers: lead time and lot sizes ----


@pytest.mark.parametrize(
    "value, outcome",
    [
        (0, 0),
        (-5, -5),  # stored unchanged
        (True, 1),
        (IndexOnly(), 6),
        (2147483647, 2147483647),
        (-2147483648, -2147483648),
        (2147483648, OverflowError),
        (-2147483649, OverflowError),
        (2**100, OverflowError),
        (3.0, TypeError),
        ("3", TypeError),
        (None, TypeError),
        (FloatOnly(), TypeError),
    ],
)
@pytest.mark.parametrize("field", ["lead_time", "min_lot", "increment"])
def test_integer_setters(scenario, field, value, outcome):
    op = PyOperation("Make", 11, 11, 11, scenario)
    setter = getattr(op, "set_" + field)
    if isinstance(outcome, type):
        with pytest.raises(outcome, match=field):
            setter(value)
        assert getattr(op, field) == 11
    else:
        assert setter(**{field: value}) is None
        assert getattr(op, field) == outcome


@pytest.mark.parametrize(
    "make, exception, mentions",
    [
        (lambda s: PyOperation("Make", 3.0, 1, 1, s), TypeError, "lead_time"),
        (lambda s: PyOperation("Make", 1, 2147483648, 1, s), OverflowError, "min_lot"),
        (lambda s: PyOperation("Make", 1, 1, "1", s), TypeError, "increment"),
        (lambda s: PyOperation(b"Make", 1, 1, 1, s), TypeError, "name"),
        (lambda s: PyOperation("Make", 1, 1, scenario_id=s), TypeError, "PyOperation"),
        (lambda s: PyOperation("Make", 1, 1, 1, s, "extra"), TypeError, "PyOperation"),
        (lambda s: PyOperation("Make", 1, 1, 1, scenario=s), TypeError, "PyOperation"),
        (lambda s: PyOperation("Make", 1, 1, 1, [s]), TypeError, "scenario_id"),
    ],
)
def test_constructor_argument_errors_register_nothing(scenario, make, exception, mentions):
    with pytest.raises(exception, match=mentions):
        make(scenario)
    assert supply.get_all_operations(scenario) == []


def test_constructor_takes_true_as_one(scenario):
    op = PyOperation("Make", True, IndexOnly(), False, scenario)
    assert (op.lead_time, op.min_lot, op.increment) == (1, 6, 0)


# ---- material flows ----

PRODUCE = ["add_produce_flow", "add_output", "add_destination"]
CONSUME = ["add_consume_flow", "add_component", "add_source"]
GROUP = ["add_simultaneous_consume_flow", "add_bom_component"]


@pytest.fixture
def skus(scenario):
    return {n: supply.PySKU.create(n, "L", scenario) for n in ("A", "B", "X", "Y")}


@pytest.mark.parametrize("adder", PRODUCE)
def test_produce_flow_links_every_sku_it_ever_produced(scenario, skus, adder):
    op = make_op(scenario)
    add = getattr(op, adder)
    assert add(skus["X"], 1.0) is None
    add(sku=skus["X"], quantity_per=2.0)
    add(skus["Y"], 1)
    # Y replaced X as the output, yet X keeps the operation among its producers.
    assert names(skus["X"].producing_operations()) == ["Make"]
    assert names(skus["Y"].producing_operations()) == ["Make"]
    assert op.upstream_skus() == []  # the output is no input
    assert skus["X"].consuming_operations == []


@pytest.mark.parametrize("adder", CONSUME)
def test_single_consume_flow_replaces_the_previous_one(scenario, skus, adder):
    op = make_op(scenario)
    add = getattr(op, adder)
    assert add(skus["A"], 1.0) is None
    add(sku=skus["B"], quantity_per=2.0)
    assert names(op.upstream_skus()) == ["B@L"]
    # The SKU learns nothing of its consumer here.
    assert skus["B"].consuming_operations == []
    assert skus["B"].producing_operations() == []


@pytest.mark.parametrize("adder", GROUP)
def test_group_keeps_one_member_per_sku_name(scenario, skus, adder):
    op = make_op(scenario)
    add = getattr(op, adder)
    add(skus["A"], 2.0)
    add(skus["B"], 1.0)
    add(sku=skus["A"], quantity_per=3.0)
    add(supply.PySKU.create("A", "L", scenario + "-other"), 4.0)  # same name, other SKU
    assert names(op.upstream_skus()) == ["A@L", "B@L"]


@pytest.mark.parametrize("single", CONSUME)
@pytest.mark.parametrize("group", GROUP)
def test_single_consume_flow_refuses_a_group_member(scenario, skus, single, group):
    op = make_op(scenario)
    getattr(op, single)(skus["A"], 1.0)
    with pytest.raises(ValueError) as error:
        getattr(op, group)(skus["B"], 1.0)
    assert error.value.args == ("Cannot add simultaneous flow to operation with single flow",)
    assert names(op.upstream_skus()) == ["A@L"]


def test_single_consume_flow_replaces_a_whole_group(scenario, skus):
    op = make_op(scenario)
    op.add_bom_component(skus["A"], 1.0)
    op.add_bom_component(skus["B"], 1.0)
    op.add_consume_flow(skus["X"], 1.0)
    assert names(op.upstream_skus()) == ["X@L"]
    # The group is gone: the single flow now refuses group members.
    with pytest.raises(ValueError):
        op.add_bom_component(skus["A"], 1.0)
    assert names(op.upstream_skus()) == ["X@L"]


def test_upstream_skus_wrap_the_flow_skus(scenario, skus):
    op = make_op(scenario)
    op.add_bom_component(skus["A"], 1.0)
    first, second = op.upstream_skus(), op.upstream_skus()
    assert first is not second and first[0] is not second[0]
    first[0].add_inventory("2024-01-01", 8)
    assert skus["A"].get_net_inventory("2024-01-01") == 8.0


def test_produce_flow_to_the_same_sku_twice_lists_the_operation_once(scenario, skus):
    op = make_op(scenario)
    op.add_produce_flow(skus["X"], 1.0)
    op.add_output(skus["X"], 1.0)
    make_op(scenario + "-other").add_destination(skus["X"], 1.0)  # same name, other object
    assert names(skus["X"].producing_operations()) == ["Make"]


def test_flows_take_any_finite_quantity_and_any_scenario(scenario, skus):
    op = make_op(scenario)
    elsewhere = supply.PySKU.create("Z", "L", scenario + "-other")
    op.add_bom_component(skus["A"], 1e-300)
    op.add_bom_component(elsewhere, -2)
    op.add_produce_flow(skus["A"], 0)  # consumed and produced by one operation
    assert names(op.upstream_skus()) == ["A@L", "Z@L"]
    assert names(skus["A"].producing_operations()) == ["Make"]


@pytest.mark.parametrize("adder", PRODUCE + CONSUME + GROUP)
@pytest.mark.parametrize(
    "arguments, exception, mentions",
    [
        (lambda s: (supply.PyProduct("A"), 1.0), TypeError, "sku"),
        (lambda s: ("A@L", 1.0), TypeError, "sku"),
        (lambda s: (None, 1.0), TypeError, "sku"),
        (lambda s: (supply.PyOperation("Make", 1, 1, 1, s.scenario_id), 1.0), TypeError, "sku"),
        (lambda s: (s, "1"), TypeError, "quantity_per"),
        (lambda s: (s, None), TypeError, "quantity_per"),
        (lambda s: (s, 10**400), OverflowError, None),
        (lambda s: (s,), TypeError, "quantity_per"),
        (lambda s: (s, 1.0, 2.0), TypeError, None),
    ],
)
def test_flow_argument_errors_change_nothing(scenario, skus, adder, arguments, exception,
                                             mentions):
    op = make_op(scenario)
    with pytest.raises(exception, match=mentions):
        getattr(op, adder)(*arguments(skus["A"]))
    assert op.upstream_skus() == []
    assert skus["A"].producing_operations() == []


@pytest.mark.parametrize("quantity", [2, True, FloatOnly(), IndexOnly(), 2.5])
def test_quantity_per_accepts_anything_python_converts_to_float(scenario, skus, quantity):
    op = make_op(scenario)
    op.add_consume_flow(skus["A"], quantity)
    assert names(op.upstream_skus()) == ["A@L"]


# ---- lead-time distribution ----


@pytest.mark.parametrize(
    "set_distribution",
    [
        lambda op: op.set_normal_lead_time(5, 1.5),
        lambda op: op.set_normal_lead_time(mean=IndexOnly(), std_dev=-1.0),  # not checked
        lambda op: op.set_uniform_lead_time(2, 8),
        lambda op: op.set_uniform_lead_time(min=9.0, max=FloatOnly()),  # min above max
    ],
)
def test_lead_time_distribution_set_and_cleared(scenario, set_distribution):
    op = make_op(scenario)
    assert set_distribution(op) is None
    assert op.has_stochastic_lead_time is True
    assert op.clear_lead_time_distribution() is None
    assert op.has_stochastic_lead_time is False
    op.clear_lead_time_distribution()
    assert op.has_stochastic_lead_time is False


@pytest.mark.parametrize(
    "call, exception, mentions",
    [
        (lambda op: op.set_normal_lead_time(5), TypeError, "set_normal_lead_time"),
        (lambda op: op.set_normal_lead_time(5, "1"), TypeError, "std_dev"),
        (lambda op: op.set_uniform_lead_time(None, 1), TypeError, "min"),
        (lambda op: op.set_uniform_lead_time(1, 10**400), OverflowError, None),
        (lambda op: op.set_uniform_lead_time(min=1, maximum=2), TypeError,
         "set_uniform_lead_time"),
        (lambda op: op.clear_lead_time_distribution(1), TypeError,
         "clear_lead_time_distribution"),
    ],
)
def test_distribution_argument_errors_change_nothing(scenario, call, exception, mentions):
    op = make_op(scenario)
    op.set_uniform_lead_time(1, 2)
    with pytest.raises(exception, match=mentions):
        call(op)
    assert op.has_stochastic_lead_time is True


# ---- effective periods ----


def periods(op):
    return [(p["from"], p["till"], p["priority"]) for p in op.get_effective_periods()]


def test_add_period_accepts_open_bounds(scenario):
    op = make_op(scenario)
    assert op.add_period(3) is None
    op.add_period(priority=-1, till_date="2024-02-01")
    op.add_period(True, from_date="2024-3-5", till_date=None)
    records = op.get_effective_periods()
    assert records[0] == {"from": None, "till": None, "priority": 3}
    assert all(type(r["priority"]) is int for r in records)
    assert periods(op) == [(None, None, 3), (None, "2024-02-01", -1), ("2024-03-05", None, 1)]


@pytest.mark.parametrize(
    "args, message",
    [
        ((1, "2024-03-01", "2024-03-01"),
         "till_date (2024-03-01) must be after from_date (2024-03-01)"),
        ((1, "2024-03-02", "2024-3-1"),
         "till_date (2024-03-01) must be after from_date (2024-03-02)"),
        # A bad from date is reported without looking at the till date.
        ((1, "2024-13-01", "also bad"),
         "Invalid from_date format. Expected YYYY-MM-DD, got: 2024-13-01. "
         "Error: input is out of range"),
        ((1, None, "2024-02-30"),
         "Invalid till_date format. Expected YYYY-MM-DD, got: 2024-02-30. "
         "Error: no such date in the calendar"),
        ((1, "2024-01-01", "2024/02/01"),
         "Invalid till_date format. Expected YYYY-MM-DD, got: 2024/02/01. "
         "Error: input contains invalid characters"),
    ],
)
def test_add_period_refusals_change_nothing(scenario, args, message):
    op = make_op(scenario)
    op.add_period(7, "2024-01-01", "2024-01-02")
    with pytest.raises(ValueError) as error:
        op.add_period(*args)
    assert error.value.args == (message,)
    assert periods(op) == [("2024-01-01", "2024-01-02", 7)]


def test_add_period_one_day_long_is_accepted(scenario):
    op = make_op(scenario)
    op.add_period(1, "2024-03-01", "2024-03-02")
    assert periods(op) == [("2024-03-01", "2024-03-02", 1)]


@pytest.mark.parametrize(
    "call, exception, mentions",
    [
        (lambda op: op.add_period(1.0), TypeError, "priority"),
        (lambda op: op.add_period(2**31), OverflowError, "priority"),
        (lambda op: op.add_period(), TypeError, "add_period"),
        # Both texts are converted before either is parsed.
        (lambda op: op.add_period(1, "not a date", 20240101), TypeError, "till_date"),
        (lambda op: op.add_period(1, from_date=b"2024-01-01"), TypeError, "from_date"),
        (lambda op: op.get_latest_effective_date(None), TypeError, "ask_date"),
    ],
)
def test_period_argument_errors(scenario, call, exception, mentions):
    op = make_op(scenario)
    with pytest.raises(exception, match=mentions):
        call(op)
    assert op.get_effective_periods() == []


def test_latest_effective_date_normalises_the_periods(scenario):
    op = make_op(scenario)
    op.add_period(1, "2024-01-01", "2024-03-01")
    op.add_period(2, "2024-02-01")
    assert periods(op) == [("2024-01-01", "2024-03-01", 1), ("2024-02-01", None, 2)]
    assert op.get_latest_effective_date("2024-02-15") == "2024-02-15"
    normalised = [
        ("2024-01-01", "2024-02-01", 1),
        ("2024-02-01", "2024-03-01", 1),
        ("2024-03-01", None, 2),
    ]
    assert periods(op) == normalised
    # A later period is appended to the normalised list and merged at the next question.
    op.add_period(0, "2024-02-10", "2024-02-20")
    assert periods(op) == normalised + [("2024-02-10", "2024-02-20", 0)]
    assert op.get_latest_effective_date(ask_date="2024-02-15") == "2024-02-15"
    assert periods(op) == [
        ("2024-01-01", "2024-02-01", 1),
        ("2024-02-01", "2024-02-10", 1),
        ("2024-02-10", "2024-02-20", 0),  # the period starting here and ending soonest wins
        ("2024-02-20", "2024-03-01", 1),
        ("2024-03-01", None, 2),
    ]


def test_open_start_interval_takes_the_largest_priority(scenario):
    op = make_op(scenario)
    op.add_period(5, till_date="2024-01-10")
    op.add_period(2, "2024-01-05", "2024-01-20")
    op.add_period(8, till_date="2024-01-07")
    op.get_latest_effective_date("2024-01-01")
    assert periods(op) == [
        (None, "2024-01-05", 8),
        ("2024-01-05", "2024-01-07", 2),  # the period starting on the boundary is narrowest
        ("2024-01-07", "2024-01-10", 5),  # equal (open) spans: the first in the list wins
        ("2024-01-10", "2024-01-20", 2),
    ]


@pytest.mark.parametrize(
    "bounds, asked, latest",
    [
        ([("2024-01-01", "2024-02-01")], "2024-03-10", "2024-01-31"),
        ([("2024-01-01", "2024-02-01")], "2024-02-01", "2024-01-31"),  # the end is excluded
        ([("2024-01-01", "2024-02-01")], "2023-12-01", None),
        ([("2024-01-01", "2024-02-01")], "2024-01-15", "2024-01-15"),
        ([("2024-01-01", "2024-02-01")], "2024-01-01", "2024-01-01"),
        ([("2024-01-01", "2024-01-10"), ("2024-02-01", None)], "2024-01-20", "2024-01-09"),
        ([("2024-01-01", "2024-01-10"), ("2024-02-01", None)], "2031-5-6", "2031-05-06"),
        ([(None, "2024-01-01")], "2024-06-01", "2023-12-31"),  # day before across a year
        ([(None, "2024-03-01")], "2024-3-1", "2024-02-29"),  # leap day
        ([("2024-01-01", None)], "2023-12-31", None),
    ],
)
def test_latest_effective_date(scenario, bounds, asked, latest):
    op = make_op(scenario)
    for from_date, till_date in bounds:
        op.add_period(1, from_date, till_date)
    assert op.get_latest_effective_date(asked) == latest


def test_unbounded_periods_answer_every_date_and_stay_as_added(scenario):
    op = make_op(scenario)
    op.add_period(3)
    op.add_period(1)
    for asked in ("1999-12-31", "2024-02-29", "2500-01-01"):
        assert op.get_latest_effective_date(asked) == asked
    assert periods(op) == [(None, None, 3), (None, None, 1)]


@pytest.mark.parametrize(
    "asked, reason",
    [
        ("2024-13-01", "input is out of range"),
        ("2024-02-30", "no such date in the calendar"),
        ("01/02/2024", "input contains invalid characters"),
        ("2024-01-01x", "trailing input after the date"),
        ("", "input ends too early"),
    ],
)
def test_latest_effective_date_refuses_bad_dates(scenario, asked, reason):
    op = make_op(scenario)
    op.add_period(1, "2024-01-01", "2024-03-01")
    op.add_period(2, "2024-02-01")
    with pytest.raises(ValueError) as error:
        op.get_latest_effective_date(asked)
    assert error.value.args == (
        f"Invalid date format. Expected YYYY-MM-DD, got: {asked}. Error: {reason}",
    )
    assert len(op.get_effective_periods()) == 2  # not normalised


def test_fatal_date_arithmetic_ends_the_call_and_frees_the_object(scenario):
    op = make_op(scenario)
    op.add_period(1, None, "-262143-01-01")  # ends on the first representable day
    with pytest.raises(BaseException) as error:
        op.get_latest_effective_date("2024-01-01")
    assert not isinstance(error.value, Exception)
    assert len(error.value.args) == 1 and "range" in error.value.args[0]
    op.set_lead_time(4)  # exclusive access was given back
    assert op.lead_time == 4


# ---- category ----


@pytest.mark.parametrize("category", ["Manufacturing", "Distribution", "Procurement",
                                      "Unspecified"])
def test_category_round_trip(scenario, category):
    op = make_op(scenario)
    op.category = category
    assert op.category == category
    assert PyOperation.fetch("Make", scenario).category == category


@pytest.mark.parametrize("text", ["manufacturing", "PROCUREMENT", "", "Procurement "])
def test_category_match_is_exact(scenario, text):
    op = make_op(scenario)
    op.category = "Distribution"
    with pytest.raises(ValueError) as error:
        op.category = text
    assert error.value.args == (
        f"Invalid category: {text}. Expected one of: 'Manufacturing', 'Distribution', "
        "'Procurement', 'Unspecified'",
    )
    assert op.category == "Distribution"


def test_category_cannot_be_deleted_or_set_to_a_non_text(scenario):
    op = make_op(scenario)
    op.category = "Procurement"
    with pytest.raises(AttributeError) as error:
        del op.category
    assert error.value.args == ("can't delete attribute",)
    with pytest.raises(TypeError, match="category"):
        op.category = 1
    with pytest.raises(TypeError, match="category"):
        op.category = None
    assert op.category == "Procurement"


# ---- shared and exclusive access during a call ----


@pytest.mark.parametrize(
    "outer, inner, error",
    [
        # Exclusive calls whose own argument conversion calls back into the object.
        (lambda op, s, n: op.set_lead_time(n), lambda op, s: op.lead_time,
         ("Already mutably borrowed",)),
        (lambda op, s, n: op.set_min_lot(n), lambda op, s: op.name,
         ("Already mutably borrowed",)),
        (lambda op, s, n: op.set_increment(n), lambda op, s: op.set_lead_time(1),
         ("Already borrowed",)),
        (lambda op, s, n: op.add_period(n), lambda op, s: op.get_effective_periods(),
         ("Already mutably borrowed",)),
        (lambda op, s, n: op.add_period(n), lambda op, s: op.add_period(2),
         ("Already borrowed",)),
        (lambda op, s, n: op.set_normal_lead_time(n, 1.0), lambda op, s: op.category,
         ("Already mutably borrowed",)),
        (lambda op, s, n: op.set_uniform_lead_time(1.0, n),
         lambda op, s: setattr(op, "category", "Procurement"), ("Already borrowed",)),
        (lambda op, s, n: op.add_produce_flow(s, n), lambda op, s: op.upstream_skus(),
         ("Already mutably borrowed",)),
        (lambda op, s, n: op.add_output(s, n), lambda op, s: op.add_consume_flow(s, 1.0),
         ("Already borrowed",)),
        (lambda op, s, n: op.add_consume_flow(s, n), lambda op, s: op.has_stochastic_lead_time,
         ("Already mutably borrowed",)),
        (lambda op, s, n: op.add_bom_component(s, n),
         lambda op, s: op.get_latest_effective_date("2024-01-01"), ("Already borrowed",)),
        # Another object of the same operation, or another object altogether, is free.
        (lambda op, s, n: op.set_lead_time(n),
         lambda op, s: PyOperation.fetch("Make", s.scenario_id).set_min_lot(9), None),
        (lambda op, s, n: op.add_consume_flow(s, n), lambda op, s: s.process_sources(), None),
    ],
)
def test_call_back_during_an_exclusive_call(scenario, outer, inner, error):
    op = make_op(scenario)
    sku = supply.PySKU.create("A", "L", scenario)
    number = Number(4, lambda: inner(op, sku))
    outer(op, sku, number)
    assert number.error == error
    # The outer call completed and released the object.
    assert op.category == "Unspecified"
    op.set_lead_time(7)
    assert op.lead_time == 7


def test_uncaught_borrow_error_fails_the_outer_call_unchanged(scenario):
    op = make_op(scenario)

    class Reading:
        def __index__(self):
            return op.lead_time  # shared access inside the exclusive set_lead_time

    with pytest.raises(RuntimeError) as error:
        op.set_lead_time(Reading())
    assert error.value.args == ("Already mutably borrowed",)
    assert op.lead_time == 1


def test_python_objects_are_made_after_the_operation_is_released(python_child):
    # A collection that starts while the call makes a Python object (the list, or the refusal
    # raised inside an except block) runs Python code that reads the same operation through
    # another object; it must not wait for a lock the call still holds.
    result = python_child(
        """
        import gc
        import supply

        op = supply.PyOperation("Make", 1, 1, 1)
        op.add_bom_component(supply.PySKU("A@L"), 1.0)
        op.add_bom_component(supply.PySKU("B@L"), 1.0)
        single = supply.PyOperation("Single", 1, 1, 1)
        single.add_consume_flow(supply.PySKU("A@L"), 1.0)
        others = [supply.PyOperation.fetch("Make"), supply.PyOperation.fetch("Single")]

        def touch(phase, info):
            for other in others:
                other.lead_time
                other.upstream_skus()

        def collecting_during(call):
            gc.collect()
            keep = []  # one tracked allocation: the next one inside the call collects
            gc.callbacks.append(touch)
            try:
                return call()
            finally:
                gc.callbacks.remove(touch)

        gc.set_threshold(1)
        print([s.name for s in collecting_during(op.upstream_skus)])
        try:
            raise KeyError("being handled")  # the refusal then builds its exception at once
        except KeyError:
            try:
                collecting_during(lambda: single.add_bom_component(supply.PySKU("B@L"), 1.0))
            except ValueError as error:
                print(error.args[0])
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        "['A@L', 'B@L']\nCannot add simultaneous flow to operation with single flow\n"
    )
