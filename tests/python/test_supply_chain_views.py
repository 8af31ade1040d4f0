"""The upstream views of an SKU (text tree and JSON graph) and the two-scenario graph merge."""

import json
import re

import pytest

import supply

PySKU = supply.PySKU
PyOperation = supply.PyOperation
PyResource = supply.PyResource

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def build_chain(scenario, with_extra=False):
    """Laptop@DC moved from Laptop@Plant, made on Line from Disk@Plant (and CPU@Plant)."""
    dc = PySKU.create("Laptop", "DC", scenario)
    plant = PySKU.create("Laptop", "Plant", scenario)
    disk = PySKU.create("Disk", "Plant", scenario)
    move = PyOperation("Move", 1, 1, 1, scenario)
    move.add_produce_flow(dc, 1.0)
    move.add_consume_flow(plant, 1.0)
    make = PyOperation("Make", 2, 1, 1, scenario)
    make.add_produce_flow(plant, 1.0)
    if with_extra:
        make.add_simultaneous_consume_flow(disk, 2.0)
        make.add_simultaneous_consume_flow(PySKU.create("CPU", "Plant", scenario), 0.5)
    else:
        make.add_consume_flow(disk, 2.0)
    make.add_resource(PyResource("Line", scenario), 0.25)
    dc.process_sources()
    plant.process_sources()
    return dc, move, make


def graph_view(graph):
    names = {node["id"]: node["name"] for node in graph["nodes"]}
    nodes = {(n["node_type"], n["name"]): n["properties"] for n in graph["nodes"]}
    edges = [
        (e["edge_type"], names[e["source_id"]], names[e["target_id"]], e["properties"])
        for e in graph["edges"]
    ]
    return nodes, edges


# ---- text tree ----


def test_text_tree_lines(scenario):
    dc, _, _ = build_chain(scenario)
    assert dc.get_supply_chain("2024-01-01") == [
        "└── 📦 ProdLoc: Laptop@DC",
        "    └── 🔆 Operation: Move",
        "        └── 📦 ProdLoc: Laptop@Plant",
        "            └── 🔆 Operation: Make",
        "                └── 🛠️  Resource: Line",
        "                └── 📦 ProdLoc: Disk@Plant",
    ]
    assert dc.get_supply_chain(effective_date="2024-3-5") == dc.get_supply_chain("2024-03-05")


def test_text_tree_marks_a_cycle(scenario):
    sku = PySKU.create("Loop", "L", scenario)
    op = PyOperation("Recycle", 1, 1, 1, scenario)
    op.add_produce_flow(sku, 1.0)
    op.add_consume_flow(sku, 1.0)
    sku.process_sources()
    assert sku.get_supply_chain("2024-01-01") == [
        "└── 📦 ProdLoc: Loop@L",
        "    └── 🔆 Operation: Recycle",
        "        └── 📦 ProdLoc: Loop@L (🔄 ❌ Cycle Detected 🔄 ❌ )",
    ]


@pytest.mark.parametrize("text", ["2024-02-30", "05/03/2024", "2024-01-01x", ""])
def test_text_tree_refuses_bad_dates(scenario, text):
    sku = PySKU.create("P", "L", scenario)
    with pytest.raises(ValueError) as error:
        sku.get_supply_chain(text)
    assert str(error.value).startswith(
        f"Invalid date format. Expected YYYY-MM-DD, got: {text}. Error: "
    )


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.get_supply_chain(),
        lambda s: s.get_supply_chain(20240101),
        lambda s: s.get_supply_chain("2024-01-01", "extra"),
        lambda s: s.get_supply_chain(date="2024-01-01"),
    ],
)
def test_text_tree_argument_errors(scenario, call):
    with pytest.raises(TypeError):
        call(PySKU.create("P", "L", scenario))


# ---- graph ----


