"""PyResource: creation, capacity buckets, the constrained flag and the bucket table; the
resource listing; and the resource loads of PyOperation."""

import math

import numpy
import pytest

import supply
from model_test_support import assert_signature_and_summary, FloatNumber as Number, names

PyResource = supply.PyResource


def buckets(resource):
    return [
        (b["start_date"], b["end_date"], b["available_capacity"], b["original_capacity"])
        for b in resource.get_capacity_buckets()
    ]


# ---- creation and lookup ----


def test_new_resource_defaults(scenario):
    resource = PyResource("R1", scenario)
    assert (resource.name, resource.scenario_id) == ("R1", scenario)
    assert resource.is_constrained is True
    assert resource.get_capacity_buckets() == []
    assert resource.get_line_utilization("2024-01-01") is None


def test_constructor_returns_the_registered_resource(scenario):
    first = PyResource("R1", scenario)
    second = PyResource(name="R1", scenario_id=scenario)
    assert first is not second and first != second
    first.set_capacity("2024-01-01", 100)
    first.set_constrained(False)
    assert buckets(second) == [("2024-01-01", "INF FUTURE", 100.0, 100.0)]
    assert second.is_constrained is False
    assert names(supply.get_all_resources(scenario)) == ["R1"]


def test_fetch(scenario):
    assert PyResource.fetch("R1", scenario) is None  # scenario without resources
    made = PyResource("R1", scenario)
    assert PyResource.fetch("R2", scenario) is None
    assert PyResource.fetch("R1", scenario + "-other") is None
    found = PyResource.fetch(name="R1", scenario_id=scenario)
    assert found is not made and found.name == "R1" and found.scenario_id == scenario
    found.set_capacity("2024-01-01", 5)
    assert buckets(made) == [("2024-01-01", "INF FUTURE", 5.0, 5.0)]
    assert supply.get_all_resources(scenario + "-other") == []  # fetch created nothing


def test_any_name_is_accepted(scenario):
    for name in ("", " ", "Line#1@DC"):
        assert PyResource(name, scenario).name == name
        assert PyResource.fetch(name, scenario).name == name
    assert sorted(names(supply.get_all_resources(scenario))) == ["", " ", "Line#1@DC"]


def test_empty_scenario_id_is_a_scenario_of_its_own(scenario):
    resource = PyResource(scenario, "")
    assert resource.scenario_id == ""
    assert PyResource.fetch(scenario, "") is not None
    assert PyResource.fetch(scenario) is None


@pytest.mark.parametrize("given", [{}, {"scenario_id": None}, {"scenario_id": "Base"}])
def test_default_scenario_is_base(scenario, given):
    name = f"BaseResource-{scenario}"
    assert PyResource(name, **given).scenario_id == "Base"
    assert PyResource.fetch(name, **given).scenario_id == "Base"
    assert name in names(supply.get_all_resources(**given))


def test_attributes_are_read_only(scenario):
    resource = PyResource("R1", scenario)
    for attribute in ("name", "scenario_id", "is_constrained"):
        with pytest.raises(AttributeError):
            setattr(resource, attribute, False)
    with pytest.raises(AttributeError):
        resource.colour = "red"
    assert resource.is_constrained is True


# ---- capacity buckets ----


def test_buckets_end_where_the_next_begins(scenario):
    resource = PyResource("R1", scenario)
    assert resource.set_capacity("2024-02-01", 50) is None
    resource.set_capacity(date="2024-01-01", capacity=100)
    records = resource.get_capacity_buckets()
    assert records == [
        {"start_date": "2024-01-01", "end_date": "2024-02-01", "available_capacity": 100.0,
         "original_capacity": 100.0},
        {"start_date": "2024-02-01", "end_date": "INF FUTURE", "available_capacity": 50.0,
         "original_capacity": 50.0},
    ]
    assert all(type(r["available_capacity"]) is float for r in records)
    assert resource.get_line_utilization("2024-01-15") == 1.0
    assert resource.get_line_utilization(date="2024-02-01") == 1.0
    assert resource.get_line_utilization("2023-12-31") is None
    assert resource.get_capacity_buckets() is not records


