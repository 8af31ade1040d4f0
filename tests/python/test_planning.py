"""Planning demands with PyDemandPlanner over a network built from Python.

The network: a finished good FG@Plant assembled (lead time 2 days) from C1@Plant (1 per unit)
and C2@Plant (2 per unit) on the resource Line, whose capacity is 100 a week in buckets that
start on 2024-01-01, 2024-01-08 and 2024-01-15 (the last one in force for ever). Capacity is
searched backwards from the day an assembly must start, so a full week pushes the start into
the week before."""

import collections.abc
import math
import types

import pytest

import supply

PyDemand = supply.PyDemand
PyDemandPlanner = supply.PyDemandPlanner


def build(scenario, c1_receipts=(("2024-01-01", 150),), fg_stock=20, c2_stock=400):
    fg = supply.PySKU.create("FG", "Plant", scenario)
    c1 = supply.PySKU.create("C1", "Plant", scenario)
    c2 = supply.PySKU.create("C2", "Plant", scenario)
    line = supply.PyResource("Line", scenario)
    for week in ("2024-01-01", "2024-01-08", "2024-01-15"):
        line.set_capacity(week, 100)
    assemble = supply.PyOperation("Assemble", 2, 1, 1, scenario)
    assemble.add_produce_flow(fg, 1.0)
    assemble.add_bom_component(c1, 1.0)
    assemble.add_bom_component(c2, 2.0)
    assemble.add_resource(line, 1.0)
    fg.process_sources()
    for date, quantity in c1_receipts:
        c1.add_on_hand(date, quantity)
    c2.add_on_hand("2024-01-01", c2_stock)
    if fg_stock:
        fg.add_on_hand("2024-01-01", fg_stock)
    return types.SimpleNamespace(scenario=scenario, fg=fg, c1=c1, c2=c2, line=line,
                                 assemble=assemble)


@pytest.fixture
def net(scenario):
    return build(scenario)


def demand(net, ident, quantity, date="2024-01-10", lateness=30):
    return PyDemand(ident, quantity, date, lateness, net.fg, net.scenario)


def plans_of(capfd, demand):
    """The demand's plans as (date, quantity text), read from its printed rows."""
    capfd.readouterr()
    demand.print_demand_plan()
    return [(line[75:95].rstrip(), line[95:].rstrip())
            for line in capfd.readouterr().out.splitlines()]


def profile(sku):
    return [(r["date"], r["flow"], r["on_hand"]) for r in sku.get_inventory_profile()]


def buckets(resource):
    return [(b["start_date"], b["available_capacity"]) for b in resource.get_capacity_buckets()]


def op_plan(start, end, quantity):
    """An assembly run with its component and output flows."""
    return {
        "start_date": start,
        "end_date": end,
        "quantity": quantity,
        "in_flows": [{"date": start, "quantity": quantity, "sku": "C1@Plant"},
                     {"date": start, "quantity": 2 * quantity, "sku": "C2@Plant"}],
        "out_flows": [{"date": end, "quantity": quantity, "sku": "FG@Plant"}],
    }


FULL_WEEKS = [("2024-01-01", 100.0), ("2024-01-08", 100.0), ("2024-01-15", 100.0)]


# ---- constrained planning ----


def test_on_time_from_stock_then_assembly(capfd, net):
    d1 = demand(net, "D1", 50)
    assert PyDemandPlanner().plan_demand_list([d1], 0) is None
    # 20 from stock, 30 assembled in the week of 2024-01-08.
    assert plans_of(capfd, d1) == [("2024-01-10", "50.00")]
    assert d1.planned_quantity == 50.0
    assert net.assemble.get_operation_plans() == [op_plan("2024-01-08", "2024-01-10", 30.0)]
    assert buckets(net.line) == [("2024-01-01", 100.0), ("2024-01-08", 70.0),
                                 ("2024-01-15", 100.0)]
    assert profile(net.fg) == [("2024-01-01", 20.0, 20.0), ("2024-01-10", -20.0, 0.0)]
    assert profile(net.c1) == [("2024-01-01", 150.0, 150.0), ("2024-01-08", -30.0, 120.0)]
    assert profile(net.c2) == [("2024-01-01", 400.0, 400.0), ("2024-01-08", -60.0, 340.0)]


