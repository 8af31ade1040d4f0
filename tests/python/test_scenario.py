"""PyScenario and get_all_scenarios: get-or-create with the copy of a parent, lookup, later
copies, deletion and the listing; the copy's printed lines on fd 1."""

import gc

import pytest

import supply
from supply import PyDemand, PyDemandPlanner, PyOperation, PyResource, PyScenario, PySKU


def line_of(scenario_id, parent="None"):
    return f"Scenario Id: {scenario_id}, Parent Scenario Id: {parent}"


def fill(scenario_id):
    """A small network: A is made from B on a line, with one booked plan."""
    a = PySKU.create("A", "L", scenario_id)
    b = PySKU.create("B", "L", scenario_id)
    line = PyResource("LINE", scenario_id)
    line.set_capacity("2024-01-01", 100)
    op = PyOperation("MAKE", 2, 1, 1, scenario_id)
    op.add_produce_flow(a, 1.0)
    op.add_consume_flow(b, 2.0)
    op.add_resource(line, 1.0)
    op.create_operation_plan("2024-01-02", "2024-01-04", 10)
    return op


def names(objects):
    return sorted(o.name for o in objects)


# ---- creation ----


def test_base_is_active_and_new_scenarios_are_drafts(scenario):
    base = PyScenario("Base")
    assert (base.id, base.state, base.parent_id) == ("Base", "Active", None)
    made = PyScenario(scenario, description="a draft")
    assert (made.id, made.state, made.parent_id) == (scenario, "Draft", None)
    assert line_of(scenario) in supply.get_all_scenarios()


def test_missing_parent_gives_an_empty_scenario_naming_it(capfd, scenario):
    parent = scenario + "-missing"
    made = PyScenario(scenario, parent, None)
    assert made.parent_id == parent
    assert made.state == "Draft"
    assert capfd.readouterr() == ("", "")
    assert supply.get_all_skus(scenario) == []
    assert PyScenario.fetch(parent) is None
    assert line_of(scenario, parent) in PyScenario.get_all_scenarios()


def test_constructor_again_changes_nothing(capfd, scenario):
    parent = scenario + "-parent"
    PyScenario(parent)
    fill(parent)
    first = PyScenario(scenario, description="first")
    capfd.readouterr()
    again = PyScenario(scenario, parent_id=parent, description="second")
    assert again.parent_id is None
    assert capfd.readouterr() == ("", "")
    assert supply.get_all_skus(scenario) == []
    assert first.id == again.id


def test_parent_is_copied_before_the_constructor_returns(capfd, scenario):
    parent = scenario + "-parent"
    PyScenario(parent)
    fill(parent)
    capfd.readouterr()
    child = PyScenario(scenario, parent)
    out, err = capfd.readouterr()
    assert err == ""
    assert child.parent_id == parent
    lines = out.splitlines()
    expected_in_order = [
        f"Reached here Scenario exists: {scenario}",
        "Number of SKUs to clone: 2",
        "Finished cloning 2 SKUs in 2 batches",
        f"Reached here Cloned SKU and Resources into scenario: {scenario}",
        "Number of Operations to clone: 1",
        f"Reached here Cloned Operations and Demands into scenario: {scenario}",
        "Finished cloning operation plans for 1 operations in 1 batches",
        f"Reached here Cloned Operation Plans and Generated Top Producing Operations for "
        f"scenario: {scenario}",
    ]
    positions = [lines.index(line) for line in expected_in_order]
    assert positions == sorted(positions)
    assert "Number of Demands to clone: 0" in lines
    assert not any(line.startswith("Finished cloning 0") for line in lines)
    assert lines[1].startswith('Total memory before cloning: "VmSize:')
    assert lines[-1].startswith('Total memory after cloning: "')
    assert lines[-1].endswith('\\n"')
    assert any(line.startswith(f"Total time taken to clone scenario: {scenario} is ") for line in lines)
    assert names(supply.get_all_skus(scenario)) == ["A@L", "B@L"]
    (op,) = supply.get_all_operations(scenario)
    assert op.get_operation_plans() == PyOperation.fetch("MAKE", parent).get_operation_plans()
    # The copy's buckets start from what the parent had left.
    (bucket,) = PyResource.fetch("LINE", scenario).get_capacity_buckets()
    assert (bucket["available_capacity"], bucket["original_capacity"]) == (90.0, 90.0)