def test_a_bucket_starting_on_the_last_day_also_shows_an_open_end(scenario):
    resource = PyResource("R1", scenario)
    resource.set_capacity("2024-01-01", 1)
    resource.set_capacity("9999-12-31", 2)
    assert [b[:2] for b in buckets(resource)] == [
        ("2024-01-01", "INF FUTURE"),
        ("9999-12-31", "INF FUTURE"),
    ]


def test_setting_a_date_again_replaces_the_whole_bucket(scenario):
    resource = PyResource("R1", scenario)
    resource.set_capacity_with_line_utilization("2024-01-01", 100, 0.5)
    op = supply.PyOperation("Make", 1, 1, 1, scenario)
    op.add_resource(resource, 1.0)
    op.create_operation_plan("2024-01-10", "2024-01-12", 30)
    assert buckets(resource) == [("2024-01-01", "INF FUTURE", 70.0, 100.0)]
    resource.set_capacity("2024-1-1", 80)  # the used capacity is given back
    assert buckets(resource) == [("2024-01-01", "INF FUTURE", 80.0, 80.0)]
    assert resource.get_line_utilization("2024-01-01") == 1.0


def test_line_utilization_of_the_bucket_in_force(scenario):
    resource = PyResource("R1", scenario)
    resource.set_capacity("2024-01-01", 10)
    assert resource.set_capacity_with_line_utilization("2024-03-01", 80, 0.85) is None
    resource.set_capacity_with_line_utilization(date="2024-04-01", capacity=0,
                                                line_utilization=-2)
    assert resource.get_line_utilization("2024-02-29") == 1.0
    assert resource.get_line_utilization("2024-03-20") == 0.85
    assert resource.get_line_utilization("2030-01-01") == -2.0
    assert buckets(resource)[1] == ("2024-03-01", "2024-04-01", 80.0, 80.0)


@pytest.mark.parametrize("capacity", [0, -5, 0.1, 1e-7, 2**53 + 1, True])
def test_any_finite_capacity_is_stored_exactly(scenario, capacity):
    resource = PyResource("R1", scenario)
    resource.set_capacity("2024-01-01", capacity)
    assert buckets(resource) == [("2024-01-01", "INF FUTURE", float(capacity), float(capacity))]


@pytest.mark.parametrize(
    "call",
    [
        lambda r, c: r.set_capacity("2024-01-01", c),
        lambda r, c: r.set_capacity_with_line_utilization("2024-01-01", c, 0.5),
    ],
)
@pytest.mark.parametrize(
    "capacity, shown",
    [(math.nan, "nan"), (math.inf, "inf"), (-math.inf, "-inf"), (numpy.float64("nan"), "nan")],
)
def test_non_finite_capacity_is_refused(scenario, call, capacity, shown):
    resource = PyResource("R1", scenario)
    resource.set_capacity("2024-01-01", 7)
    with pytest.raises(ValueError) as error:
        call(resource, capacity)
    assert error.value.args == (f"capacity must be a finite number, got: {shown}",)
    assert buckets(resource) == [("2024-01-01", "INF FUTURE", 7.0, 7.0)]
    assert resource.get_line_utilization("2024-01-01") == 1.0


def test_line_utilization_is_stored_as_given(scenario):
    # Only shown, never computed with: even a non-number is kept.
    resource = PyResource("R1", scenario)
    resource.set_capacity_with_line_utilization("2024-01-01", 1, math.nan)
    assert math.isnan(resource.get_line_utilization("2024-01-01"))


DATE_MEMBERS = [
    lambda r, d: r.set_capacity(d, 1),
    lambda r, d: r.set_capacity_with_line_utilization(d, 1, 0.5),
    lambda r, d: r.get_line_utilization(d),
]