def test_full_week_moves_the_rest_of_the_assembly_a_week_earlier(capfd, net):
    d1, d2 = demand(net, "D1", 50), demand(net, "D2", 120)
    PyDemandPlanner().plan_demand_list([d1, d2], 0)
    assert plans_of(capfd, d1) == [("2024-01-10", "50.00")]
    assert plans_of(capfd, d2) == [("2024-01-10", "120.00")]
    # D2's 70 joins D1's run of 2024-01-08 (same start: one plan); its last 50 start on the last
    # day of the week before and are ready a day early.
    assert net.assemble.get_operation_plans() == [
        op_plan("2024-01-08", "2024-01-10", 100.0),
        op_plan("2024-01-07", "2024-01-09", 50.0),
    ]
    assert buckets(net.line) == [("2024-01-01", 50.0), ("2024-01-08", 0.0),
                                 ("2024-01-15", 100.0)]
    assert profile(net.fg) == [("2024-01-01", 20.0, 20.0), ("2024-01-09", 50.0, 70.0),
                               ("2024-01-10", -70.0, 0.0)]
    assert profile(net.c1) == [("2024-01-01", 150.0, 150.0), ("2024-01-07", -50.0, 100.0),
                               ("2024-01-08", -100.0, 0.0)]
    assert profile(net.c2) == [("2024-01-01", 400.0, 400.0), ("2024-01-07", -100.0, 300.0),
                               ("2024-01-08", -200.0, 100.0)]


def test_late_by_material_until_a_receipt(capfd, scenario):
    net = build(scenario, c1_receipts=(("2024-01-01", 150), ("2024-01-20", 100)))
    d = demand(net, "D", 200)
    PyDemandPlanner().plan_demand_list([d], 0)
    # On the request date: 20 in stock, 100 assembled in its week and 50 in the week before,
    # where C1 runs out. The last 30 wait for the receipt of 2024-01-20: 12 days late.
    assert plans_of(capfd, d) == [("2024-01-10", "170.00"), ("2024-01-22", "30.00")]
    assert d.planned_quantity == 200.0
    assert net.assemble.get_operation_plans() == [
        op_plan("2024-01-08", "2024-01-10", 100.0),
        op_plan("2024-01-07", "2024-01-09", 50.0),
        op_plan("2024-01-20", "2024-01-22", 30.0),
    ]
    assert buckets(net.line) == [("2024-01-01", 50.0), ("2024-01-08", 0.0),
                                 ("2024-01-15", 70.0)]
    assert profile(net.c1) == [("2024-01-01", 150.0, 150.0), ("2024-01-07", -50.0, 100.0),
                               ("2024-01-08", -100.0, 0.0), ("2024-01-20", 70.0, 70.0)]
    assert profile(net.fg)[-1] == ("2024-01-22", 0.0, 0.0)


@pytest.mark.parametrize(
    "receipt, lateness, late_plan",
    [
        # Capacity: any start in the full week falls back into the week before, where C1 is
        # gone, so the run waits for the next week: 7 days late.
        ("2024-01-09", 30, ("2024-01-17", "30.00")),
        ("2024-01-20", 12, ("2024-01-22", "30.00")),
        ("2024-01-20", 11, None),  # past the maximum lateness: the rest stays unplanned
        ("2024-02-07", 30, ("2024-02-09", "30.00")),  # the last delay of one day
        ("2024-02-08", 30, None),  # 31 days would do, but the next try is 38 days late
        ("2024-02-08", 37, None),
        ("2024-02-08", 38, ("2024-02-17", "30.00")),
        ("2024-02-16", 45, None),
        ("2024-02-16", 46, ("2024-02-25", "30.00")),  # 38 is too early, 46 follows
    ],
)
def test_delays_grow_by_a_day_up_to_30_then_by_8(capfd, scenario, receipt, lateness, late_plan):
    net = build(scenario, c1_receipts=(("2024-01-01", 150), (receipt, 100)))
    d = demand(net, "D", 200, lateness=lateness)
    PyDemandPlanner().plan_demand_list([d], 0)
    expected = [("2024-01-10", "170.00")] + ([late_plan] if late_plan else [])
    assert plans_of(capfd, d) == expected
    assert d.planned_quantity == (200.0 if late_plan else 170.0)


@pytest.mark.parametrize("lateness, plans", [
    (5, [("2024-01-10", "0.00")]),
    (12, [("2024-01-10", "0.00"), ("2024-01-22", "30.00")]),
])
def test_nothing_on_the_request_date_leaves_a_plan_of_zero(capfd, scenario, lateness, plans):
    net = build(scenario, c1_receipts=(("2024-01-20", 100),), fg_stock=0)
    d = demand(net, "D", 30, lateness=lateness)
    PyDemandPlanner().plan_demand_list([d], 0)
    assert plans_of(capfd, d) == plans
    if lateness == 5:
        assert d.planned_quantity == 0.0
        assert net.assemble.get_operation_plans() == []
        assert buckets(net.line) == FULL_WEEKS
        assert profile(net.c1) == [("2024-01-20", 100.0, 100.0)]


