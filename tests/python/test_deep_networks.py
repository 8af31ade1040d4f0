"""Networks far deeper than any real one: planning a demand at the bottom of a chain (also in
the simulation) and every walk upstream of it end with an answer or a clear error (a
RuntimeError naming the depth limit; the lot walk's own fatal error past its indentation
limit), never with a crash; from Python and over HTTP, where the service keeps answering.

The chain: "S0@L", where demands are placed, is made by "Make0" from "S1@L", which is made by
"Make1" from "S2@L", and so on; the top SKU, which nothing makes, holds 100 in stock."""

import datetime
import inspect
import json
import signal
import textwrap
import uuid

import pytest

import supply
import web_service_support as support

DEPTH = 20000
LIMIT = 10000
TREE_TOO_DEEP = f"The supply chain upstream of SKU 'S0@L' is more than {LIMIT} levels deep"
PLAN_TOO_DEEP = ("Demand 'D' cannot be planned: the supply chain upstream of SKU 'S0@L' is more "
                 f"than {LIMIT} levels deep")


def build_chain(scenario, levels):
    """The chain, its top operation loading the resource "Press" (1000 from 2024-01-01); the
    SKUs, bottom first."""
    skus = [supply.PySKU.create(f"S{i}", "L", scenario) for i in range(levels)]
    for i in range(levels - 1):
        make = supply.PyOperation(f"Make{i}", 0, 1, 1, scenario)
        make.add_produce_flow(skus[i], 1.0)
        make.add_consume_flow(skus[i + 1], 1.0)
        if i == levels - 2:
            press = supply.PyResource("Press", scenario)
            press.set_capacity("2024-01-01", 1000)
            make.add_resource(press, 1.0)
        skus[i].process_sources()
    skus[-1].add_on_hand("2024-01-01", 100)
    return skus


def new_scenario():
    return f"deep-{uuid.uuid4().hex[:12]}"


@pytest.fixture(scope="module")
def deep():
    """A chain of DEPTH SKUs, shared by the tests that only read it or change nothing."""
    scenario = new_scenario()
    return scenario, build_chain(scenario, DEPTH)


def demand_at_bottom(scenario, skus):
    return supply.PyDemand("D", 10, "2024-06-01", 0, skus[0], scenario)


# ---- planning ----


