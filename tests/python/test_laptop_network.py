"""create_scaled_laptop_supply_chain: argument checks, counts, priorities, levels, the planned
result of one chain, repeated calls, planning errors and tracing.

The function resets and fills "Base", which the whole test process shares, so every call that
gets past its argument checks runs in a child interpreter. One child runs the SMALL sequence
once for the tests that read its results."""

import json

import pytest

import supply
from conftest import run_python

SIZE_MESSAGE = "Invalid size: {}. Must be one of: SMALL, MEDIUM, LARGE"

# Helpers shared by the child scripts: the lines an API call writes straight to descriptor 1,
# and a view of chain 1 as plans, buckets, stock and demand plans.
CHILD_HELPERS = """
import json
import os
import sys
import tempfile

import supply


def written_to_stdout(action):
    sys.stdout.flush()
    saved = os.dup(1)
    with tempfile.TemporaryFile(mode="w+") as file:
        os.dup2(file.fileno(), 1)
        try:
            action()
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        file.seek(0)
        return file.read()


def plan_view(plan):
    flows = lambda key: [[f["sku"], f["date"], f["quantity"]] for f in plan[key]]
    return [plan["start_date"], plan["end_date"], plan["quantity"], flows("in_flows"),
            flows("out_flows")]


def chain_view(j):
    operations = {}
    for stem in ("Make_Laptop@Plant1", "Make_Laptop@Plant2", "Move_Laptop@Plant1-to-DC",
                 "Move_Laptop@Plant2-to-DC"):
        op = supply.PyOperation.fetch(f"{stem}_{j}")
        operations[stem] = [plan_view(p) for p in op.get_operation_plans()]
    buckets = {}
    for plant in ("Plant1", "Plant2"):
        line = supply.PyResource.fetch(f"Assemble_Laptop@{plant}_{j}")
        buckets[plant] = {b["start_date"]: b["available_capacity"]
                          for b in line.get_capacity_buckets()}
    stock = {}
    for sku in supply.get_all_skus():
        if sku.name.endswith(f"_{j}"):
            stock[sku.name] = {r["date"]: r["flow"] for r in sku.get_inventory_profile()}
    demands = sorted((d for d in supply.get_all_demands() if d.id.startswith(f"D_{j}_")),
                     key=lambda d: d.priority)
    rows = written_to_stdout(lambda: [d.print_demand_plan() for d in demands])
    return {"operations": operations, "buckets": buckets, "stock": stock,
            "demand_plans": [line.split() for line in rows.splitlines()]}
"""


# ---- argument checks: these fail before anything changes, so they run in this process ----


@pytest.mark.parametrize("size", ["small", "Large", "medium", "", " SMALL", "SMALL\n", "HUGE"])
def test_unknown_size_raises_value_error(size):
    with pytest.raises(ValueError) as error:
        supply.create_scaled_laptop_supply_chain(size, plan_demands=False)
    assert error.value.args == (SIZE_MESSAGE.format(size),)


@pytest.mark.parametrize(
    "args, kwargs, error",
    [
        ((), {}, TypeError),
        ((b"SMALL",), {}, TypeError),
        ((None,), {}, TypeError),
        (("SMALL",), {"plan_demands": None}, TypeError),
        (("SMALL",), {"plan_demands": 1}, TypeError),
        (("SMALL", "yes"), {}, TypeError),
        (("SMALL",), {"trace_level": 1.0}, TypeError),
        (("SMALL",), {"trace_level": "1"}, TypeError),
        (("SMALL",), {"trace_level": 2**31}, OverflowError),
        (("SMALL",), {"trace_level": -(2**31) - 1}, OverflowError),
        (("SMALL", True, 0, None), {}, TypeError),
        (("SMALL",), {"size": "SMALL"}, TypeError),
        (("SMALL",), {"plan": True}, TypeError),
        # Arguments are converted before the size is looked at.
        (("bogus",), {"plan_demands": None}, TypeError),
        (("bogus",), {"trace_level": 2**31}, OverflowError),
    ],
)
def test_bad_arguments_are_refused(args, kwargs, error):
    with pytest.raises(error):
        supply.create_scaled_laptop_supply_chain(*args, **kwargs)


def test_documentation():
    function = supply.create_scaled_laptop_supply_chain
    assert function.__text_signature__ == "(size, plan_demands=True, trace_level=0)"
    assert function.__doc__ == (
        "Create a scaled laptop supply chain network (service-style function)\n\n"
        "This matches the behavior of the /supply-chain/create web endpoint.\n"
        "Use this when you want comprehensive metrics and size-based scaling."
    )