def test_plans_in_list_order_for_the_open_quantity(capfd, net):
    first, second = demand(net, "A", 250, lateness=0), demand(net, "B", 60, lateness=0)
    PyDemandPlanner().plan_demand_list((second, first, second), 0)
    # B is met first; A gets what is left; B's second turn finds nothing open.
    assert plans_of(capfd, second) == [("2024-01-10", "60.00")]
    assert plans_of(capfd, first) == [("2024-01-10", "110.00")]


def test_priorities_are_not_consulted(capfd, scenario):
    sku = supply.PySKU.create("Stock", "Plant", scenario)
    sku.add_inventory("2024-01-01", 10)
    low = PyDemand("Low", 10, "2024-01-10", 0, sku, scenario)
    urgent = PyDemand("Urgent", 10, "2024-01-10", 0, sku, scenario)
    low.set_priority(100)
    urgent.set_priority(-100)
    PyDemandPlanner().plan_demand_list([low, urgent], 0)
    assert plans_of(capfd, low) == [("2024-01-10", "10.00")]
    assert plans_of(capfd, urgent) == [("2024-01-10", "0.00")]


def test_a_hand_made_plan_counts_as_planned(capfd, net):
    d = demand(net, "D", 50)
    d.create_demand_plan(45, "2024-01-01")
    PyDemandPlanner().plan_demand_list([d], 0)
    assert plans_of(capfd, d) == [("2024-01-01", "45.00"), ("2024-01-10", "5.00")]
    assert net.assemble.get_operation_plans() == []
    assert profile(net.fg) == [("2024-01-01", 20.0, 20.0), ("2024-01-10", -5.0, 15.0)]


def test_printed_table_after_planning(capfd, scenario):
    net = build(scenario, c1_receipts=(("2024-01-01", 150), ("2024-01-20", 100)))
    d = demand(net, "D", 200)
    PyDemandPlanner().plan_demand_list([d], 0)
    capfd.readouterr()
    d.print_demand_plans()
    assert capfd.readouterr().out == (
        "Demand ID           SKU                 Request Date        Request Qty    "
        "Satisfied Date      Planned Qty    \n"
        "D                   FG@Plant            2024-01-10          200.00         "
        "2024-01-10          170.00         \n"
        "D                   FG@Plant            2024-01-10          200.00         "
        "2024-01-22          30.00          \n"
    )


# ---- unconstrained planning and its undo ----


def test_unconstrained_planning_ignores_stock_and_capacity_and_is_undone(capfd, net):
    d = demand(net, "D", 300, lateness=0)
    planner = PyDemandPlanner()
    assert planner.plan_demand_list_unconstrained([d], 0) is None
    assert plans_of(capfd, d) == [("2024-01-10", "300.00")]
    assert net.assemble.get_operation_plans() == [op_plan("2024-01-08", "2024-01-10", 280.0)]
    assert buckets(net.line) == [("2024-01-01", 100.0), ("2024-01-08", -180.0),
                                 ("2024-01-15", 100.0)]
    assert profile(net.c1) == [("2024-01-01", 150.0, 150.0), ("2024-01-08", -280.0, -130.0)]
    assert profile(net.fg) == [("2024-01-01", 20.0, 20.0), ("2024-01-10", -20.0, 0.0)]

    assert planner.unplan_unconstrained_plans() is None
    assert plans_of(capfd, d) == []
    assert math.copysign(1.0, d.planned_quantity) == -1.0 and d.planned_quantity == 0.0
    assert net.assemble.get_operation_plans() == []
    assert buckets(net.line) == FULL_WEEKS
    # The bookings are given back, so their dates stay with a change of 0.
    assert profile(net.c1) == [("2024-01-01", 150.0, 150.0), ("2024-01-08", 0.0, 150.0)]
    assert profile(net.c2) == [("2024-01-01", 400.0, 400.0), ("2024-01-08", 0.0, 400.0)]
    assert profile(net.fg) == [("2024-01-01", 20.0, 20.0), ("2024-01-10", 0.0, 20.0)]

    # Once undone, the planner has nothing left to undo.
    planner.unplan_unconstrained_plans()
    assert buckets(net.line) == FULL_WEEKS and profile(net.c1)[-1] == ("2024-01-08", 0.0, 150.0)


