"""PyAlternateOperation and PyMultiStepProcess, the process listing and the parent process of an
operation."""

import pytest

import supply
from model_test_support import assert_signature_and_summary, names

PyAlternateOperation = supply.PyAlternateOperation
PyMultiStepProcess = supply.PyMultiStepProcess
PyOperation = supply.PyOperation


def lots(op):
    return (op.min_lot, op.increment)


# ---- alternate operations ----


@pytest.mark.parametrize("name", ["Alt", "", "P@L"])
def test_every_alternate_operation_is_new_and_empty(name):
    first, second = PyAlternateOperation(name), PyAlternateOperation(name=name)
    assert first is not second and first != second
    assert (first.name, second.name) == (name, name)
    assert first.alternates() == [] and second.alternates() == []


def test_alternates_of_an_sku_with_several_producers(scenario):
    sku = supply.PySKU.create("P", "L", scenario)
    make, buy = PyOperation("Make", 1, 1, 1, scenario), PyOperation("Buy", 2, 1, 1, scenario)
    make.add_produce_flow(sku, 1.0)
    buy.add_produce_flow(sku, 1.0)
    sku.process_sources()
    alternate = sku.upstream_alternate_operation()
    assert type(alternate) is PyAlternateOperation and alternate.name == "P@L"
    first, second = alternate.alternates(), alternate.alternates()
    assert names(first) == names(second) == ["Make", "Buy"]
    assert all(type(op) is PyOperation for op in first)
    assert first is not second and first[0] is not second[0]
    first[1].set_lead_time(9)
    assert buy.lead_time == 9


@pytest.mark.parametrize(
    "call, mentions",
    [
        (lambda: PyAlternateOperation(), "PyAlternateOperation"),
        (lambda: PyAlternateOperation(None), "name"),
        (lambda: PyAlternateOperation("A", "B"), "PyAlternateOperation"),
        (lambda: PyAlternateOperation(id="A"), "PyAlternateOperation"),
        (lambda: PyAlternateOperation("A").alternates(1), "alternates"),
    ],
)
def test_alternate_argument_errors(call, mentions):
    with pytest.raises(TypeError, match=mentions):
        call()


def test_alternate_name_is_read_only():
    alternate = PyAlternateOperation("Alt")
    with pytest.raises(AttributeError):
        alternate.name = "Other"
    with pytest.raises(AttributeError):
        alternate.extra = 1
    assert alternate.name == "Alt"


# ---- multi-step processes: creation and lookup ----


def test_new_process(scenario):
    process = PyMultiStepProcess("Line", 3, 10, 5, scenario)
    assert (process.name, process.process_name, process.scenario_id) == ("Line", "Line", scenario)
    assert (process.min_lot, process.increment) == (10, 5)
    assert process.steps == []
    assert process.get_first_step() is None and process.get_last_step() is None


def test_constructor_returns_the_registered_process_unchanged(scenario):
    first = PyMultiStepProcess("Line", 1, 10, 5, scenario)
    second = PyMultiStepProcess(name="Line", lead_time=2, min_lot=20, increment=7,
                                scenario_id=scenario)
    assert first is not second and second.name == "Line"
    assert (second.min_lot, second.increment) == (10, 5)
    first.add_step(PyOperation("A", 1, 1, 1, scenario))
    assert names(second.steps) == ["A"]
    assert names(supply.get_all_multi_step_processes(scenario)) == ["Line"]


def test_fetch_finds_a_process_only_in_its_scenario(scenario):
    assert PyMultiStepProcess.fetch("Line", scenario) is None
    made = PyMultiStepProcess("Line", 1, 2, 3, scenario)
    assert PyMultiStepProcess.fetch("Line") is None
    assert PyMultiStepProcess.fetch("Line", scenario + "-other") is None
    assert PyMultiStepProcess.fetch("Other", scenario) is None
    found = PyMultiStepProcess.fetch(name="Line", scenario_id=scenario)
    assert found is not made and (found.name, found.min_lot) == ("Line", 2)
    assert supply.get_all_multi_step_processes(scenario + "-other") == []


