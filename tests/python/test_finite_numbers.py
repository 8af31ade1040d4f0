"""NaN and infinities are refused wherever a quantity, a quantity per, a cost or a distribution
parameter enters the model: ValueError naming the argument, and nothing changed.

Each entry point is a row: how to make the object, how to call the member with the bad value,
and what of the object the member would change, read before and after the call."""

import math
import types

import pytest

import supply
from model_test_support import names

DATE = "2024-01-01"


def sku(scenario):
    return supply.PySKU.create("P", "L", scenario)


def operation(scenario):
    return supply.PyOperation("Make", 1, 0, 0, scenario)


def demand(scenario):
    return supply.PyDemand("D1", 10.0, DATE, 0, sku(scenario), scenario)


def simulation(scenario):
    return supply.PySimulation("2024-01-01", "2024-01-01", "2024-01-02", 1)


def sku_with_unsorted_costs(scenario):
    item = sku(scenario)
    item.set_cost_structure("2024-03-01", 1.0, 1.0, 1.0, 1.0)
    item.set_cost_structure("2024-01-01", 2.0, 2.0, 2.0, 2.0)
    return item


def profile(item):
    return item.get_inventory_profile()


def demand_state(item):
    return (item.quantity, item.planned_quantity, item.has_stochastic_quantity)


def operation_state(item):
    # The produce flow shows as the operation listed by the produced SKU.
    made = supply.PySKU.fetch("Out@L", item.scenario_id)
    return (
        names(item.upstream_skus()),
        names(item.upstream_resources()),
        names(made.producing_operations()) if made else [],
        item.has_stochastic_lead_time,
        item.get_cost_structure(),
        item.get_operation_plans(),
    )


def flow_call(method):
    def call(item, value):
        target = supply.PySKU.create("Out" if "produce" in method or method in (
            "add_output", "add_destination") else "In", "L", item.scenario_id)
        getattr(item, method)(target, value)
    return call


def load_call(method):
    def call(item, value):
        getattr(item, method)(supply.PyResource("Line", item.scenario_id), value)
    return call


def resource_state(item):
    # The resource's cost table cannot be read from Python; its buckets can.
    return item.get_capacity_buckets()


def entry(member, argument, make, call, state):
    return pytest.param(
        types.SimpleNamespace(argument=argument, make=make, call=call, state=state),
        id=f"{member}-{argument}",
    )


FLOW_METHODS = ["add_produce_flow", "add_output", "add_destination", "add_consume_flow",
                "add_component", "add_source", "add_simultaneous_consume_flow",
                "add_bom_component"]
LOAD_METHODS = ["add_resource", "add_line", "add_simultaneous_resource",
                "add_resource_requirement", "add_line_requirement"]
SKU_COSTS = ["storage_cost", "unit_inbound_cost", "unit_outbound_cost", "unit_throughput_cost"]


def sku_cost_call(position):
    def call(item, value):
        costs = [1.0] * 4
        costs[position] = value
        item.set_cost_structure(DATE, *costs)
    return call


def pair_call(method, position):
    def call(item, value):
        values = [1.0, 2.0]
        values[position] = value
        getattr(item, method)(*values)
    return call