def test_graph_defaults_have_resources_and_properties_without_flow_plans(scenario):
    dc, _, _ = build_chain(scenario)
    text = dc.visualize_upstream_supply_chain()
    graph = json.loads(text)
    assert json.dumps(graph, separators=(",", ":"), ensure_ascii=False) == text
    assert list(graph) == ["nodes", "edges"]
    assert all(list(n) == ["id", "name", "node_type", "properties"] for n in graph["nodes"])
    assert all(
        list(e) == ["id", "source_id", "target_id", "edge_type", "properties", "flow_plans"]
        for e in graph["edges"]
    )
    ids = [n["id"] for n in graph["nodes"]] + [e["id"] for e in graph["edges"]]
    assert len(set(ids)) == len(ids) and all(UUID.match(i) for i in ids)
    nodes, edges = graph_view(graph)
    assert nodes == {
        ("ProductLocation", "Laptop@DC"): {"type": "prodloc", "global_level": "0", "level": "1"},
        ("BasicOperation", "Move"): {"type": "basic", "category": "unspecified", "level": "2"},
        ("ProductLocation", "Laptop@Plant"): {"type": "prodloc", "global_level": "0", "level": "3"},
        ("BasicOperation", "Make"): {"type": "basic", "category": "unspecified", "level": "4"},
        ("Resource", "Line"): {"type": "resource", "level": "5"},
        ("ProductLocation", "Disk@Plant"): {"type": "prodloc", "global_level": "0", "level": "5"},
    }
    assert edges == [
        ("Produces", "Move", "Laptop@DC", {"base_quantity": "1.0"}),
        ("Produces", "Make", "Laptop@Plant", {"base_quantity": "1.0"}),
        ("Loads", "Line", "Make", {"base_quantity": "0.25"}),
        ("Consumes", "Disk@Plant", "Make", {"base_quantity": "2"}),
        ("Consumes", "Laptop@Plant", "Move", {"base_quantity": "1"}),
    ]
    assert all(e["flow_plans"] == [] for e in graph["edges"])


def test_graph_without_resources(scenario):
    dc, _, _ = build_chain(scenario)
    nodes, edges = graph_view(json.loads(dc.visualize_upstream_supply_chain(include_resources=False)))
    assert ("Resource", "Line") not in nodes
    assert [e for e in edges if e[0] == "Loads"] == []


@pytest.mark.parametrize(
    "flow_plans, operation_plans, expect_plans, expect_ids",
    [
        (None, None, False, False),
        (False, True, False, False),
        (True, None, True, False),
        (True, False, True, False),
        (True, True, True, True),
    ],
)
def test_graph_flow_plans_follow_the_flags(
    scenario, flow_plans, operation_plans, expect_plans, expect_ids
):
    dc, move, _ = build_chain(scenario)
    move.create_operation_plan("2024-01-05", "2024-01-06", 3.0)
    move.create_operation_plan("2024-01-02", "2024-01-03", 4.0)
    graph = json.loads(
        dc.visualize_upstream_supply_chain(
            include_flow_plans=flow_plans, include_operation_plans=operation_plans
        )
    )
    names = {n["id"]: n["name"] for n in graph["nodes"]}
    produces = next(
        e for e in graph["edges"] if e["edge_type"] == "Produces" and names[e["source_id"]] == "Move"
    )
    if not expect_plans:
        assert produces["flow_plans"] == []
        return
    assert [(p["date"], p["quantity"]) for p in produces["flow_plans"]] == [
        ("2024-01-03", 4.0),
        ("2024-01-06", 3.0),
    ]
    ids = [p["op_plan_id"] for p in produces["flow_plans"]]
    if expect_ids:
        assert all(isinstance(i, int) for i in ids) and len(set(ids)) == 2
    else:
        assert ids == [None, None]


@pytest.mark.parametrize(
    "kwargs",
    [
        {"include_node_properties": True},
        {"include_flow_plans": 1},
        {"include_resources": "yes"},
    ],
)
def test_graph_argument_errors(scenario, kwargs):
    with pytest.raises(TypeError):
        PySKU.create("P", "L", scenario).visualize_upstream_supply_chain(**kwargs)


def test_view_signatures():
    assert PySKU.get_supply_chain.__text_signature__ == "($self, effective_date)"
    assert PySKU.visualize_upstream_supply_chain.__text_signature__ == (
        "($self, include_flow_plans=None, include_operation_plans=None, include_resources=None)"
    )
    assert PySKU.get_supply_chain.__doc__.startswith("Get the upstream supply chain for this SKU")
    assert PySKU.visualize_upstream_supply_chain.__doc__.startswith(
        "Get the upstream supply chain for this SKU as a JSON graph with custom configuration"
    )