def test_any_name_is_accepted(scenario):
    for name in ("", "Line@DC"):
        assert PyMultiStepProcess(name, 1, 1, 1, scenario).name == name
        assert PyMultiStepProcess.fetch(name, scenario).process_name == name
    assert sorted(names(supply.get_all_multi_step_processes(scenario))) == ["", "Line@DC"]


@pytest.mark.parametrize("given", [{}, {"scenario_id": None}, {"scenario_id": "Base"}])
def test_default_scenario_is_base(scenario, given):
    name = f"BaseProcess-{scenario}"
    assert PyMultiStepProcess(name, 1, 1, 1, **given).scenario_id == "Base"
    assert PyMultiStepProcess.fetch(name, **given).scenario_id == "Base"
    assert name in names(supply.get_all_multi_step_processes(**given))


def test_listing_gives_new_objects_around_the_same_processes(scenario):
    PyMultiStepProcess("P1", 1, 1, 1, scenario)
    PyMultiStepProcess("P2", 1, 1, 1, scenario)
    first = supply.get_all_multi_step_processes(scenario)
    second = supply.get_all_multi_step_processes(scenario_id=scenario)
    assert sorted(names(first)) == sorted(names(second)) == ["P1", "P2"]
    assert all(type(p) is PyMultiStepProcess for p in first)
    assert not {id(p) for p in first} & {id(p) for p in second}
    {p.name: p for p in first}["P2"].add_step(PyOperation("A", 1, 1, 1, scenario))
    assert names({p.name: p for p in second}["P2"].steps) == ["A"]


@pytest.mark.parametrize(
    "call, exception, mentions",
    [
        # The lead time is converted and checked, though a process does not keep it.
        (lambda s: PyMultiStepProcess("Line", 2**31, 1, 1, s), OverflowError, "lead_time"),
        (lambda s: PyMultiStepProcess("Line", 1.0, 1, 1, s), TypeError, "lead_time"),
        (lambda s: PyMultiStepProcess("Line", 1, -(2**31) - 1, 1, s), OverflowError, "min_lot"),
        (lambda s: PyMultiStepProcess("Line", 1, 1, "1", s), TypeError, "increment"),
        (lambda s: PyMultiStepProcess(b"Line", 1, 1, 1, s), TypeError, "name"),
        (lambda s: PyMultiStepProcess("Line", 1, 1, 1, 5), TypeError, "scenario_id"),
        (lambda s: PyMultiStepProcess("Line", 1, 1, scenario_id=s), TypeError,
         "PyMultiStepProcess"),
        (lambda s: PyMultiStepProcess("Line", 1, 1, 1, s, None), TypeError, "PyMultiStepProcess"),
        (lambda s: PyMultiStepProcess.fetch(1, s), TypeError, "name"),
        (lambda s: supply.get_all_multi_step_processes(b"x"), TypeError, "scenario_id"),
    ],
)
def test_creation_argument_errors_register_nothing(scenario, call, exception, mentions):
    with pytest.raises(exception, match=mentions) as error:
        call(scenario)
    assert len(error.value.args) == 1
    assert supply.get_all_multi_step_processes(scenario) == []


def test_true_counts_as_one(scenario):
    process = PyMultiStepProcess("Line", True, True, False, scenario)
    assert (process.min_lot, process.increment) == (1, 0)


def test_attributes_are_read_only(scenario):
    process = PyMultiStepProcess("Line", 1, 1, 1, scenario)
    for attribute in ("name", "scenario_id", "min_lot", "increment", "process_name", "steps"):
        with pytest.raises(AttributeError):
            setattr(process, attribute, 3)
    with pytest.raises(AttributeError):
        process.extra = 1
    assert process.min_lot == 1


# ---- multi-step processes: steps ----


@pytest.fixture
def steps(scenario):
    return {n: PyOperation(n, 1, 1, 1, scenario) for n in ("A", "B", "C")}


def test_steps_in_order_with_first_and_last(scenario, steps):
    process = PyMultiStepProcess("Line", 1, 1, 1, scenario)
    for name in ("A", "B", "C"):
        assert process.add_step(steps[name]) is None
    assert names(process.steps) == ["A", "B", "C"]
    assert process.get_first_step().name == "A" and process.get_last_step().name == "C"
    assert [process.is_first_step(steps[n]) for n in "ABC"] == [True, False, False]
    assert [process.is_last_step(operation=steps[n]) for n in "ABC"] == [False, False, True]