def test_undo_removes_only_the_unconstrained_plan(capfd, net):
    d = demand(net, "D", 50, lateness=0)
    d.create_demand_plan(5, "2024-01-02")
    planner = PyDemandPlanner()
    planner.plan_demand_list_unconstrained([d], 0)
    assert plans_of(capfd, d) == [("2024-01-02", "5.00"), ("2024-01-10", "45.00")]
    planner.unplan_unconstrained_plans()
    assert plans_of(capfd, d) == [("2024-01-02", "5.00")]


def test_constrained_runs_keep_nothing_to_undo_and_planners_keep_their_own(capfd, net):
    constrained = demand(net, "D1", 50)
    loose = demand(net, "D2", 500, lateness=0)
    first, second = PyDemandPlanner(), PyDemandPlanner()
    first.plan_demand_list([constrained], 0)
    second.plan_demand_list_unconstrained([loose], 0)
    first.unplan_unconstrained_plans()  # it never planned unconstrained: nothing happens
    assert plans_of(capfd, loose) == [("2024-01-10", "500.00")]
    assert plans_of(capfd, constrained) == [("2024-01-10", "50.00")]
    second.unplan_unconstrained_plans()
    assert plans_of(capfd, loose) == []
    assert plans_of(capfd, constrained) == [("2024-01-10", "50.00")]
    assert net.assemble.get_operation_plans() == [op_plan("2024-01-08", "2024-01-10", 30.0)]
    assert buckets(net.line) == [("2024-01-01", 100.0), ("2024-01-08", 70.0),
                                 ("2024-01-15", 100.0)]


def test_same_demand_id_in_two_scenarios_is_undone_in_both(capfd, scenario):
    # Kept runs are told apart by scenario and id, so neither is dropped without its undo.
    nets = [build(scenario), build(scenario + "-b")]
    demands = [demand(n, "D", 300, lateness=0) for n in nets]
    planner = PyDemandPlanner()
    planner.plan_demand_list_unconstrained([demands[0]], 0)
    planner.plan_demand_list_unconstrained([demands[1]], 0)
    planner.unplan_unconstrained_plans()
    for n, d in zip(nets, demands):
        assert plans_of(capfd, d) == []
        assert n.assemble.get_operation_plans() == []
        assert buckets(n.line) == FULL_WEEKS


# ---- the demands argument ----


class ListLike(collections.abc.Sequence):
    def __init__(self, *items):
        self.items = items

    def __getitem__(self, index):
        return self.items[index]

    def __len__(self):
        return len(self.items)


class BrokenAfterFirst(ListLike):
    def __iter__(self):
        yield self.items[0]
        raise RuntimeError("broken")


class BrokenIter(ListLike):
    def __iter__(self):
        raise RuntimeError("no iteration")


def unplanned(d):
    return math.copysign(1.0, d.planned_quantity) == -1.0


@pytest.mark.parametrize(
    "wrap, planned",
    [
        (lambda a, b: [a, b], (True, True)),
        (lambda a, b: (a, "x", 3, None, b), (True, True)),
        (lambda a, b: ListLike(a, a.sku, b), (True, True)),
        (lambda a, b: BrokenAfterFirst(a, b), (True, False)),  # stops at the first error
        (lambda a, b: BrokenIter(a, b), (False, False)),
        (lambda a, b: [], (False, False)),
        (lambda a, b: ["D1", "D2"], (False, False)),
        (lambda a, b: "D1", (False, False)),  # a str is a sequence of non-demands
        (lambda a, b: b"D1", (False, False)),
        (lambda a, b: range(3), (False, False)),
    ],
)
def test_demand_collections(net, wrap, planned):
    a, b = demand(net, "D1", 10), demand(net, "D2", 10)
    assert PyDemandPlanner().plan_demand_list(wrap(a, b), 0) is None
    assert (not unplanned(a), not unplanned(b)) == planned


@pytest.mark.parametrize(
    "demands",
    [lambda d: {d}, lambda d: (x for x in [d]), lambda d: 3, lambda d: None,
     lambda d: {"D1": d}, lambda d: iter([d])],
)
@pytest.mark.parametrize("method", ["plan_demand_list", "plan_demand_list_unconstrained"])
def test_non_sequences_are_refused_before_anything_is_planned(net, demands, method):
    d = demand(net, "D1", 10)
    with pytest.raises(TypeError, match="demands"):
        getattr(PyDemandPlanner(), method)(demands(d), 0)
    assert unplanned(d) and net.assemble.get_operation_plans() == []