@pytest.mark.parametrize("call", DATE_MEMBERS)
@pytest.mark.parametrize(
    "text, reason",
    [
        ("2024/01/01", "input contains invalid characters"),
        ("2024-02-30", "no such date in the calendar"),
        ("2024-13-01", "input is out of range"),
        ("2024-01-01 ", "trailing input after the date"),
        ("2024-01", "input ends too early"),
    ],
)
def test_bad_dates_are_refused_and_change_nothing(scenario, call, text, reason):
    resource = PyResource("R1", scenario)
    resource.set_capacity("2024-01-01", 7)
    with pytest.raises(ValueError) as error:
        call(resource, text)
    assert error.value.args == (
        f"Invalid date format. Expected YYYY-MM-DD, got: {text}. Error: {reason}",
    )
    assert buckets(resource) == [("2024-01-01", "INF FUTURE", 7.0, 7.0)]


@pytest.mark.parametrize(
    "value, outcome", [(False, False), (True, True), (numpy.bool_(False), False)]
)
def test_set_constrained(scenario, value, outcome):
    resource = PyResource("R1", scenario)
    resource.set_constrained(not outcome)
    assert resource.set_constrained(is_constrained=value) is None
    assert resource.is_constrained is outcome


@pytest.mark.parametrize(
    "call, exception, mentions",
    [
        (lambda r: r.set_capacity(20240101, 1), TypeError, "date"),
        (lambda r: r.set_capacity("2024-01-01", "1"), TypeError, "capacity"),
        # Every argument is converted before the date text is read.
        (lambda r: r.set_capacity("not a date", None), TypeError, "capacity"),
        (lambda r: r.set_capacity("2024-01-01", 10**400), OverflowError, None),
        (lambda r: r.set_capacity("2024-01-01"), TypeError, "set_capacity"),
        (lambda r: r.set_capacity("2024-01-01", 1, 2), TypeError, "set_capacity"),
        (lambda r: r.set_capacity_with_line_utilization("bad", 1, "0.5"), TypeError,
         "line_utilization"),
        (lambda r: r.set_capacity_with_line_utilization("2024-01-01", 1), TypeError,
         "set_capacity_with_line_utilization"),
        (lambda r: r.get_line_utilization(None), TypeError, "date"),
        (lambda r: r.get_line_utilization(day="2024-01-01"), TypeError, "get_line_utilization"),
        (lambda r: r.set_constrained(1), TypeError, "is_constrained"),
        (lambda r: r.set_constrained(None), TypeError, "is_constrained"),
        (lambda r: r.set_constrained(), TypeError, "set_constrained"),
        (lambda r: r.get_capacity_buckets(1), TypeError, "get_capacity_buckets"),
        (lambda r: r.print_all_capacity_buckets(1), TypeError, "print_all_capacity_buckets"),
    ],
)
def test_argument_errors_change_nothing(scenario, call, exception, mentions):
    resource = PyResource("R1", scenario)
    with pytest.raises(exception, match=mentions):
        call(resource)
    assert resource.get_capacity_buckets() == []
    assert resource.is_constrained is True


@pytest.mark.parametrize(
    "call, exception, mentions",
    [
        (lambda s: PyResource(b"R1", s), TypeError, "name"),
        (lambda s: PyResource("R1", 5), TypeError, "scenario_id"),
        (lambda s: PyResource(), TypeError, "PyResource"),
        (lambda s: PyResource("R1", s, "extra"), TypeError, "PyResource"),
        (lambda s: PyResource("R1", scenario=s), TypeError, "PyResource"),
        (lambda s: PyResource.fetch(None, s), TypeError, "name"),
        (lambda s: PyResource.fetch("R1", [s]), TypeError, "scenario_id"),
        (lambda s: supply.get_all_resources(1), TypeError, "scenario_id"),
        (lambda s: supply.get_all_resources(s, s), TypeError, "get_all_resources"),
    ],
)
def test_creation_argument_errors_register_nothing(scenario, call, exception, mentions):
    with pytest.raises(exception, match=mentions) as error:
        call(scenario)
    assert len(error.value.args) == 1
    assert supply.get_all_resources(scenario) == []


# ---- listing ----


