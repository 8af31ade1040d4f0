"""Operation plans: creating and booking them through PyOperation, listing and printing them,
and the read-only PyOperationPlan view."""

import math

import pytest

import supply
from model_test_support import assert_signature_and_summary, FloatNumber as Number

PyOperation = supply.PyOperation
PyOperationPlan = supply.PyOperationPlan


def profile(sku):
    return [(e["date"], e["flow"]) for e in sku.get_inventory_profile()]


def flows(plan, side):
    return [(f["date"], f["quantity"], f["sku"]) for f in plan[side]]


@pytest.fixture
def network(scenario):
    """Make consumes A (2 per unit) and produces B (1 per unit)."""
    a = supply.PySKU.create("A", "L", scenario)
    b = supply.PySKU.create("B", "L", scenario)
    op = PyOperation("Make", 4, 1, 1, scenario)
    op.add_consume_flow(a, 2.0)
    op.add_produce_flow(b, 1.0)
    return op, a, b


# ---- creating and booking ----


def test_plan_is_made_booked_and_listed(network):
    op, a, b = network
    plan = op.create_operation_plan("2024-01-01", "2024-01-05", 10)
    assert type(plan) is PyOperationPlan
    assert (plan.start_date, plan.end_date, plan.quantity) == ("2024-01-01", "2024-01-05", 10.0)
    assert op.get_operation_plans() == [
        {
            "start_date": "2024-01-01",
            "end_date": "2024-01-05",
            "quantity": 10.0,
            "in_flows": [{"date": "2024-01-01", "quantity": 20.0, "sku": "A@L"}],
            "out_flows": [{"date": "2024-01-05", "quantity": 10.0, "sku": "B@L"}],
        }
    ]
    assert profile(a) == [("2024-01-01", -20.0)]
    assert profile(b) == [("2024-01-05", 10.0)]
    assert plan.get_prev_op_plan() is None and plan.get_next_op_plan() is None


def test_plans_are_never_merged_and_keep_call_order(network):
    op, a, b = network
    op.create_operation_plan(start_date="2024-01-01", end_date="2024-01-03", quantity=1)
    op.create_operation_plan("2024-01-01", "2024-01-04", 2)
    op.create_operation_plan("2023-12-01", "2024-01-04", 3)
    plans = op.get_operation_plans()
    assert [(p["start_date"], p["end_date"], p["quantity"]) for p in plans] == [
        ("2024-01-01", "2024-01-03", 1.0),
        ("2024-01-01", "2024-01-04", 2.0),
        ("2023-12-01", "2024-01-04", 3.0),
    ]
    assert profile(a) == [("2023-12-01", -6.0), ("2024-01-01", -6.0)]
    assert profile(b) == [("2024-01-03", 1.0), ("2024-01-04", 5.0)]
    # Every fetch of the operation sees the same plans.
    assert PyOperation.fetch("Make", op.scenario_id).get_operation_plans() == plans


@pytest.mark.parametrize(
    "start, end, quantity, in_flows, out_flows",
    [
        # An end before the start is booked as given.
        ("2024-01-05", "2024-01-01", 3, [("2024-01-05", 6.0, "A@L")],
         [("2024-01-01", 3.0, "B@L")]),
        # A negative quantity adds stock at the start and takes it at the end.
        ("2024-01-01", "2024-01-02", -4, [("2024-01-01", -8.0, "A@L")],
         [("2024-01-02", -4.0, "B@L")]),
        ("2024-3-5", "2024-03-06", 0.1, [("2024-03-05", 0.2, "A@L")],
         [("2024-03-06", 0.1, "B@L")]),
    ],
)
def test_nothing_is_checked_before_booking(network, start, end, quantity, in_flows, out_flows):
    op, a, b = network
    plan = op.create_operation_plan(start, end, quantity)
    assert plan.quantity == float(quantity)
    (listed,) = op.get_operation_plans()
    assert (flows(listed, "in_flows"), flows(listed, "out_flows")) == (in_flows, out_flows)
    assert profile(a) == [(d, -q) for d, q, _ in in_flows]
    assert profile(b) == [(d, q) for d, q, _ in out_flows]