# ---- one SMALL sequence in a child: unplanned, user objects, planned, planned again ----

SEQUENCE = CHILD_HELPERS + """
out = {}

def base_counts():
    return [len(supply.get_all_skus()), len(supply.get_all_operations()),
            len(supply.get_all_demands())]

def refused(size):
    try:
        supply.create_scaled_laptop_supply_chain(size)
    except ValueError as error:
        return list(error.args)
    return None

out["refused_on_empty"] = [refused("small"), refused("Large"), base_counts()]

out["unplanned"] = supply.create_scaled_laptop_supply_chain("SMALL", plan_demands=False)
demands = supply.get_all_demands()
out["unplanned_quantities"] = sorted({d.planned_quantity for d in demands})
out["ids"] = sorted(d.id for d in demands) == sorted(
    f"D_{j}_{d}" for j in range(1, 1001) for d in range(1, 11))
out["priorities"] = {d.id: d.priority for d in demands}
d37 = next(d for d in demands if d.id == "D_3_7")
out["d_3_7"] = [d37.priority, d37.request_date, d37.quantity, d37.max_lateness, d37.sku]
out["request_dates"] = sorted({(d.request_date, d.quantity, d.max_lateness) for d in demands})
skus = {s.name: s for s in supply.get_all_skus()}
out["levels"] = {name: s.level for name, s in skus.items() if name.endswith("_1")}
out["consumers"] = {name: sorted(op.name for op in s.consuming_operations)
                    for name, s in skus.items() if name.endswith("_1")}
out["unplanned_chain"] = chain_view(1)

# A user's SKU with stock and a demand with a plan, ahead of every sample demand.
widget = supply.PySKU("Widget@Shop")
widget.add_on_hand("2024-01-01", 50.0)
user = supply.PyDemand("User", 10.0, "2024-02-01", 0, widget)
user.set_priority(0)
user.create_demand_plan(10.0, "2024-02-01")
out["refused_with_user"] = [refused("Large"), base_counts(), widget.get_inventory_profile(),
                            user.planned_quantity]

out["planned"] = supply.create_scaled_laptop_supply_chain("SMALL")
out["planned_quantities"] = sorted({d.planned_quantity for d in supply.get_all_demands()
                                    if d.id != "User"})
out["user_after"] = [user.planned_quantity, widget.get_inventory_profile(),
                     written_to_stdout(user.print_demand_plan).split()]
out["planned_chain"] = chain_view(1)
out["last_chain"] = chain_view(1000)

out["repeat"] = supply.create_scaled_laptop_supply_chain(size="SMALL", plan_demands=True,
                                                         trace_level=0)
out["repeat_quantities"] = sorted({d.planned_quantity for d in supply.get_all_demands()
                                   if d.id != "User"})
out["repeat_chain"] = chain_view(1)
print(json.dumps(out))
"""


@pytest.fixture(scope="module")
def sequence():
    result = run_python(SEQUENCE)
    assert result.returncode == 0, result.stderr
    # Nothing but the result: without a logger the runs write nothing.
    lines = result.stdout.splitlines()
    assert len(lines) == 1, result.stdout[:2000]
    return json.loads(lines[0])


def counts(run):
    return {key: value for key, value in run.items() if key != "execution_time_ms"}


def test_unknown_size_leaves_base_unchanged(sequence):
    assert sequence["refused_on_empty"] == [
        [SIZE_MESSAGE.format("small")],
        [SIZE_MESSAGE.format("Large")],
        [0, 0, 0],
    ]
    refused, base, stock, planned = sequence["refused_with_user"]
    assert refused == [SIZE_MESSAGE.format("Large")]
    assert base == [9001, 4000, 10001]
    assert stock == [{"date": "2024-01-01", "flow": 50.0, "on_hand": 50.0}]
    assert planned == 10.0


def test_small_without_planning_on_an_empty_base(sequence):
    run = sequence["unplanned"]
    assert counts(run) == {
        "num_chains": 1000,
        "total_demands": 10000,
        "skus_created": 9000,
        "operations_created": 4000,
        "demands_created": 10000,
        "planning_success": True,
    }
    assert type(run["execution_time_ms"]) is int and run["execution_time_ms"] >= 0
    assert type(run["planning_success"]) is bool
    # No demand has a plan: each sums to -0.0.
    assert sequence["unplanned_quantities"] == [0.0]
    chain = sequence["unplanned_chain"]
    assert all(plans == [] for plans in chain["operations"].values())
    assert chain["demand_plans"] == []