@pytest.mark.parametrize("method", ["plan_demand_list", "plan_demand_list_unconstrained"])
def test_planning_at_the_bottom_raises_and_gives_the_attempt_back(method):
    scenario = new_scenario()
    skus = build_chain(scenario, DEPTH)
    skus[LIMIT // 2].add_on_hand("2024-01-01", 4)
    demand = demand_at_bottom(scenario, skus)
    with pytest.raises(RuntimeError) as error:
        getattr(supply.PyDemandPlanner(), method)([demand], 0)
    assert str(error.value) == PLAN_TOO_DEEP
    assert demand.planned_quantity == 0
    assert skus[LIMIT // 2].get_available_inventory("2024-06-01") == 4
    assert skus[-1].get_available_inventory("2024-06-01") == 100
    assert all(not op.get_operation_plans() for op in supply.get_all_operations(scenario))


def test_planning_within_the_limit_plans_the_whole_chain():
    scenario = new_scenario()
    skus = build_chain(scenario, LIMIT)
    demand = demand_at_bottom(scenario, skus)
    supply.PyDemandPlanner().plan_demand_list([demand], 0)
    assert demand.planned_quantity == 10
    assert skus[-1].get_available_inventory("2024-06-01") == 90


def test_simulation_raises(python_child):
    # The simulation plans "Base" and installs the console logger: a fresh interpreter.
    result = python_child("import supply\n" + inspect.getsource(build_chain) + textwrap.dedent(
        f"""
        skus = build_chain("Base", {DEPTH})
        demand = supply.PyDemand("D", 10, "2024-01-02", 0, skus[0])
        simulation = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-04", 2)
        try:
            simulation.run([demand], 0)
        except RuntimeError as error:
            print("RuntimeError:", error)
        """))
    assert result.returncode == 0, result.stderr
    assert f"RuntimeError: {PLAN_TOO_DEEP}\n" in result.stdout


# ---- walks upstream ----


def test_text_tree_raises(deep):
    _, skus = deep
    with pytest.raises(RuntimeError) as error:
        skus[0].get_supply_chain("2024-01-01")
    assert str(error.value) == TREE_TOO_DEEP


def test_text_tree_of_a_thousand_levels():
    skus = build_chain(new_scenario(), 1000)
    lines = skus[0].get_supply_chain("2024-01-01")
    assert len(lines) == 2 * 1000
    assert lines[-3:] == [" " * 8 * 998 + "    └── 🔆 Operation: Make998",
                          " " * 8 * 999 + "└── 🛠️  Resource: Press",
                          " " * 8 * 999 + "└── 📦 ProdLoc: S999@L"]


def test_graph(deep):
    _, skus = deep
    graph = json.loads(skus[0].visualize_upstream_supply_chain())
    assert len(graph["nodes"]) == 2 * DEPTH
    assert len(graph["edges"]) == 2 * DEPTH - 1
    top = next(node for node in graph["nodes"] if node["name"] == f"S{DEPTH - 1}@L")
    assert top["properties"]["level"] == str(2 * DEPTH - 1)


def test_merge(deep):
    scenario, _ = deep
    merged = json.loads(supply.merge_supply_chain_scenarios("S0@L", scenario, scenario))
    assert len(merged["nodes"]) == 2 * DEPTH
    assert {node["properties"]["node_color"] for node in merged["nodes"]} == {"black"}


def pegged_chain(scenario, levels):
    """A chain of one-day runs planned by hand, each run of 10 ending the day after the run
    above it ends and a demand plan of 10 taking the bottom's last run, with lots pegged."""
    skus = [supply.PySKU.create(f"S{i}", "L", scenario) for i in range(levels)]
    end = datetime.date(2080, 1, 1)
    for i in range(levels - 1):
        make = supply.PyOperation(f"Make{i}", 1, 1, 1, scenario)
        make.add_produce_flow(skus[i], 1.0)
        make.add_consume_flow(skus[i + 1], 1.0)
        skus[i].process_sources()
        finish = end - datetime.timedelta(days=i)
        make.create_operation_plan(str(finish - datetime.timedelta(days=1)), str(finish), 10)
    skus[-1].add_on_hand("1900-01-01", 10)
    demand = supply.PyDemand("D", 10, str(end), 0, skus[0], scenario)
    skus[0].add_demand_plan(demand.create_demand_plan(10, str(end)))
    supply.levelize_supply_chain(scenario)
    for sku in reversed(skus):
        sku.create_peggings()
    return skus


def test_landed_cost_walks_lots_up_to_its_indentation_limit():
    # The lot walk indents each level by 4 and stops past an indentation of 65535, at level
    # 16384, with its own fatal error.
    scenario = new_scenario()
    pegged_chain(scenario, LIMIT)
    assert len(supply.calculate_landed_costs(scenario)) == LIMIT
    scenario = new_scenario()
    pegged_chain(scenario, DEPTH)
    with pytest.raises(BaseException) as error:
        supply.calculate_landed_costs(scenario)
    assert type(error.value).__name__ == "FatalError"
    assert error.value.args == ("Lot line indentation of 65536 exceeds 65535",)


def test_levels_daily_measures_copy_and_deletion():
    scenario = supply.PyScenario(new_scenario()).id
    skus = build_chain(scenario, DEPTH)
    supply.levelize_supply_chain(scenario)
    assert [sku.level for sku in skus[:21]] == list(range(1, 21)) + [0]
    assert supply.get_sku_daily_measures("S0@L", "2024-01-01", scenario) == []
    assert supply.get_multiple_sku_daily_measures(["S0@L", f"S{DEPTH - 1}@L"], "2024-01-01",
                                                  scenario) == {"S0@L": [], f"S{DEPTH - 1}@L": []}
    copy = supply.PyScenario(scenario + "-copy", scenario)
    assert len(supply.get_all_skus(copy.id)) == DEPTH
    copy.delete()
    supply.PyScenario.fetch(scenario).delete()
    assert supply.get_all_skus(scenario) == []


# ---- over HTTP ----

SERVE = inspect.getsource(build_chain) + textwrap.dedent(
    f"""
    skus = build_chain("Base", {DEPTH})
    supply.PyDemand("D", 10, "2024-06-01", 0, skus[0], "Base")
    supply.start_web_service()
    """
)

JSON = {"Content-Type": "application/json"}


def post(path, body):
    status, _, data = support.request("POST", path, json.dumps(body), JSON, timeout=60)
    return status, json.loads(data)


def test_upstream_routes_answer_and_the_service_lives_on():
    child = support.start_service("import supply\n" + SERVE)
    try:
        status, body = post("/upstream-supply-chain", {"sku_name": "S0@L"})
        assert (status, body) == (500, {"success": False, "supply_chain": [TREE_TOO_DEEP]})

        status, body = post("/network/upstream_of", {"product_name": "S0", "location_name": "L"})
        assert status == 200 and body["success"] is True
        assert len(body["graph"]["nodes"]) == 2 * DEPTH

        status, body = post("/upstream-resources", {"sku_names": ["S0@L"]})
        assert (status, body) == (200, {"success": True, "resources": ["Press"]})

        # Plans every demand of "Base": the sample networks' and the one at the bottom.
        status, body = post("/supply-chain/create", {"size": "SMALL"})
        assert status == 500 and body["success"] is False
        assert body["message"].endswith(": " + PLAN_TOO_DEEP)

        status, _, data = support.request("GET", "/health")
        assert (status, data) == (200, support.HEALTHY)
    finally:
        exit_code = child.stop(signal.SIGINT)
    assert exit_code == 0