def test_flow_quantities_are_exact_products(scenario):
    a = supply.PySKU.create("A", "L", scenario)
    op = PyOperation("Make", 1, 1, 1, scenario)
    op.add_consume_flow(a, 3)
    op.create_operation_plan("2024-01-01", "2024-01-01", 0.1)
    (listed,) = op.get_operation_plans()
    assert flows(listed, "in_flows") == [("2024-01-01", 0.30000000000000004, "A@L")]
    assert profile(a) == [("2024-01-01", -0.30000000000000004)]


def test_zero_quantity_makes_a_plan_that_books_nothing(network):
    op, a, b = network
    op.create_operation_plan("2024-01-01", "2024-01-02", 0)
    (listed,) = op.get_operation_plans()
    assert flows(listed, "in_flows") == [("2024-01-01", 0.0, "A@L")]
    assert profile(a) == [] and profile(b) == []


def test_a_group_of_consume_flows_gives_one_in_flow_each_in_group_order(scenario):
    a, b, c = (supply.PySKU.create(p, "L", scenario) for p in ("A", "B", "C"))
    op = PyOperation("Assemble", 1, 1, 1, scenario)
    op.add_bom_component(b, 1.0)
    op.add_bom_component(a, 0.5)
    op.add_produce_flow(c, 2.0)
    op.create_operation_plan("2024-01-01", "2024-01-02", 4)
    (listed,) = op.get_operation_plans()
    assert flows(listed, "in_flows") == [("2024-01-01", 4.0, "B@L"), ("2024-01-01", 2.0, "A@L")]
    assert flows(listed, "out_flows") == [("2024-01-02", 8.0, "C@L")]


def test_an_operation_without_flows_gets_a_plan_without_flow_plans(scenario):
    op = PyOperation("Idle", 1, 1, 1, scenario)
    assert op.get_operation_plans() == []
    plan = op.create_operation_plan("2024-01-01", "2024-01-02", 5)
    assert plan.quantity == 5.0
    assert op.get_operation_plans() == [
        {"start_date": "2024-01-01", "end_date": "2024-01-02", "quantity": 5.0, "in_flows": [],
         "out_flows": []}
    ]


def test_resource_loads_are_booked_at_the_start_in_the_bucket_in_force(scenario):
    loaded = supply.PyResource("Line", scenario)
    loaded.set_capacity("2024-01-01", 100)
    loaded.set_capacity("2024-02-01", 100)
    bare = supply.PyResource("Bare", scenario)
    late = supply.PyResource("Late", scenario)
    late.set_capacity("2024-01-20", 9)
    op = PyOperation("Make", 1, 1, 1, scenario)
    for resource, quantity_per in ((loaded, 1.5), (bare, 1.0), (late, 1.0)):
        op.add_simultaneous_resource(resource, quantity_per)
    op.create_operation_plan("2024-01-15", "2024-02-15", 10)
    # Resource flow plans are not listed.
    assert op.get_operation_plans()[0]["in_flows"] == []
    assert [b["available_capacity"] for b in loaded.get_capacity_buckets()] == [85.0, 100.0]
    # No bucket in force at the start: nothing taken and no error.
    assert bare.get_capacity_buckets() == []
    assert [b["available_capacity"] for b in late.get_capacity_buckets()] == [9.0]


@pytest.mark.parametrize(
    "start, end, message",
    [
        ("2024-02-30", "2024-03-01", "Invalid start_date format: no such date in the calendar"),
        ("2024/01/01", "2024-03-01",
         "Invalid start_date format: input contains invalid characters"),
        # The start date is read first.
        ("bad", "also bad", "Invalid start_date format: input contains invalid characters"),
        ("2024-01-01", "2024-01-01x", "Invalid end_date format: trailing input after the date"),
        ("2024-01-01", "2024-13-01", "Invalid end_date format: input is out of range"),
        ("2024-01-01", "", "Invalid end_date format: input ends too early"),
    ],
)
def test_bad_dates_are_refused_and_book_nothing(network, start, end, message):
    op, a, b = network
    with pytest.raises(ValueError) as error:
        op.create_operation_plan(start, end, 10)
    assert error.value.args == (message,)
    assert op.get_operation_plans() == []
    assert profile(a) == [] and profile(b) == []