ENTRY_POINTS = [
    entry("PySKU.add_inventory", "quantity", sku,
          lambda s, v: s.add_inventory(DATE, v), profile),
    entry("PySKU.add_on_hand", "quantity", sku,
          lambda s, v: s.add_on_hand(DATE, v), profile),
    *[entry("PySKU.set_cost_structure", name, sku, sku_cost_call(i),
            lambda s: s.get_cost_structure()) for i, name in enumerate(SKU_COSTS)],
    # A successful call would sort the periods by start date.
    entry("PySKU.set_sourcing_cost", "unit_sourcing_cost", sku_with_unsorted_costs,
          lambda s, v: s.set_sourcing_cost(DATE, v), lambda s: s.get_cost_structure()),
    entry("PyDemand", "quantity", sku,
          lambda s, v: supply.PyDemand("D2", v, DATE, 0, s, s.scenario_id),
          lambda s: [d.id for d in supply.get_all_demands(s.scenario_id)]),
    entry("PyDemand.create_demand_plan", "quantity", demand,
          lambda d, v: d.create_demand_plan(v, DATE), demand_state),
    *[entry(f"PyDemand.{method}", argument, demand, pair_call(method, i), demand_state)
      for method, arguments in (("set_normal_quantity", ("mean", "std_dev")),
                                ("set_uniform_quantity", ("min", "max")))
      for i, argument in enumerate(arguments)],
    *[entry(f"PyOperation.{method}", "quantity_per", operation, flow_call(method),
            operation_state) for method in FLOW_METHODS],
    *[entry(f"PyOperation.{method}", "quantity_per", operation, load_call(method),
            operation_state) for method in LOAD_METHODS],
    *[entry(f"PyOperation.{method}", argument, operation, pair_call(method, i),
            operation_state)
      for method, arguments in (("set_normal_lead_time", ("mean", "std_dev")),
                                ("set_uniform_lead_time", ("min", "max")))
      for i, argument in enumerate(arguments)],
    entry("PyOperation.set_cost_structure", "unit_setup_cost", operation,
          lambda o, v: o.set_cost_structure(v, 1.0, DATE), operation_state),
    entry("PyOperation.set_cost_structure", "unit_cost", operation,
          lambda o, v: o.set_cost_structure(1.0, v, DATE), operation_state),
    entry("PyOperation.create_operation_plan", "quantity", operation,
          lambda o, v: o.create_operation_plan(DATE, "2024-01-02", v), operation_state),
    entry("PyResource.set_capacity", "capacity", lambda s: supply.PyResource("R", s),
          lambda r, v: r.set_capacity(DATE, v), resource_state),
    entry("PyResource.set_capacity_with_line_utilization", "capacity",
          lambda s: supply.PyResource("R", s),
          lambda r, v: r.set_capacity_with_line_utilization(DATE, v, 1.0), resource_state),
    entry("PyResource.set_cost_structure", "unit_fixed_cost", lambda s: supply.PyResource("R", s),
          lambda r, v: r.set_cost_structure(DATE, v, 1.0), resource_state),
    entry("PyResource.set_cost_structure", "unit_cost", lambda s: supply.PyResource("R", s),
          lambda r, v: r.set_cost_structure(DATE, 1.0, v), resource_state),
    # The policies cannot be read back; test_simulation.py shows that a refused one is not kept.
    *[entry(f"PySimulation.{member}", argument, simulation, call, lambda s: None)
      for member, calls in (
          ("add_sku_replenishment_policy",
           (lambda s, v: s.add_sku_replenishment_policy("W", v, 1.0),
            lambda s, v: s.add_sku_replenishment_policy("W", 1.0, v))),
          ("add_sku_replenishment_policies",
           (lambda s, v: s.add_sku_replenishment_policies("W", [(1.0, 2.0), (v, 1.0)]),
            lambda s, v: s.add_sku_replenishment_policies("W", [(1.0, 2.0), (1.0, v)]))))
      for argument, call in zip(("min_threshold", "max_order_quantity"), calls)],
    entry("PyLocation.set_cost_structure", "unit_cost",
          lambda s: supply.PyLocation("L", "Internal", s),
          lambda loc, v: loc.set_cost_structure(DATE, v),
          lambda loc: (loc.get_cost_structure(), loc.calculate_cost(DATE, 1.0))),
]


@pytest.mark.parametrize("value, shown", [(math.nan, "nan"), (math.inf, "inf"),
                                          (-math.inf, "-inf")])
@pytest.mark.parametrize("point", ENTRY_POINTS)
def test_non_finite_numbers_are_refused_and_change_nothing(scenario, point, value, shown):
    item = point.make(scenario)
    before = point.state(item)
    with pytest.raises(ValueError) as error:
        point.call(item, value)
    assert error.value.args == (f"{point.argument} must be a finite number, got: {shown}",)
    assert point.state(item) == before


@pytest.mark.parametrize("point", ENTRY_POINTS)
def test_zero_and_negative_numbers_are_still_accepted(scenario, point):
    item = point.make(scenario)
    for value in (0.0, -2.0):
        point.call(item, value)


def test_a_nan_on_hand_booking_leaves_the_stock_plannable(scenario):
    item = sku(scenario)
    item.add_on_hand(DATE, 100)
    with pytest.raises(ValueError):
        item.add_on_hand(DATE, math.nan)
    wanted = supply.PyDemand("D1", 10, DATE, 0, item, scenario)
    supply.PyDemandPlanner().plan_demand_list([wanted], 0)
    assert wanted.planned_quantity == 10.0
    assert item.get_inventory_profile() == [{"date": DATE, "flow": 90.0, "on_hand": 90.0}]


def test_a_float_past_the_32_bit_range_is_finite_and_still_accepted(scenario):
    # Only the value given is checked; a finite cost that narrows to infinity keeps doing so.
    item = supply.PyLocation("L", "Internal", scenario)
    item.set_cost_structure(DATE, 1e39)
    assert item.get_cost_structure() == ([DATE], [math.inf])
