"""PySimulation and PySimulationMetrics. Replays change the shared "Base" network and install
the console logger, so every test that replays runs in a fresh interpreter."""

import json

import pytest

import supply

# W@Store holds 5; demands of 4 are due on 01-02, 01-03 and 01-04 and may not be late.
STORE = """
import json, sys
import supply
w = supply.PySKU.create("W", "Store")
w.add_on_hand("2024-01-01", 5)
demands = [supply.PyDemand(f"D{d}", 4, f"2024-01-0{d}", 0, w) for d in (2, 3, 4)]

def figures(metrics):
    return [[m.fill_rate, m.requested_quantity, m.satisfaction_percentage, m.lost_sales_cost,
             m.inventory_holding_cost] for m in metrics]

def report(value):
    sys.stdout.flush()
    print("RESULT " + json.dumps(value), flush=True)
"""


def run_store(python_child, body):
    result = python_child(STORE + body)
    assert result.returncode == 0, result.stderr
    lines = [line for line in result.stdout.splitlines() if line.startswith("RESULT ")]
    assert len(lines) == 1, result.stdout
    return json.loads(lines[0][len("RESULT "):]), result


def test_run_replays_day_by_day_and_measures_the_horizon(python_child):
    # The last unit of the stock goes to D2 on its due day, which leaves 0 and so loses its
    # plan; D3 is due after the horizon and is never counted.
    value, result = run_store(python_child, """
sim = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-06", 2)
assert sim.run(demands, 0) is None
report([figures(sim.invoke_with_sku_policies("nobody", demands)),
        [d.planned_quantity for d in demands]])
""")
    assert value == [[[4.0, 8.0, 50.0, 0.0, 0.0]], [4.0, 0.0, 0.0]]
    assert "Total demand satisfied: 4 out of Total Request Quantity: 8\n" in result.stdout
    assert "Selected SKU is not in sku_replenishment_policies\n" in result.stdout
    assert result.stderr.count("Failed to configure logger: ") == 1


def test_policy_search_averages_ten_replications_per_policy(python_child):
    # The first replication starts from the network as the script left it (4 of 8); every
    # later one from a reset, where W, which nothing produces, holds 100000000.
    value, result = run_store(python_child, """
sim = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-06", 2)
sim.add_sku_replenishment_policy("W@Store", 1, 2)
sim.add_sku_replenishment_policy("W@Store", 3, 4)
sim.add_sku_replenishment_policies("W@Store", [(5.0, 50.0), (0, 10)])
first = figures(sim.invoke_with_sku_policies("W@Store", (demands[0], "not a demand", demands[1],
                                                         demands[2])))
second = figures(sim.invoke_with_sku_policies("W@Store", demands))
report([first, second])
""")
    first, second = value
    assert first == [[7.599999904632568, 8.0, 95.0, 0.0, 0.0],
                     [8.0, 8.0, 100.0, 0.0, 0.0]]
    assert second[:2] == first
    assert second[2:] == [[8.0, 8.0, 100.0, 0.0, 0.0]] * 2
    assert ("Replenish To: 50 from 5 , Avg Fill Rate: 7.6, Avg Requested: 8, "
            "Percentage Satsfaction: 95%\n") in result.stdout
    assert result.stdout.count("Resetting simulation\n") == 40


def test_refused_non_finite_policies_leave_the_policies_as_they_were(python_child):
    # One policy is kept; each refused call adds or replaces nothing, so one policy is tried.
    value, _ = run_store(python_child, """
sim = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-06", 2)
sim.add_sku_replenishment_policy("W@Store", 5, 50)
errors = []
for call in (lambda: sim.add_sku_replenishment_policy("W@Store", float("nan"), 50),
             lambda: sim.add_sku_replenishment_policy("W@Store", 5, float("inf")),
             lambda: sim.add_sku_replenishment_policies("W@Store", [(0, 10), (5, -float("inf"))])):
    try:
        call()
    except ValueError as error:
        errors.append(error.args[0])
report([errors, len(sim.invoke_with_sku_policies("W@Store", demands))])
""")
    assert value == [["min_threshold must be a finite number, got: nan",
                      "max_order_quantity must be a finite number, got: inf",
                      "max_order_quantity must be a finite number, got: -inf"], 1]


def test_nothing_requested_gives_no_percentage(python_child):
    value, _ = run_store(python_child, """
sim = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-06", 0)
sim.run(demands, 0)
sim.reset()
report([figures(sim.invoke_with_sku_policies("nobody", [])), w.get_inventory_profile()])
""")
    metrics, profile = value
    assert metrics == [[0.0, 0.0, 0.0, 0.0, 0.0]]
    # The reset emptied "Base" and stocked W, which nothing produces.
    assert profile == [{"date": "2024-01-01", "flow": 100000000.0, "on_hand": 100000000.0}]