# ---- merge ----


def merged_view(text):
    graph = json.loads(text)
    assert list(graph) == ["nodes", "edges"]
    assert all(e["flow_plans"] == [] for e in graph["edges"])
    names = {n["id"]: n["name"] for n in graph["nodes"]}
    nodes = {n["name"]: n["properties"] for n in graph["nodes"]}
    edges = {
        (e["edge_type"], names[e["source_id"]], names[e["target_id"]]): e["properties"]
        for e in graph["edges"]
    }
    return nodes, edges


def test_merge_colours_the_differences(scenario):
    second = scenario + "-b"
    build_chain(scenario)
    build_chain(second, with_extra=True)
    nodes, edges = merged_view(
        supply.merge_supply_chain_scenarios("Laptop@DC", scenario, second, include_flow_plans=True)
    )
    both = f"{scenario},{second}"
    assert nodes["CPU@Plant"]["node_color"] == "green"
    assert nodes["CPU@Plant"]["scenarios"] == second
    assert edges[("Consumes", "CPU@Plant", "Make")]["edge_color"] == "green"
    assert edges[("Consumes", "CPU@Plant", "Make")]["base_quantity"] == "0.5"
    for name in ("Laptop@DC", "Move", "Laptop@Plant", "Make", "Line", "Disk@Plant"):
        assert (nodes[name]["node_color"], nodes[name]["scenarios"]) == ("black", both)
    assert nodes["Line"] == {"type": "resource", "level": "5", "node_color": "black", "scenarios": both}
    assert len(edges) == 6
    assert all(
        p["edge_color"] == "black" and p["scenarios"] == both
        for key, p in edges.items()
        if key[1] != "CPU@Plant"
    )


def test_merge_of_a_scenario_with_itself_is_black(scenario):
    build_chain(scenario)
    nodes, edges = merged_view(
        supply.merge_supply_chain_scenarios("Laptop@DC", scenario, scenario, None, None, False)
    )
    assert "Line" not in nodes and not any(k[0] == "Loads" for k in edges)
    assert {p["node_color"] for p in nodes.values()} == {"black"}
    assert {p["scenarios"] for p in edges.values()} == {f"{scenario},{scenario}"}


def test_merge_with_the_sku_only_in_the_second_scenario(scenario):
    second = scenario + "-only"
    build_chain(second)
    nodes, edges = merged_view(supply.merge_supply_chain_scenarios("Laptop@DC", scenario, second))
    assert "Line" in nodes
    assert {p["node_color"] for p in nodes.values()} == {"green"}
    assert {p["edge_color"] for p in edges.values()} == {"green"}


def test_merge_with_the_sku_in_neither_scenario(scenario):
    with pytest.raises(ValueError) as error:
        supply.merge_supply_chain_scenarios("Ghost@X", scenario, scenario + "-2")
    assert str(error.value) == (
        f"SKU 'Ghost@X' not found in either scenario '{scenario}' or '{scenario}-2'"
    )


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (("A", "B"), {}),
        ((1, "B", "C"), {}),
        (("A", "B", "C"), {"include_resources": 0}),
        (("A", "B", "C"), {"include_node_properties": True}),
    ],
)
def test_merge_argument_errors(args, kwargs):
    with pytest.raises(TypeError):
        supply.merge_supply_chain_scenarios(*args, **kwargs)


def test_merge_function_position_and_signature():
    merge = supply.merge_supply_chain_scenarios
    assert merge.__text_signature__ == (
        "(sku_name, scenario1_id, scenario2_id, include_flow_plans=None, "
        "include_operation_plans=None, include_resources=None)"
    )
    assert merge.__doc__.startswith(
        "Merge supply chain visualizations from two scenarios for comparison with custom "
        "configuration"
    )
    names = [n for n in vars(supply) if callable(getattr(supply, n)) and not n.startswith("Py")]
    assert names.index("merge_supply_chain_scenarios") == names.index("get_all_scenarios") + 1