def test_base_as_parent_in_a_fresh_process(python_child):
    result = python_child(
        """
        import supply
        supply.PySKU.create("A", "L")
        supply.PyResource("R")
        child = supply.PyScenario("child", "Base", "from base")
        print("SKUS", [s.name for s in supply.get_all_skus("child")])
        print("RESOURCES", [r.name for r in supply.get_all_resources("child")])
        print("LISTING", sorted(supply.get_all_scenarios()))
        """
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert "Reached here Scenario exists: child" in lines
    assert "SKUS ['A@L']" in lines
    assert "RESOURCES ['R']" in lines
    assert (
        "LISTING ['Scenario Id: Base, Parent Scenario Id: None', "
        "'Scenario Id: child, Parent Scenario Id: Base']" in lines
    )


# ---- copies ----


def test_clone_from_adds_to_what_the_scenario_holds(capfd, scenario):
    source = scenario + "-source"
    fill(source)
    target = PyScenario(scenario)
    assert target.clone_from(source) is None
    assert target.clone_from(source_scenario_id=source) is None
    (op,) = supply.get_all_operations(scenario)
    assert len(op.get_operation_plans()) == 2
    out = capfd.readouterr().out
    assert out.count(f"Reached here Scenario exists: {scenario}\n") == 2


def test_a_new_scenario_lists_what_it_copied_as_the_parent_does(capfd, scenario):
    parent = scenario + "-parent"
    PyScenario(parent)
    skus = [PySKU.create(f"P{i * 37 % 100}", f"L{i % 4}", parent) for i in range(60)]
    for i in range(12):
        PyResource(f"R{i * 7 % 12}", parent).set_capacity("2024-01-01", 10 + i)
    for i in range(20):
        op = PyOperation(f"OP{i * 13 % 20}", 1, 1, 1, parent)
        op.add_produce_flow(skus[i], 1.0)
        op.add_consume_flow(skus[59 - i], 2.0)
    for i in range(50):
        supply.PyDemand(f"D{i * 31 % 50}", 1.0, "2024-01-05", 0, skus[i % 60], parent)
    PyScenario(scenario, parent)
    capfd.readouterr()
    for listing, key in [
        (supply.get_all_skus, "name"),
        (supply.get_all_resources, "name"),
        (supply.get_all_operations, "name"),
        (supply.get_all_demands, "id"),
    ]:
        parents = [getattr(o, key) for o in listing(parent)]
        assert [getattr(o, key) for o in listing(scenario)] == parents


def test_copy_warns_about_an_operation_without_single_produce_flow(capfd, scenario):
    source = scenario + "-source"
    PyOperation("NO_OUTPUT", 1, 1, 1, source)
    PyScenario(scenario).clone_from(source)
    lines = capfd.readouterr().out.splitlines()
    assert lines.count("Warning: Produce flow is not a single flow") == 1
    assert [o.name for o in supply.get_all_operations(scenario)] == ["NO_OUTPUT"]


REFUSALS = {
    "into itself": "Source and target scenario are the same",
    "into a deleted scenario": "Scenario does not exist",
}


@pytest.mark.parametrize("case", REFUSALS)
def test_refused_copies_change_nothing(capfd, scenario, case):
    source = scenario if case == "into itself" else scenario + "-source"
    op = fill(source)
    target = PyScenario(scenario)
    if case == "into a deleted scenario":
        target.delete()
    capfd.readouterr()
    with pytest.raises(RuntimeError) as caught:
        target.clone_from(source)
    assert caught.value.args == (REFUSALS[case],)
    assert capfd.readouterr() == ("", "")
    assert len(op.get_operation_plans()) == 1
    assert target.state == "Draft"


def test_copy_from_a_missing_source_is_no_error(scenario):
    target = PyScenario(scenario)
    assert target.clone_from(scenario + "-nothing") is None
    assert supply.get_all_skus(scenario) == []


# ---- lookup and deletion ----


def test_fetch(scenario):
    assert PyScenario.fetch(scenario) is None
    assert PyScenario.fetch(id="Base").id == "Base"
    PyScenario(scenario, "p")
    found = PyScenario.fetch(scenario)
    assert type(found) is PyScenario
    assert (found.id, found.parent_id, found.state) == (scenario, "p", "Draft")


def test_deleted_scenario_object_lives_on(scenario):
    made = PyScenario(scenario, "p", "old")
    fill(scenario)
    sku = PySKU.fetch("A@L", scenario)
    assert made.delete() is None
    assert (made.id, made.parent_id, made.state) == (scenario, "p", "Draft")
    with pytest.raises(RuntimeError, match="^Scenario does not exist$"):
        made.clone_from("Base")
    assert PyScenario.fetch(scenario) is None
    assert line_of(scenario, "p") not in supply.get_all_scenarios()
    assert supply.get_all_skus(scenario) == []
    assert supply.get_all_operations(scenario) == []
    assert supply.get_all_resources(scenario) == []
    assert sorted(supply.get_all_products(scenario)) == ["A", "B"]  # products stay
    assert sku.name == "A@L"  # a held wrapper still answers
    assert made.delete() is None  # again: runs on whatever the id holds now
    renewed = PyScenario(scenario)
    assert (renewed.parent_id, renewed.state) == (None, "Draft")
    assert supply.get_all_skus(scenario) == []


def test_a_deleted_scenarios_wrappers_keep_what_its_objects_link(scenario):
    """After deletion, an SKU that only an operation's flow names (a flow does not own its SKU)
    stays for planning when its own wrapper is gone: wrappers keep the scenario's objects."""
    made = PyScenario(scenario)
    fg = PySKU.create("FG", "L", scenario)
    component = PySKU.create("C", "L", scenario)
    make = PyOperation("MAKE", 1, 1, 1, scenario)
    make.add_produce_flow(fg, 1.0)
    fg.process_sources()
    demand = PyDemand("D", 5, "2024-01-10", 0, fg, scenario)
    made.delete()
    assert make.upstream_skus() == []  # the deletion took the operation's flows
    make.add_produce_flow(fg, 1.0)
    make.add_consume_flow(component, 1.0)
    component.add_on_hand("2024-01-01", 8)
    del component
    gc.collect()
    PyDemandPlanner().plan_demand_list([demand], 0)
    [component] = make.upstream_skus()
    assert component.name == "C@L"
    assert component.get_inventory_profile() == [
        {"date": "2024-01-01", "flow": 8.0, "on_hand": 8.0},
        {"date": "2024-01-09", "flow": -5.0, "on_hand": 3.0},
    ]


def test_deleting_base_and_the_fresh_listing(python_child):
    result = python_child(
        """
        import supply
        print("FRESH", supply.get_all_scenarios(), supply.PyScenario.get_all_scenarios())
        base = supply.PyScenario.fetch("Base")
        print("DELETE", base.delete())
        print("AFTER", supply.get_all_scenarios(), supply.PyScenario.fetch("Base"))
        again = supply.PyScenario("Base", None, "new base")
        print("AGAIN", again.state, again.parent_id, supply.get_all_scenarios())
        """
    )
    assert result.returncode == 0, result.stderr
    base_line = line_of("Base")
    assert result.stdout.splitlines() == [
        f"FRESH ['{base_line}'] ['{base_line}']",
        "DELETE None",
        "AFTER [] None",
        f"AGAIN Draft None ['{base_line}']",
    ]


# ---- binding conventions ----


def test_members_signatures_and_docs():
    assert PyScenario.__text_signature__ == "(id, parent_id=None, description=None)"
    assert PyScenario.__doc__ == ""
    expected = {
        "clone_from": ("($self, source_scenario_id)", None),
        "fetch": ("(id)", None),
        "delete": ("($self)", "Delete this scenario"),
        "get_all_scenarios": ("()", "Get all scenario IDs in the system"),
    }
    for name, (signature, doc) in expected.items():
        member = getattr(PyScenario, name)
        assert member.__text_signature__ == signature, name
        assert member.__doc__ == doc, name
    assert supply.get_all_scenarios.__text_signature__ == "()"
    assert supply.get_all_scenarios.__doc__ == "Get all scenario IDs in the system"
    functions = [n for n, v in vars(supply).items() if callable(v) and not isinstance(v, type)]
    at = functions.index("get_all_scenarios")
    assert functions[at - 1] == "create_scaled_laptop_supply_chain"


@pytest.mark.parametrize(
    "call",
    [
        lambda s: PyScenario(1),
        lambda s: PyScenario(s, 5),
        lambda s: PyScenario(s, None, b"bytes"),
        lambda s: PyScenario(s, nonsense=1),
        lambda s: PyScenario(),
        lambda s: PyScenario(s, None, None, None),
    ],
)
def test_bad_constructor_arguments_create_nothing(scenario, call):
    with pytest.raises(TypeError):
        call(scenario)
    assert PyScenario.fetch(scenario) is None


@pytest.mark.parametrize(
    "call",
    [
        lambda made: PyScenario.fetch(None),
        lambda made: made.clone_from(None),
        lambda made: made.clone_from(),
        lambda made: made.delete(1),
        lambda made: supply.get_all_scenarios(1),
        lambda made: PyScenario.get_all_scenarios(None),
    ],
)
def test_bad_member_arguments_raise_type_error(scenario, call):
    made = PyScenario(scenario)
    with pytest.raises(TypeError):
        call(made)
    assert made.fetch(scenario) is not None  # nothing was deleted


def test_attributes_are_read_only(scenario):
    made = PyScenario(scenario)
    for name in ("id", "parent_id", "state"):
        with pytest.raises(AttributeError):
            setattr(made, name, "x")
        with pytest.raises(AttributeError):
            delattr(made, name)
    with pytest.raises(AttributeError):
        made.other = 1