def test_demand_ids_priorities_and_dates(sequence):
    assert sequence["ids"] is True
    priorities = sequence["priorities"]
    assert sorted(priorities.values()) == list(range(1, 10001))
    for j, d in [(1, 1), (1, 10), (3, 7), (1000, 10), (517, 3)]:
        assert priorities[f"D_{j}_{d}"] == d + 10 * (j - 1)
    assert sequence["d_3_7"] == [27, "2024-02-07", 125.0, 0, "Laptop@DC_3"]
    assert sequence["request_dates"] == [[f"2024-02-{d:02d}", 125.0, 0] for d in range(1, 11)]


def test_the_network_is_levelled_before_planning(sequence):
    levels, consumers = sequence["levels"], sequence["consumers"]
    assert levels == {
        "Laptop@DC_1": 1,
        "Laptop@Plant1_1": 2,
        "Laptop@Plant2_1": 2,
        **{f"{part}@{plant}_1": 3 for part in ("Disk", "CPU", "Memory")
           for plant in ("Plant1", "Plant2")},
    }
    assert consumers["Laptop@DC_1"] == []
    assert consumers["Laptop@Plant2_1"] == ["Move_Laptop@Plant2-to-DC_1"]
    assert consumers["Memory@Plant1_1"] == ["Make_Laptop@Plant1_1"]


def make_run(date, quantity, plant):
    at = f"@{plant}_1"
    return [date, date, quantity,
            [[f"Disk{at}", date, quantity], [f"CPU{at}", date, quantity],
             [f"Memory{at}", date, 2 * quantity]],
            [[f"Laptop{at}", date, quantity]]]


def move_run(date, plant):
    return [date, date, 125.0, [[f"Laptop@{plant}_1", date, 125.0]],
            [["Laptop@DC_1", date, 125.0]]]


def jan(d):
    return f"2024-01-{d:02d}"


def feb(d):
    return f"2024-02-{d:02d}"


def expected_chain_one():
    """Plant1 meets the first eight demands from its material, filling its line backwards from
    the last bucket; Plant2 meets the last two."""
    disk1 = {jan(15): 1000.0, feb(1): -100.0, **{jan(d): -100.0 for d in range(21, 30)}}
    memory1 = {jan(15): 2000.0, feb(1): -200.0, **{jan(d): -200.0 for d in range(21, 30)}}
    disk2 = {jan(15): 1000.0, jan(28): -50.0, jan(29): -100.0, feb(9): -100.0}
    memory2 = {jan(15): 2000.0, jan(28): -100.0, jan(29): -200.0, feb(9): -200.0}
    laptop1 = {feb(1): -25.0, **{jan(d): 100.0 for d in range(21, 30)},
               **{feb(d): -125.0 for d in range(2, 9)}}
    return {
        "operations": {
            "Make_Laptop@Plant1": [make_run(feb(1), 100.0, "Plant1")]
            + [make_run(jan(d), 100.0, "Plant1") for d in range(29, 20, -1)],
            "Make_Laptop@Plant2": [make_run(feb(9), 100.0, "Plant2"),
                                   make_run(jan(29), 100.0, "Plant2"),
                                   make_run(jan(28), 50.0, "Plant2")],
            "Move_Laptop@Plant1-to-DC": [move_run(feb(d), "Plant1") for d in range(1, 9)],
            "Move_Laptop@Plant2-to-DC": [move_run(feb(9), "Plant2"), move_run(feb(10), "Plant2")],
        },
        "buckets": {
            "Plant1": {jan(d): 100.0 if d <= 20 else 0.0 for d in range(15, 31)},
            "Plant2": {jan(d): 100.0 if d <= 27 else 50.0 if d == 28 else 0.0
                       for d in range(15, 31)},
        },
        "stock": {
            "Disk@Plant1_1": disk1, "CPU@Plant1_1": disk1, "Memory@Plant1_1": memory1,
            "Disk@Plant2_1": disk2, "CPU@Plant2_1": disk2, "Memory@Plant2_1": memory2,
            "Laptop@Plant1_1": laptop1,
            "Laptop@Plant2_1": {jan(28): 50.0, jan(29): 100.0, feb(9): -25.0, feb(10): -125.0},
            # Made and taken on the same day.
            "Laptop@DC_1": {feb(d): 0.0 for d in range(1, 11)},
        },
        "demand_plans": [[f"D_1_{d}", "Laptop@DC_1", feb(d), "125.00", feb(d), "125.00"]
                         for d in range(1, 11)],
    }