def test_get_all_resources_gives_new_objects_around_the_same_resources(scenario):
    PyResource("R1", scenario)
    PyResource("R2", scenario)
    first, second = supply.get_all_resources(scenario), supply.get_all_resources(scenario)
    assert sorted(names(first)) == sorted(names(second)) == ["R1", "R2"]
    assert all(type(r) is PyResource for r in first)
    assert not {id(r) for r in first} & {id(r) for r in second}
    {r.name: r for r in first}["R2"].set_capacity("2024-01-01", 4)
    assert buckets({r.name: r for r in second}["R2"]) == [("2024-01-01", "INF FUTURE", 4.0, 4.0)]
    assert supply.get_all_resources(scenario + "-never") == []


# ---- resource loads of an operation ----

SINGLE = ["add_resource", "add_line"]
GROUP = ["add_simultaneous_resource", "add_resource_requirement", "add_line_requirement"]


@pytest.fixture
def resources(scenario):
    made = {}
    for name in ("A", "B", "X"):
        made[name] = PyResource(name, scenario)
        made[name].set_capacity("2024-01-01", 100)
    return made


def make_op(scenario):
    return supply.PyOperation("Make", 1, 1, 1, scenario)


def available(resource):
    return [b[2] for b in buckets(resource)]


@pytest.mark.parametrize("adder", SINGLE)
def test_single_load_replaces_the_previous_one(scenario, resources, adder):
    op = make_op(scenario)
    add = getattr(op, adder)
    assert add(resources["A"], 1.0) is None
    add(resource=resources["B"], quantity_per=2.5)
    assert names(op.upstream_resources()) == ["B"]
    op.create_operation_plan("2024-01-02", "2024-01-03", 4)
    assert (available(resources["A"]), available(resources["B"])) == ([100.0], [90.0])


@pytest.mark.parametrize("adder", GROUP)
def test_group_keeps_one_member_per_resource_name(scenario, resources, adder):
    op = make_op(scenario)
    add = getattr(op, adder)
    add(resources["A"], 2.0)
    add(resources["B"], 1.0)
    add(resource=resources["A"], quantity_per=3.0)  # the new quantity per wins
    add(PyResource("B", scenario + "-other"), 0.5)  # a namesake counts as the same resource
    assert names(op.upstream_resources()) == ["A", "B"]
    op.create_operation_plan("2024-01-02", "2024-01-03", 10)
    assert (available(resources["A"]), available(resources["B"])) == ([70.0], [95.0])


@pytest.mark.parametrize("single", SINGLE)
@pytest.mark.parametrize("group", GROUP)
def test_single_load_refuses_a_group_member(scenario, resources, single, group):
    op = make_op(scenario)
    getattr(op, single)(resources["A"], 1.0)
    with pytest.raises(ValueError) as error:
        getattr(op, group)(resources["B"], 1.0)
    assert error.value.args == (
        "Cannot add simultaneous resource to operation with single resource flow",
    )
    assert names(op.upstream_resources()) == ["A"]


def test_single_load_replaces_a_whole_group(scenario, resources):
    op = make_op(scenario)
    op.add_simultaneous_resource(resources["A"], 1.0)
    op.add_line_requirement(resources["B"], 1.0)
    op.add_line(resources["X"], 1.0)
    assert names(op.upstream_resources()) == ["X"]
    with pytest.raises(ValueError):
        op.add_resource_requirement(resources["A"], 1.0)
    assert names(op.upstream_resources()) == ["X"]


def test_upstream_resources_wrap_the_loaded_resources(scenario, resources):
    op = make_op(scenario)
    assert op.upstream_resources() == []
    op.add_resource_requirement(resources["A"], 1.0)
    first, second = op.upstream_resources(), op.upstream_resources()
    assert first is not second and first[0] is not second[0]
    assert type(first[0]) is PyResource and first[0].scenario_id == scenario
    first[0].set_capacity("2024-01-01", 3)
    assert available(resources["A"]) == [3.0]
    assert op.upstream_skus() == []  # loads are no material inputs