def test_random_runs_keep_their_invariants(python_child):
    # Random demand quantities and lead times: figures vary, their bounds do not.
    value, _ = run_store(python_child, """
rm = supply.PySKU.create("RM", "Store")
make = supply.PyOperation("Make", 1, 1, 1)
make.add_produce_flow(w, 1.0)
make.add_consume_flow(rm, 1.0)
make.set_normal_lead_time(2.0, 1.5)
w.process_sources()
rm.add_on_hand("2024-01-01", 6)
for d in demands:
    d.set_normal_quantity(4.0, 2.0)
sim = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-10", 4)
sim.add_sku_replenishment_policies("W@Store", [(2, 10), (0, 3), (5, 20)])
report(figures(sim.invoke_with_sku_policies("W@Store", demands)))
""")
    assert len(value) == 3
    for fill, requested, percentage, lost, holding in value:
        assert 0.0 <= fill <= requested + 1e-3
        assert 0.0 <= percentage <= 100.0 + 1e-3
        assert lost == holding == 0.0


def test_a_horizon_past_the_calendar_is_fatal(python_child):
    value, _ = run_store(python_child, """
sim = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-06", 2**62)
try:
    try:
        sim.run(demands, 0)
    except Exception:
        report("caught as an Exception")
except BaseException as error:
    report([type(error).__base__.__name__, len(error.args)])
""")
    assert value == ["BaseException", 1]


def test_demands_must_be_a_sequence(python_child):
    value, _ = run_store(python_child, """
sim = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-06", 2)
errors = []
for call in (lambda: sim.run(5, 0), lambda: sim.invoke_with_sku_policies("W@Store", {1})):
    try:
        call()
    except TypeError as error:
        errors.append(str(error))
sim.run((demands[0],), 0)
report(errors)
""")
    assert len(value) == 2 and all("demands" in error for error in value)


@pytest.mark.parametrize(
    "dates, message",
    [
        (("2024-13-01", "bad", "bad"), "Invalid start_date format: "),
        (("2024-01-01", "2024-02-30", "bad"), "Invalid current_date format: "),
        (("2024-01-01", "2024-01-01", "01/02/2024"), "Invalid end_date format: "),
    ],
)
def test_constructor_dates(dates, message):
    with pytest.raises(ValueError) as error:
        supply.PySimulation(*dates, 1)
    assert error.value.args[0].startswith(message)
    assert len(error.value.args[0]) > len(message)


@pytest.mark.parametrize(
    "call, exception",
    [
        (lambda s: supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-02"), TypeError),
        (lambda s: supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-02", 1.0), TypeError),
        (lambda s: supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-02", 2**63),
         OverflowError),
        (lambda s: s.add_sku_replenishment_policy("W", "1", 2), TypeError),
        (lambda s: s.add_sku_replenishment_policies("W", "12"), TypeError),
        (lambda s: s.add_sku_replenishment_policies("W", [[1, 2]]), TypeError),
        (lambda s: s.add_sku_replenishment_policies("W", [(1, 2, 3)]), ValueError),
        (lambda s: s.add_sku_replenishment_policies("W", [(1, "2")]), TypeError),
        (lambda s: s.run([], 2**31), OverflowError),
        (lambda s: s.invoke_with_sku_policies(1, []), TypeError),
    ],
)
def test_argument_errors(call, exception):
    simulation = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-02", 1)
    with pytest.raises(exception):
        call(simulation)


def test_members_and_signatures():
    assert supply.PySimulation.__text_signature__ == (
        "(start_date, current_date, end_date, horizon_days)")
    summaries = {
        "add_sku_replenishment_policy": "Add a single replenishment policy for a SKU",
        "add_sku_replenishment_policies": "Add multiple replenishment policies for a SKU",
        "run": "Run the simulation with the given demands",
        "initialize": "Initialize the simulation",
        "reset": "Reset the simulation",
        "invoke_with_sku_policies":
            "Run the simulation with policies for a specific SKU and return metrics",
    }
    for name, summary in summaries.items():
        method = getattr(supply.PySimulation, name)
        assert method.__doc__.splitlines()[0] == summary
    assert "Level of trace output (0-2)" in supply.PySimulation.run.__doc__
    assert "satisfaction_percentage" in supply.PySimulation.invoke_with_sku_policies.__doc__
    assert not hasattr(supply, "PySimulationMetrics")


def test_metrics_are_read_only_and_not_constructible(python_child):
    value, _ = run_store(python_child, """
sim = supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-06", 2)
sim.run(demands, 0)
metrics = sim.invoke_with_sku_policies("nobody", demands)[0]
outcomes = [type(metrics).__name__, type(metrics).__module__]
for action in (lambda: setattr(metrics, "fill_rate", 1.0), lambda: type(metrics)()):
    try:
        action()
        outcomes.append("allowed")
    except (AttributeError, TypeError) as error:
        outcomes.append(type(error).__name__)
report(outcomes)
""")
    assert value == ["PySimulationMetrics", "builtins", "AttributeError", "TypeError"]