@pytest.mark.parametrize(
    "start, quantity, message",
    [
        ("2024-01-01", math.nan, "quantity must be a finite number, got: nan"),
        ("2024-01-01", math.inf, "quantity must be a finite number, got: inf"),
        ("2024-01-01", -math.inf, "quantity must be a finite number, got: -inf"),
        ("2024-01-01", 1e308 * 10, "quantity must be a finite number, got: inf"),
        # The dates are read before the quantity's value is looked at.
        ("2024-02-30", math.nan, "Invalid start_date format: no such date in the calendar"),
    ],
)
def test_non_finite_quantities_are_refused(network, start, quantity, message):
    op, a, b = network
    with pytest.raises(ValueError) as error:
        op.create_operation_plan(start, "2024-01-02", quantity)
    assert error.value.args == (message,)
    assert op.get_operation_plans() == []
    assert profile(a) == [] and profile(b) == []


@pytest.mark.parametrize(
    "call, exception, mentions",
    [
        (lambda op: op.create_operation_plan(20240101, "2024-01-02", 1), TypeError, "start_date"),
        (lambda op: op.create_operation_plan("2024-01-01", None, 1), TypeError, "end_date"),
        # Every argument is converted before either date text is read.
        (lambda op: op.create_operation_plan("bad", "bad", "1"), TypeError, "quantity"),
        (lambda op: op.create_operation_plan("2024-01-01", "2024-01-02", 10**400),
         OverflowError, None),
        (lambda op: op.create_operation_plan("2024-01-01", "2024-01-02"), TypeError,
         "create_operation_plan"),
        (lambda op: op.create_operation_plan("2024-01-01", "2024-01-02", 1, 2), TypeError,
         "create_operation_plan"),
        (lambda op: op.create_operation_plan("2024-01-01", "2024-01-02", qty=1), TypeError,
         "create_operation_plan"),
        (lambda op: op.get_operation_plans(1), TypeError, "get_operation_plans"),
        (lambda op: op.print_operation_plans(x=1), TypeError, "print_operation_plans"),
    ],
)
def test_argument_errors_book_nothing(network, call, exception, mentions):
    op, a, b = network
    with pytest.raises(exception, match=mentions) as error:
        call(op)
    assert len(error.value.args) == 1
    assert op.get_operation_plans() == []
    assert profile(a) == []


# ---- the plan object ----


def test_plans_keep_the_flows_they_were_made_with(scenario, network):
    # The operation's flows are replaced after the first plan: nothing else holds the old ones.
    op, a, b = network
    op.create_operation_plan("2024-01-01", "2024-01-05", 10)
    c = supply.PySKU.create("C", "L", scenario)
    d = supply.PySKU.create("D", "L", scenario)
    op.add_consume_flow(c, 5.0)
    op.add_produce_flow(d, 3.0)
    op.create_operation_plan("2024-01-02", "2024-01-06", 1)
    first, second = op.get_operation_plans()
    assert (first["in_flows"], first["out_flows"]) == (
        [{"date": "2024-01-01", "quantity": 20.0, "sku": "A@L"}],
        [{"date": "2024-01-05", "quantity": 10.0, "sku": "B@L"}],
    )
    assert (second["in_flows"], second["out_flows"]) == (
        [{"date": "2024-01-02", "quantity": 5.0, "sku": "C@L"}],
        [{"date": "2024-01-06", "quantity": 3.0, "sku": "D@L"}],
    )
    assert profile(a) == [("2024-01-01", -20.0)]
    assert profile(c) == [("2024-01-02", -5.0)]