def test_steps_are_new_wrappers_of_the_same_operations(scenario, steps):
    process = PyMultiStepProcess("Line", 1, 1, 1, scenario)
    process.add_step(steps["A"])
    first, second = process.steps, process.steps
    assert first is not second and first[0] is not steps["A"] and first[0] is not second[0]
    assert process.get_first_step() is not process.get_first_step()
    process.get_last_step().set_lead_time(8)
    assert steps["A"].lead_time == 8


def test_a_step_of_the_same_name_is_not_added_again(scenario, steps):
    process = PyMultiStepProcess("Line", 1, 1, 1, scenario)
    process.add_step(steps["A"])
    process.add_step(steps["B"])
    steps["A"].set_min_lot(50)
    namesake = PyOperation("A", 1, 99, 99, scenario + "-other")
    for again in (steps["A"], PyOperation.fetch("A", scenario), namesake):
        process.add_step(again)
    assert names(process.steps) == ["A", "B"]
    assert lots(steps["A"]) == (50, 1)  # nothing was copied either
    assert namesake.get_parent_multi_step_process() is None


def test_every_earlier_step_takes_the_lot_sizes_of_the_newest(scenario):
    process = PyMultiStepProcess("Line", 1, 7, 3, scenario)
    a = PyOperation("A", 1, 10, 5, scenario)
    b = PyOperation("B", 1, 20, 2, scenario)
    c = PyOperation("C", 1, 30, 4, scenario)
    process.add_step(a)
    assert lots(a) == (10, 5)
    process.add_step(b)
    assert (lots(a), lots(b)) == ((20, 2), (20, 2))
    process.add_step(c)
    assert (lots(a), lots(b), lots(c)) == ((30, 4), (30, 4), (30, 4))
    assert (process.min_lot, process.increment) == (7, 3)
    assert [op.lead_time for op in process.steps] == [1, 1, 1]


def test_steps_are_compared_by_name(scenario, steps):
    process = PyMultiStepProcess("Line", 1, 1, 1, scenario)
    process.add_step(steps["A"])
    process.add_step(steps["B"])
    elsewhere = PyOperation("A", 1, 1, 1, scenario + "-other")
    assert process.is_first_step(elsewhere) is True
    assert process.is_last_step(PyOperation("B", 1, 1, 1, scenario + "-other")) is True
    assert process.is_last_step(elsewhere) is False


def test_an_empty_process_has_no_first_or_last_step(scenario, steps):
    process = PyMultiStepProcess("Line", 1, 1, 1, scenario)
    assert process.is_first_step(steps["A"]) is False
    assert process.is_last_step(steps["A"]) is False
    assert process.get_first_step() is None and process.get_last_step() is None


def test_a_single_step_is_first_and_last(scenario, steps):
    process = PyMultiStepProcess("Line", 1, 1, 1, scenario)
    process.add_step(steps["B"])
    assert process.is_first_step(steps["B"]) and process.is_last_step(steps["B"])
    assert process.get_first_step().name == process.get_last_step().name == "B"


@pytest.mark.parametrize(
    "call, mentions",
    [
        (lambda p, s: p.add_step("A"), "operation"),
        (lambda p, s: p.add_step(s), "operation"),
        (lambda p, s: p.add_step(None), "operation"),
        (lambda p, s: p.add_step(), "add_step"),
        (lambda p, s: p.add_step(operation=None), "operation"),
        (lambda p, s: p.is_first_step(s), "operation"),
        (lambda p, s: p.is_last_step("A"), "operation"),
        (lambda p, s: p.is_last_step(), "is_last_step"),
        (lambda p, s: p.get_first_step(1), "get_first_step"),
        (lambda p, s: p.get_last_step(step=1), "get_last_step"),
    ],
)
def test_step_argument_errors_change_nothing(scenario, call, mentions):
    process = PyMultiStepProcess("Line", 1, 1, 1, scenario)
    sku = supply.PySKU.create("A", "L", scenario)
    with pytest.raises(TypeError, match=mentions):
        call(process, sku)
    assert process.steps == []


# ---- the parent process of an operation ----