@pytest.mark.parametrize(
    "call, error, text",
    [
        # The trace level is converted before the demands are looked at.
        (lambda p, d: p.plan_demand_list(3, 2**31), OverflowError, "trace_level"),
        (lambda p, d: p.plan_demand_list(3, -(2**31) - 1), OverflowError, "trace_level"),
        (lambda p, d: p.plan_demand_list(3, "1"), TypeError, "trace_level"),
        (lambda p, d: p.plan_demand_list([d], 1.0), TypeError, "trace_level"),
        (lambda p, d: p.plan_demand_list([d]), TypeError, "plan_demand_list"),
        (lambda p, d: p.plan_demand_list_unconstrained(trace_level=0),
         TypeError, "plan_demand_list_unconstrained"),
        (lambda p, d: p.plan_demand_list([d], 0, 1), TypeError, "plan_demand_list"),
        (lambda p, d: p.unplan_unconstrained_plans(1), TypeError, "unplan_unconstrained_plans"),
        (lambda p, d: PyDemandPlanner(1), TypeError, "PyDemandPlanner"),
    ],
)
def test_planner_argument_errors(net, call, error, text):
    d = demand(net, "D1", 10)
    with pytest.raises(error, match=text):
        call(PyDemandPlanner(), d)
    assert unplanned(d)


@pytest.mark.parametrize("level", [-(2**31), -1, 2**31 - 1, True])
def test_any_32_bit_trace_level_is_accepted(capfd, net, level):
    d = demand(net, "D1", 10)
    PyDemandPlanner().plan_demand_list(demands=[d], trace_level=level)
    assert plans_of(capfd, d) == [("2024-01-10", "10.00")]


def test_demands_that_call_back_into_the_planner(net):
    a, b = demand(net, "D1", 10), demand(net, "D2", 10)
    planner, other = PyDemandPlanner(), PyDemandPlanner()
    seen = []

    class Calling(ListLike):
        def __getitem__(self, index):
            if index == 0:
                other.plan_demand_list([b], 0)  # another planner is free
            if index == 1:
                try:
                    planner.plan_demand_list([], 0)
                except RuntimeError as error:
                    seen.append(error.args)
            return super().__getitem__(index)

    planner.plan_demand_list(Calling(a, b), 0)
    assert seen == [("Already borrowed",)]
    assert a.planned_quantity == 10.0 and b.planned_quantity == 10.0