def test_held_plans_answer_after_their_scenario_is_deleted(scenario):
    # Enough plans to fill several blocks of memory; some held, the rest dropped with the
    # scenario, and the memory then reused by another scenario's plans.
    made = supply.PyScenario(scenario)
    a = supply.PySKU.create("A", "L", scenario)
    b = supply.PySKU.create("B", "L", scenario)
    op = PyOperation("Make", 4, 1, 1, scenario)
    op.add_consume_flow(a, 2.0)
    op.add_produce_flow(b, 1.0)
    held = {}
    for index in range(600):
        plan = op.create_operation_plan("2024-01-01", "2024-01-05", index + 0.5)
        if index % 7 == 3:
            held[index] = plan
    assert made.delete() is None
    del op, a, b, plan
    other = scenario + "-other"
    c = supply.PySKU.create("C", "L", other)
    again = PyOperation("Again", 1, 1, 1, other)
    again.add_produce_flow(c, 3.0)
    for index in range(600):
        again.create_operation_plan("2025-02-01", "2025-02-02", -index)
    for index, plan in held.items():
        assert (plan.start_date, plan.end_date, plan.quantity) == (
            "2024-01-01",
            "2024-01-05",
            index + 0.5,
        )
        assert plan.get_prev_op_plan() is None and plan.get_next_op_plan() is None
        assert plan.print() is None
    assert len(again.get_operation_plans()) == 600
    assert again.get_operation_plans()[599]["out_flows"] == [
        {"date": "2025-02-02", "quantity": -1797.0, "sku": "C@L"}
    ]


def test_plan_class_has_no_constructor():
    with pytest.raises(TypeError) as error:
        PyOperationPlan()
    assert error.value.args == ("No constructor defined",)
    assert PyOperationPlan.__doc__ is None
    assert PyOperationPlan.__module__ == "builtins"


def test_plan_attributes_are_read_only(network):
    op, _, _ = network
    plan = op.create_operation_plan("2024-01-01", "2024-01-02", 1.5)
    for attribute in ("start_date", "end_date", "quantity"):
        with pytest.raises(AttributeError):
            setattr(plan, attribute, "2024-01-01")
    with pytest.raises(AttributeError):
        plan.note = "x"
    assert (plan.start_date, plan.quantity) == ("2024-01-01", 1.5)


@pytest.mark.parametrize(
    "call",
    [lambda p: p.get_prev_op_plan(1), lambda p: p.get_next_op_plan(x=1), lambda p: p.print(1)],
)
def test_plan_methods_take_no_arguments(network, call):
    op, _, _ = network
    plan = op.create_operation_plan("2024-01-01", "2024-01-02", 1)
    with pytest.raises(TypeError):
        call(plan)


SIGNATURES = [
    (PyOperation, "create_operation_plan", "($self, start_date, end_date, quantity)",
     "Create an operation plan for this operation"),
    (PyOperation, "get_operation_plans", "($self)", "Get all operation plans for this operation"),
    (PyOperation, "print_operation_plans", "($self)",
     "Print all operation plans for this operation"),
    (PyOperationPlan, "print", "($self)", "Print the operation plan details"),
    (PyOperationPlan, "get_prev_op_plan", "($self)", None),
    (PyOperationPlan, "get_next_op_plan", "($self)", None),
]


@pytest.mark.parametrize("cls, member, signature, summary", SIGNATURES)
def test_member_signatures_and_summaries(cls, member, signature, summary):
    assert_signature_and_summary(getattr(cls, member), signature, summary)


# ---- shared and exclusive access during a call ----


@pytest.mark.parametrize(
    "inner, error, plans",
    [
        (lambda op, s: op.get_operation_plans(), ("Already mutably borrowed",), 1),
        (lambda op, s: op.print_operation_plans(), ("Already mutably borrowed",), 1),
        (lambda op, s: op.create_operation_plan("2024-01-01", "2024-01-02", 1),
         ("Already borrowed",), 1),
        # Another object of the same operation is free.
        (lambda op, s: PyOperation.fetch("Make", s).create_operation_plan(
            "2024-01-01", "2024-01-02", 1), None, 2),
    ],
)
def test_call_back_during_create_operation_plan(scenario, network, inner, error, plans):
    op, _, _ = network
    quantity = Number(3, lambda: inner(op, scenario))
    op.create_operation_plan("2024-01-01", "2024-01-02", quantity)
    assert quantity.error == error
    assert len(op.get_operation_plans()) == plans
    assert op.get_operation_plans()[-1]["quantity"] == 3.0