def test_loads_take_any_finite_quantity_and_any_scenario(scenario, resources):
    op = make_op(scenario)
    elsewhere = PyResource("Z", scenario + "-other")
    op.add_simultaneous_resource(resources["A"], 1e-300)
    op.add_simultaneous_resource(elsewhere, -2)
    op.add_simultaneous_resource(resources["B"], 0)
    assert names(op.upstream_resources()) == ["A", "Z", "B"]


@pytest.mark.parametrize("adder", SINGLE + GROUP)
@pytest.mark.parametrize(
    "arguments, exception, mentions",
    [
        (lambda r, s: (s, 1.0), TypeError, "resource"),
        (lambda r, s: ("A", 1.0), TypeError, "resource"),
        (lambda r, s: (None, 1.0), TypeError, "resource"),
        (lambda r, s: (r, "1"), TypeError, "quantity_per"),
        (lambda r, s: (r, 10**400), OverflowError, None),
        (lambda r, s: (r,), TypeError, "quantity_per"),
        (lambda r, s: (r, 1.0, 2.0), TypeError, None),
    ],
)
def test_load_argument_errors_change_nothing(scenario, resources, adder, arguments, exception,
                                             mentions):
    op = make_op(scenario)
    sku = supply.PySKU.create("P", "L", scenario)
    with pytest.raises(exception, match=mentions):
        getattr(op, adder)(*arguments(resources["A"], sku))
    assert op.upstream_resources() == []


# ---- signatures ----

SIGNATURES = [
    (PyResource, "fetch", "(name, scenario_id=None)", "Find a Resource by name"),
    (PyResource, "set_capacity", "($self, date, capacity)", "Set capacity for a specific date"),
    (PyResource, "set_capacity_with_line_utilization",
     "($self, date, capacity, line_utilization)",
     "Set capacity with line utilization for a specific date"),
    (PyResource, "get_line_utilization", "($self, date)",
     "Get the line utilization for a specific date"),
    (PyResource, "set_constrained", "($self, is_constrained)",
     "Set whether the resource is constrained"),
    (PyResource, "print_all_capacity_buckets", "($self)",
     "Print all capacity buckets for this resource"),
    (PyResource, "get_capacity_buckets", "($self)", "Get all capacity buckets for this resource"),
    (supply.PyOperation, "add_resource", "($self, resource, quantity_per)",
     "Add a resource requirement to this operation"),
    (supply.PyOperation, "add_line", "($self, resource, quantity_per)", None),
    (supply.PyOperation, "add_simultaneous_resource", "($self, resource, quantity_per)",
     "Add a resource requirement to this operation using simultaneous resource flows"),
    (supply.PyOperation, "add_resource_requirement", "($self, resource, quantity_per)", None),
    (supply.PyOperation, "add_line_requirement", "($self, resource, quantity_per)", None),
    (supply.PyOperation, "upstream_resources", "($self)",
     "Get all upstream (output) Resources for this operation"),
]


@pytest.mark.parametrize("cls, member, signature, summary", SIGNATURES)
def test_member_signatures_and_summaries(cls, member, signature, summary):
    assert_signature_and_summary(getattr(cls, member), signature, summary)


def test_class_and_listing_docs():
    assert PyResource.__text_signature__ == "(name, scenario_id=None)"
    assert PyResource.__doc__ == ""
    assert PyResource.__module__ == "builtins"
    assert supply.get_all_resources.__text_signature__ == "(scenario_id=None)"
    assert supply.get_all_resources.__doc__.splitlines()[0] == "Get all Resources in the system"
    assert "Args:" in supply.PyOperation.add_resource.__doc__
    with pytest.raises(TypeError):
        type("Sub", (PyResource,), {})


# ---- shared and exclusive access during a call ----