def test_parent_process_follows_the_latest_process(scenario, steps):
    assert steps["A"].get_parent_multi_step_process() is None
    first = PyMultiStepProcess("First", 1, 1, 1, scenario)
    second = PyMultiStepProcess("Second", 1, 1, 1, scenario)
    first.add_step(steps["A"])
    parent = steps["A"].get_parent_multi_step_process()
    assert type(parent) is PyMultiStepProcess and parent.name == "First"
    assert parent is not steps["A"].get_parent_multi_step_process()
    second.add_step(steps["A"])
    assert steps["A"].get_parent_multi_step_process().name == "Second"
    assert names(first.steps) == ["A"]  # still listed by the first process
    parent.add_step(steps["B"])  # the wrapper holds the registered process
    assert names(PyMultiStepProcess.fetch("First", scenario).steps) == ["A", "B"]


def test_parent_process_takes_no_arguments(scenario, steps):
    with pytest.raises(TypeError, match="get_parent_multi_step_process"):
        steps["A"].get_parent_multi_step_process(1)


# ---- signatures ----

SIGNATURES = [
    (PyAlternateOperation, "alternates", "($self)", "Get all alternate operations"),
    (PyMultiStepProcess, "add_step", "($self, operation)",
     "Add a step operation to this multi-step process"),
    (PyMultiStepProcess, "get_first_step", "($self)", "Get the first step in the process"),
    (PyMultiStepProcess, "get_last_step", "($self)", "Get the last step in the process"),
    (PyMultiStepProcess, "is_first_step", "($self, operation)", None),
    (PyMultiStepProcess, "is_last_step", "($self, operation)", None),
    (PyMultiStepProcess, "fetch", "(name, scenario_id=None)", "Find a MultiStepProcess by name"),
    (PyOperation, "get_parent_multi_step_process", "($self)",
     "Get the parent multi-step process if this operation is part of one"),
]


@pytest.mark.parametrize("cls, member, signature, summary", SIGNATURES)
def test_member_signatures_and_summaries(cls, member, signature, summary):
    assert_signature_and_summary(getattr(cls, member), signature, summary)


def test_class_attribute_and_listing_docs():
    assert PyAlternateOperation.__text_signature__ == "(name)"
    assert PyMultiStepProcess.__text_signature__ == (
        "(name, lead_time, min_lot, increment, scenario_id=None)"
    )
    assert PyAlternateOperation.__doc__ == PyMultiStepProcess.__doc__ == ""
    assert PyMultiStepProcess.steps.__doc__ == "Get all steps in this multi-step process"
    assert PyMultiStepProcess.min_lot.__doc__ is None
    listing = supply.get_all_multi_step_processes
    assert listing.__text_signature__ == "(scenario_id=None)"
    assert listing.__doc__.splitlines()[0] == "Get all MultiStepProcesses in the system"
    assert listing.__self__ is supply


def test_lists_are_built_after_the_model_objects_are_released(python_child):
    # A collection that starts while a list is made runs Python code that reads the same
    # objects through other wrappers; it must not wait for a lock the call still holds.
    result = python_child(
        """
        import gc
        import supply

        sku = supply.PySKU.create("P", "L")
        for name in ("Make", "Buy"):
            op = supply.PyOperation(name, 1, 1, 1)
            op.add_produce_flow(sku, 1.0)
        sku.process_sources()
        alternate = sku.upstream_alternate_operation()
        process = supply.PyMultiStepProcess("Line", 1, 1, 1)
        process.add_step(supply.PyOperation.fetch("Make"))
        process.add_step(supply.PyOperation.fetch("Buy"))
        others = [supply.PyMultiStepProcess.fetch("Line"), supply.PyOperation.fetch("Make")]

        def touch(phase, info):
            others[0].steps
            others[0].min_lot
            others[1].get_parent_multi_step_process()
            sku.upstream_alternate_operation().alternates()

        gc.set_threshold(1)
        for read in (lambda: process.steps, alternate.alternates,
                     supply.get_all_multi_step_processes):
            gc.collect()
            keep = []
            gc.callbacks.append(touch)
            listed = read()
            gc.callbacks.remove(touch)
            print(len(listed))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "2\n2\n1\n"