def test_plan_lists_are_built_after_the_model_objects_are_released(python_child):
    result = python_child(
        """
        import gc
        import supply

        op = supply.PyOperation("Make", 1, 1, 1)
        op.add_consume_flow(supply.PySKU("A@L"), 1.0)
        op.add_produce_flow(supply.PySKU("B@L"), 1.0)
        op.create_operation_plan("2024-01-01", "2024-01-02", 1)
        other = supply.PyOperation.fetch("Make")
        sku = supply.PySKU.fetch("A@L")

        def touch(phase, info):
            other.get_operation_plans()
            sku.get_inventory_profile()

        gc.set_threshold(1)
        gc.collect()
        keep = []
        gc.callbacks.append(touch)
        listed = op.get_operation_plans()
        plan = op.create_operation_plan("2024-01-03", "2024-01-04", 2)
        gc.callbacks.remove(touch)
        print(len(listed), plan.quantity)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "1 2.0\n"


# ---- printed plans ----


def plan_row(quantity, start, end, operation):
    return quantity.ljust(20) + start.ljust(15) + end.ljust(15) + operation.ljust(30)


def flow_row(quantity, date, sku, kind):
    return " ".ljust(20) + quantity.ljust(15) + date.ljust(15) + sku.ljust(30) + kind.ljust(20)


PLAN_HEADING = plan_row("Quantity", "Start Date", "End Date", "Operation")
FLOW_HEADING = flow_row("Flow Qty", "Date", "SKU", "Type")

PRINT_SCRIPT = """
import io
import sys
import supply

a, b = supply.PySKU("A@L"), supply.PySKU("B@L")
op = supply.PyOperation("Make", 1, 1, 1)
op.add_bom_component(a, 2.0)
op.add_bom_component(b, 0.5)
op.add_produce_flow(supply.PySKU("C@L"), 1.0)
idle = supply.PyOperation("Idle", 1, 1, 1)
first = op.create_operation_plan("2024-01-01", "2024-01-05", 100)
print(first.print(), flush=True)  # no logger yet: nothing is shown
supply.set_log_level({level!r})
sys.stdout = io.StringIO()
op.create_operation_plan("2024-01-02", "2024-01-03", 2.5)
idle.print_operation_plans()
op.print_operation_plans()
first.print()
captured = sys.stdout.getvalue()
sys.stdout = sys.__stdout__
print("captured:", repr(captured))
"""

FIRST_PLAN = [
    plan_row("100", "2024-01-01", "2024-01-05", "Make"),
    FLOW_HEADING,
    flow_row("200.00", "2024-01-01", "A@L", "Consume"),
    flow_row("50.00", "2024-01-01", "B@L", "Consume"),
    flow_row("100.00", "2024-01-05", "C@L", "Produce"),
]
SECOND_PLAN = [
    plan_row("2.5", "2024-01-02", "2024-01-03", "Make"),
    FLOW_HEADING,
    flow_row("5.00", "2024-01-02", "A@L", "Consume"),
    flow_row("1.25", "2024-01-02", "B@L", "Consume"),
    flow_row("2.50", "2024-01-03", "C@L", "Produce"),
]
# An operation without plans writes no heading.
LOGGED = (["Printing operation plans for Idle", "Printing operation plans for Make",
           PLAN_HEADING] + FIRST_PLAN + SECOND_PLAN + FIRST_PLAN)


@pytest.mark.parametrize(
    "level, lines",
    [
        ("info", LOGGED),
        ("warn", ["Printing operation plans for Idle", "Printing operation plans for Make"]),
        ("off", ["Printing operation plans for Idle", "Printing operation plans for Make"]),
    ],
)
def test_printed_plans_go_to_the_process_stdout(python_child, level, lines):
    result = python_child(PRINT_SCRIPT.format(level=level))
    assert result.returncode == 0, result.stderr
    # The lines bypass sys.stdout, so the redirected stream catches none of them.
    assert result.stdout.splitlines() == ["None"] + lines + ["captured: ''"]