@pytest.mark.parametrize(
    "outer, inner, error",
    [
        (lambda r, o, n: r.set_capacity("2024-01-01", n), lambda r, o: r.is_constrained,
         ("Already mutably borrowed",)),
        (lambda r, o, n: r.set_capacity_with_line_utilization("2024-01-01", 1, n),
         lambda r, o: r.get_capacity_buckets(), ("Already mutably borrowed",)),
        (lambda r, o, n: r.set_capacity("2024-01-01", n), lambda r, o: r.set_constrained(False),
         ("Already borrowed",)),
        (lambda r, o, n: o.add_resource(r, n), lambda r, o: o.upstream_resources(),
         ("Already mutably borrowed",)),
        (lambda r, o, n: o.add_line_requirement(r, n), lambda r, o: o.add_line(r, 1.0),
         ("Already borrowed",)),
        # Another object of the same resource is free, and so is the resource passed in.
        (lambda r, o, n: r.set_capacity("2024-01-01", n),
         lambda r, o: PyResource.fetch("R1", o.scenario_id).set_constrained(False), None),
        (lambda r, o, n: o.add_resource(r, n), lambda r, o: r.set_constrained(False), None),
    ],
)
def test_call_back_during_an_exclusive_call(scenario, outer, inner, error):
    resource = PyResource("R1", scenario)
    op = make_op(scenario)
    number = Number(4, lambda: inner(resource, op))
    outer(resource, op, number)
    assert number.error == error
    resource.set_capacity("2024-02-01", 1)  # released after the call
    assert buckets(resource)[-1] == ("2024-02-01", "INF FUTURE", 1.0, 1.0)


def test_lists_are_built_after_the_model_objects_are_released(python_child):
    # A collection that starts while a list is made runs Python code that reads the same
    # objects through other wrappers; it must not wait for a lock the call still holds.
    result = python_child(
        """
        import gc
        import supply

        resource = supply.PyResource("R1")
        resource.set_capacity("2024-01-01", 5)
        op = supply.PyOperation("Make", 1, 1, 1)
        op.add_simultaneous_resource(resource, 1.0)
        others = [supply.PyResource.fetch("R1"), supply.PyOperation.fetch("Make")]

        def touch(phase, info):
            others[0].get_capacity_buckets()
            others[0].is_constrained
            others[1].upstream_resources()

        gc.set_threshold(1)
        for read in (op.upstream_resources, resource.get_capacity_buckets,
                     supply.get_all_resources):
            gc.collect()
            keep = []
            gc.callbacks.append(touch)
            listed = read()
            gc.callbacks.remove(touch)
            print(len(listed))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "1\n1\n1\n"


# ---- the printed bucket table ----


def table_row(*cells):
    return " ".join(cell.ljust(width) for cell, width in zip(cells, (12, 12, 17, 17, 17)))


PRINT_SCRIPT = """
import io
import sys
import supply

resource = supply.PyResource("R1")
resource.set_capacity("2024-02-01", 50)
resource.set_capacity_with_line_utilization("2024-01-01", 100.5, 0.855)
print(resource.print_all_capacity_buckets(), flush=True)  # no logger yet: nothing is shown
supply.set_log_level({level!r})
sys.stdout = io.StringIO()
op = supply.PyOperation("Make", 1, 1, 1)
op.add_resource(resource, 2)
op.create_operation_plan("2024-02-03", "2024-02-04", 10.125)
supply.PyResource("Empty").print_all_capacity_buckets()
resource.print_all_capacity_buckets()
captured = sys.stdout.getvalue()
sys.stdout = sys.__stdout__
print("captured:", repr(captured))
"""

HEADING = [table_row("Start Date", "End Date", "Avail Capacity", "Orig Capacity",
                     "Line Utilization"), "-" * 80]
TABLE = HEADING + HEADING + [
    table_row("2024-01-01", "2024-02-01", "100.50", "100.50", "0.85"),
    table_row("2024-02-01", "INF FUTURE", "29.75", "50.00", "1.00"),
]


@pytest.mark.parametrize("level, lines", [("info", TABLE), ("trace", TABLE), ("warn", [])])
def test_print_all_capacity_buckets_goes_to_the_process_stdout(python_child, level, lines):
    result = python_child(PRINT_SCRIPT.format(level=level))
    assert result.returncode == 0, result.stderr
    # The lines bypass sys.stdout, so the redirected stream catches none of them.
    assert result.stdout.splitlines() == ["None"] + lines + ["captured: ''"]