def test_small_plans_every_demand_and_chain_one_as_the_core_does(sequence):
    assert counts(sequence["planned"]) == {
        "num_chains": 1000,
        "total_demands": 10000,
        "skus_created": 9001,
        "operations_created": 4000,
        "demands_created": 10001,
        "planning_success": True,
    }
    assert sequence["planned_quantities"] == [125.0]
    assert sequence["planned_chain"] == expected_chain_one()
    # The chains are copies of each other.
    last = json.loads(json.dumps(sequence["last_chain"]).replace("_1000", "_1"))
    assert last["operations"] == expected_chain_one()["operations"]
    assert last["buckets"] == expected_chain_one()["buckets"]


def test_reset_takes_user_plans_and_stock_and_replans_the_user_demand_first(sequence):
    planned, stock, row = sequence["user_after"]
    # Planned again first, by its priority 0, with the stock gone: one plan of nothing.
    assert planned == 0.0
    assert stock == []
    assert row == ["User", "Widget@Shop", feb(1), "10.00", feb(1), "0.00"]


def test_a_repeated_call_counts_and_plans_the_same(sequence):
    assert counts(sequence["repeat"]) == counts(sequence["planned"])
    # The reset removed the first run's plans before planning again.
    assert sequence["repeat_quantities"] == [125.0]
    assert sequence["repeat_chain"] == expected_chain_one()


# ---- planning errors, log lines and tracing: a logger installs once per process ----

TRACING = """
import sys
import supply

def run(**arguments):
    sys.stdout.write("== run %s\\n" % sorted(arguments.items()))
    sys.stdout.flush()
    result = supply.create_scaled_laptop_supply_chain("SMALL", **arguments)
    unplanned = sum(1 for d in supply.get_all_demands() if d.planned_quantity == 0)
    sys.stdout.write("== result %s %s %s %s\\n" % (result["planning_success"],
                     result["demands_created"], result["total_demands"], unplanned))
    sys.stdout.flush()

supply.set_log_level("info")
run()
# A demand that nothing can meet, allowed 1000 days late and planned first, ends planning.
stuck = supply.PyDemand("Stuck", 10.0, "2024-02-01", 1000, supply.PySKU("Gizmo@Nowhere"))
stuck.set_priority(0)
run(trace_level=1)
run(trace_level=0)
run(trace_level=-1)
"""

FAILURE = ('Planning failed: Failed to plan demand 1: Demand "Stuck" has not been planned '
           "after 1000 days. Skipping")


def sections(stdout):
    """The output of each run, keyed by its arguments."""
    found, current = {}, None
    for line in stdout.splitlines():
        if line.startswith("== run "):
            current = line.removeprefix("== run ")
            found[current] = []
        else:
            found[current].append(line)
    return found


def test_planning_errors_and_tracing(python_child):
    result = python_child(TRACING)
    assert result.returncode == 0, result.stderr
    runs = sections(result.stdout)
    assert list(runs) == ["[]", "[('trace_level', 1)]", "[('trace_level', 0)]",
                          "[('trace_level', -1)]"]

    # A clean run logs its totals and nothing else; the levelling is not logged.
    assert runs["[]"] == [
        "Total quantity planned across all demands: 1250000",
        "Average quantity planned per demand: 125",
        "== result True 10000 10000 0",
    ]

    # The failure is logged, not raised; the reset left every sample demand without plans.
    for quiet in ("[('trace_level', 0)]", "[('trace_level', -1)]"):
        assert runs[quiet] == [FAILURE, "== result False 10001 10000 10001"]

    traced = runs["[('trace_level', 1)]"]
    assert traced[-2:] == [FAILURE, "== result False 10001 10000 10001"]
    assert traced[0] == 'JIT Planning  Demand Id: "Stuck" for Quantity: 10.0 on Date: 2024-02-01'
    assert 'Delay Planning Demand Id: "Stuck" for Quantity: 10.0 on Date: 2024-02-02' in traced
    assert not any("D_1_1" in line for line in traced)