def test_failing_items_end_the_collection_without_hanging(python_child):
    # A registered sequence without __iter__ goes through the built-in sequence iterator, which
    # would ask for the same failing index again and again.
    result = python_child(
        """
        import collections.abc
        import supply

        sku = supply.PySKU("FG@Plant")
        sku.add_inventory("2024-01-01", 100)
        a = supply.PyDemand("A", 10, "2024-01-10", 0, sku)
        b = supply.PyDemand("B", 10, "2024-01-10", 0, sku)

        class Failing:
            calls = 0
            def __len__(self):
                return 3
            def __getitem__(self, index):
                Failing.calls += 1
                if index == 1:
                    raise ValueError("bad item")
                if index > 2:
                    raise IndexError(index)
                return [a, None, b][index]

        collections.abc.Sequence.register(Failing)
        supply.PyDemandPlanner().plan_demand_list(Failing(), 0)
        print(a.planned_quantity, b.planned_quantity, Failing.calls)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "10.0 -0.0 2\n"


# ---- traces and warnings (a logger is installed once per process) ----

NETWORK_SCRIPT = """
import supply

fg = supply.PySKU.create("FG", "Plant")
c1 = supply.PySKU.create("C1", "Plant")
c2 = supply.PySKU.create("C2", "Plant")
line = supply.PyResource("Line")
for week in ("2024-01-01", "2024-01-08", "2024-01-15"):
    line.set_capacity(week, 100)
assemble = supply.PyOperation("Assemble", 2, 1, 1)
assemble.add_produce_flow(fg, 1.0)
assemble.add_bom_component(c1, 1.0)
assemble.add_bom_component(c2, 2.0)
assemble.add_resource(line, 1.0)
fg.process_sources()
c1.add_on_hand("2024-01-01", 150)
c2.add_on_hand("2024-01-01", 400)
fg.add_on_hand("2024-01-01", 20)
"""

TRACE = """\
JIT Planning  Demand Id: "D1" for Quantity: 50.0 on Date: 2024-01-10
  Material required from: FG@Plant : 50 on 2024-01-10 available: 20
    Need to  Op:Assemble Quantity:30 on 2024-01-08 q_per:1,minlot:1,increment:1,lt:2
      Capacity required from: Line amount: 30 on: 2024-01-08
      Capacity Promised by Line on 2024-01-08, is 30
      Material required from: C1@Plant : 30 on 2024-01-08 available: 150
      Material Promised by C1@Plant is 30
      Material required from: C2@Plant : 60 on 2024-01-08 available: 400
      Material Promised by C2@Plant is 60
    Promise from Operation: Assemble is 30
  Material Promised by FG@Plant is 50
Planned Demand for: 50
JIT Planning  Demand Id: "D2" for Quantity: 150.0 on Date: 2024-01-10
  Material required from: FG@Plant : 150 on 2024-01-10 available: 0
    Need to  Op:Assemble Quantity:150 on 2024-01-08 q_per:1,minlot:1,increment:1,lt:2
      Capacity required from: Line amount: 150 on: 2024-01-08
      Capacity Promised by Line on 2024-01-08, is 70
      Material required from: C1@Plant : 70 on 2024-01-08 available: 120
      Material Promised by C1@Plant is 70
      Material required from: C2@Plant : 140 on 2024-01-08 available: 340
      Material Promised by C2@Plant is 140
      Capacity required from: Line amount: 80 on: 2024-01-08
      Capacity Promised by Line on 2024-01-07, is 80
      Material required from: C1@Plant : 80 on 2024-01-07 available: 50
      Material Promised by C1@Plant is 50
      Material required from: C2@Plant : 160 on 2024-01-07 available: 200
      Material Promised by C2@Plant is 160
      Material required from: C1@Plant : 50 on 2024-01-07 available: 50
      Material Promised by C1@Plant is 50
      Material required from: C2@Plant : 100 on 2024-01-07 available: 200
      Material Promised by C2@Plant is 100
    Promise from Operation: Assemble is 120
  Material Promised by FG@Plant is 120
Delay Planning Demand Id: "D2" for Quantity: 30.0 on Date: 2024-01-11
  Material required from: FG@Plant : 30 on 2024-01-11 available: 0
    Need to  Op:Assemble Quantity:30 on 2024-01-09 q_per:1,minlot:1,increment:1,lt:2
      Capacity required from: Line amount: 30 on: 2024-01-09
      Capacity Promised by Line on 2024-01-07, is 30
      Material required from: C1@Plant : 30 on 2024-01-07 available: 0
      Material Promised by C1@Plant is 0
      Material required from: C2@Plant : 60 on 2024-01-07 available: 100
      Material Promised by C2@Plant is 60
    Promise from Operation: Assemble is 0
  Material Promised by FG@Plant is 0
Planned Demand for: 120
"""

# The same demand a second time: only its open 30 are asked for.
SECOND_TURN = """\
JIT Planning  Demand Id: "D2" for Quantity: 30.0 on Date: 2024-01-10
  Material required from: FG@Plant : 30 on 2024-01-10 available: 0
    Need to  Op:Assemble Quantity:30 on 2024-01-08 q_per:1,minlot:1,increment:1,lt:2
      Capacity required from: Line amount: 30 on: 2024-01-08
      Capacity Promised by Line on 2024-01-07, is 30
      Material required from: C1@Plant : 30 on 2024-01-07 available: 0
      Material Promised by C1@Plant is 0
      Material required from: C2@Plant : 60 on 2024-01-07 available: 100
      Material Promised by C2@Plant is 60
    Promise from Operation: Assemble is 0
  Material Promised by FG@Plant is 0
"""


def test_trace_at_level_1(python_child):
    result = python_child(NETWORK_SCRIPT + """
d1 = supply.PyDemand("D1", 50, "2024-01-10", 0, fg)
d2 = supply.PyDemand("D2", 150, "2024-01-10", 1, fg)
supply.set_log_level("info")
supply.PyDemandPlanner().plan_demand_list([d1, d2, d2], 1)
print("end")
""")
    assert result.returncode == 0, result.stderr
    delay_part = TRACE[TRACE.index("Delay Planning"):]
    assert result.stdout == TRACE + SECOND_TURN + delay_part + "end\n"


@pytest.mark.parametrize("level, trace_level", [("info", 0), ("warn", 1), ("off", 5)])
def test_no_trace_without_level_or_logger(python_child, level, trace_level):
    result = python_child(NETWORK_SCRIPT + f"""
d1 = supply.PyDemand("D1", 50, "2024-01-10", 0, fg)
supply.PyDemandPlanner().plan_demand_list([d1], 1)  # no logger yet
supply.set_log_level({level!r})
supply.PyDemandPlanner().plan_demand_list([supply.PyDemand("D2", 5, "2024-01-10", 0, fg)],
                                          {trace_level})
print(d1.planned_quantity)
""")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "50.0\n"


def test_a_demand_still_open_after_1000_days_is_dropped_with_a_warning(python_child):
    result = python_child("""
import supply
sku = supply.PySKU("Empty@Plant")
other = supply.PySKU("Full@Plant")
other.add_inventory("2024-01-01", 5)
never = supply.PyDemand("Never", 1, "2024-01-10", 65535, sku)
fine = supply.PyDemand("Fine", 5, "2024-01-10", 0, other)
supply.set_log_level("warn")
print(supply.PyDemandPlanner().plan_demand_list([never, fine], 0))
print(never.planned_quantity, fine.planned_quantity)
""")
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        'Demand "Never" has not been planned after 1000 days. Skipping\n'
        "None\n"
        "0.0 5.0\n"
    )


def test_printed_rows_bypass_sys_stdout(python_child):
    result = python_child(NETWORK_SCRIPT + """
import io, sys
d1 = supply.PyDemand("D1", 50, "2024-01-10", 0, fg)
supply.PyDemandPlanner().plan_demand_list([d1], 0)
sys.stdout = io.StringIO()
d1.print_demand_plans()
captured = sys.stdout.getvalue()
sys.stdout = sys.__stdout__
print("captured:", repr(captured))
""")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "Demand ID           SKU                 Request Date        Request Qty    "
        "Satisfied Date      Planned Qty    ",
        "D1                  FG@Plant            2024-01-10          50.00          "
        "2024-01-10          50.00          ",
        "captured: ''",
    ]


# ---- a fatal error while a demand is planned ----

LAST_DAY = "+262142-12-31"


def network_print(capfd, scenario):
    """Everything planning changes in the scenario, keyed by name."""
    return {
        "profiles": {s.name: profile(s) for s in supply.get_all_skus(scenario)},
        "plans": {o.name: o.get_operation_plans() for o in supply.get_all_operations(scenario)},
        "buckets": {r.name: buckets(r) for r in supply.get_all_resources(scenario)},
        "demands": {d.id: (d.quantity, d.planned_quantity, plans_of(capfd, d))
                    for d in supply.get_all_demands(scenario)},
    }


def test_a_fatal_error_undoes_the_demands_planning_and_keeps_earlier_demands(capfd, scenario):
    # FG has 3 in stock; Make turns a COMP (2 in stock) into an FG on Line, whose capacity is
    # used by 9999-12-30 at the latest. A demand on the last representable day that is still
    # open after its first attempt needs a next day, which does not exist.
    fg = supply.PySKU.create("FG", "DC", scenario)
    comp = supply.PySKU.create("COMP", "DC", scenario)
    line = supply.PyResource("Line", scenario)
    line.set_capacity("9999-01-01", 100)
    make = supply.PyOperation("Make", 0, 0, 0, scenario)
    make.add_produce_flow(fg, 1.0)
    make.add_consume_flow(comp, 1.0)
    make.add_resource(line, 1.0)
    fg.process_sources()
    fg.add_on_hand("+10000-01-01", 3)
    comp.add_on_hand("9999-01-01", 2)
    planner = PyDemandPlanner()
    earlier = PyDemand("D0", 4, LAST_DAY, 0, fg, scenario)
    planner.plan_demand_list([earlier], 0)  # 3 from stock, 1 made
    assert earlier.planned_quantity == 4.0
    failing = PyDemand("D1", 10, LAST_DAY, 65535, fg, scenario)
    before = network_print(capfd, scenario)

    with pytest.raises(BaseException) as error:
        planner.plan_demand_list([failing], 0)
    assert not isinstance(error.value, Exception)
    assert error.value.args == (
        "Date arithmetic left the representable range: +262142-12-31 plus 1 days",)
    assert network_print(capfd, scenario) == before
    assert before["plans"]["Make"][0]["quantity"] == 1.0  # the plan the failing demand enlarged
    assert failing.planned_quantity == 0.0
    # Stock and capacity are there for the next demand.
    later = PyDemand("D2", 1, LAST_DAY, 0, fg, scenario)
    planner.plan_demand_list([later], 0)
    assert later.planned_quantity == 1.0


# ---- reset_network (works on "Base": each case runs in its own process) ----


def test_reset_network_returns_base_to_unplanned(python_child):
    result = python_child(NETWORK_SCRIPT + """
other = supply.PySKU.create("FG", "Plant", "Other")
other.add_inventory("2024-01-01", 9)
kept = supply.PyDemand("K", 4, "2024-01-10", 0, other, "Other")
supply.PyDemandPlanner().plan_demand_list([kept], 0)

d1 = supply.PyDemand("D1", 50, "2024-01-10", 0, fg)
d2 = supply.PyDemand("D2", 120, "2024-01-10", 0, fg)
supply.PyDemandPlanner().plan_demand_list([d1, d2], 0)
first = assemble.get_operation_plans()
print(supply.reset_network())
print([op.name for op in supply.get_all_operations()], assemble.get_operation_plans())
print([(b["available_capacity"], b["original_capacity"]) for b in line.get_capacity_buckets()])
print(d1.planned_quantity, d2.planned_quantity, fg.get_inventory_profile(),
      c1.get_inventory_profile())
print(kept.planned_quantity, other.get_inventory_profile()[-1])

# Planning again from the same stock gives the same plans.
c1.add_on_hand("2024-01-01", 150)
c2.add_on_hand("2024-01-01", 400)
fg.add_on_hand("2024-01-01", 20)
supply.PyDemandPlanner().plan_demand_list([d1, d2], 0)
print(assemble.get_operation_plans() == first, d1.planned_quantity, d2.planned_quantity)
""")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "None",
        "['Assemble'] []",
        "[(100.0, 100.0), (100.0, 100.0), (100.0, 100.0)]",
        "-0.0 -0.0 [] []",
        "4.0 {'date': '2024-01-10', 'flow': -4.0, 'on_hand': 5.0}",
        "True 50.0 120.0",
    ]


def test_reset_network_signature():
    assert supply.reset_network.__text_signature__ == "()"
    assert supply.reset_network.__doc__ == "Reset all SKUs, Operations and Resources in the system"
    with pytest.raises(TypeError, match="reset_network"):
        supply.reset_network(1)


# ---- signatures ----


@pytest.mark.parametrize(
    "member, signature, summary",
    [
        (PyDemand.set_priority, "($self, priority)", "Set the priority of the demand"),
        (PyDemand.print_demand_plans, "($self)", "Print all demand plans for this demand"),
        (PyDemand.set_normal_quantity, "($self, mean, std_dev)",
         "Set a normal distribution for the demand quantity"),
        (PyDemand.set_uniform_quantity, "($self, min, max)",
         "Set a uniform distribution for the demand quantity"),
        (PyDemand.update_stochastic_quantity, "($self)",
         "Update the demand quantity based on its distribution"),
        (PyDemand.create_demand_plan, "($self, quantity, date)",
         "Create a demand plan with specified quantity and date"),
        (PyDemand.print_demand_plan, "($self)", "Print the demand plan details"),
        (PyDemand.print_demand_plan_header, "()", "Print the demand plan header (static method)"),
        (PyDemandPlanner.plan_demand_list, "($self, demands, trace_level)", None),
        (PyDemandPlanner.plan_demand_list_unconstrained, "($self, demands, trace_level)", None),
        (PyDemandPlanner.unplan_unconstrained_plans, "($self)", None),
        (supply.PySKU.add_demand_plan, "($self, demand_plan)", None),
        (supply.get_all_demands, "(scenario_id=None)", "Get all demands"),
    ],
)
def test_signatures_and_summaries(member, signature, summary):
    assert member.__text_signature__ == signature
    assert (member.__doc__.splitlines()[0] if member.__doc__ else None) == summary


@pytest.mark.parametrize(
    "cls, attribute, summary",
    [
        (PyDemand, "id", "Get the demand ID"),
        (PyDemand, "sku", "Get the demand SKU"),
        (PyDemand, "quantity", "Get the demand quantity"),
        (PyDemand, "request_date", "Get the request date"),
        (PyDemand, "max_lateness", "Get the max lateness"),
        (PyDemand, "priority", "Get the priority of the demand"),
        (PyDemand, "planned_quantity", None),
        (PyDemand, "has_stochastic_quantity", "Check if the demand has stochastic quantity"),
        (supply.PyDemandPlan, "quantity", "Get the quantity for this demand plan"),
        (supply.PyDemandPlan, "date", "Get the date for this demand plan"),
        (supply.PyDemandPlan, "root_cause", "Get whether this is a root cause demand plan"),
    ],
)
def test_attribute_summaries(cls, attribute, summary):
    assert cls.__dict__[attribute].__doc__ == summary


def test_class_signatures():
    assert PyDemand.__text_signature__ == (
        "(id, quantity, request_date, max_lateness, sku, scenario_id=None)")
    assert PyDemandPlanner.__text_signature__ == "()"
    assert type(PyDemandPlanner()) is PyDemandPlanner
