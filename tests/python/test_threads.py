"""Python threads calling into the module at once, and Python code that runs in the middle of
a call (a garbage-collector callback) calling into the module again."""

import gc
import sys
import threading

import supply

THREAD_TIMEOUT = 300


def run_threads(bodies):
    """Runs each body on a thread of its own; returns what they raised."""
    failures = []

    def guarded(body):
        try:
            body()
        except BaseException as error:  # collected for the main thread
            failures.append(error)

    threads = [threading.Thread(target=guarded, args=(body,)) for body in bodies]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=THREAD_TIMEOUT)
    assert not any(thread.is_alive() for thread in threads)
    return failures


def build_chain(scenario, demands):
    """A@L stock made into B@L one for one; each demand asks for some B@L."""
    stock = supply.PySKU.create("A", "L", scenario)
    stock.add_inventory("2024-01-01", 100000.0)
    made = supply.PySKU.create("B", "L", scenario)
    make = supply.PyOperation("Make", 1, 1, 1, scenario)
    make.add_consume_flow(stock, 1.0)
    make.add_produce_flow(made, 1.0)
    made.process_sources()
    return [
        supply.PyDemand(f"D{index}", 1.0 + index % 4, f"2024-01-{5 + index % 20:02d}", 10, made,
                        scenario)
        for index in range(demands)
    ]


def stock_accounted_for(scenario, demands):
    left = supply.PySKU.fetch("A@L", scenario).get_net_inventory("2099-12-31")
    return left + sum(demand.planned_quantity for demand in demands)


def test_threads_planning_reading_and_copying_at_once_all_finish(scenario):
    demands = build_chain(scenario, 200)
    supply.PyScenario(scenario)
    copies = [f"{scenario}-copy{index}" for index in range(3)]
    done = threading.Event()

    def plan():
        planner = supply.PyDemandPlanner()
        for start in range(0, len(demands), 20):
            planner.plan_demand_list(demands[start:start + 20], 0)
        done.set()

    def read():
        # Other threads may run between two calls, so each call is checked on its own.
        while not done.is_set():
            names = [sku.name for sku in supply.get_all_skus(scenario)]
            assert sorted(names) == ["A@L", "B@L"]
            assert 0.0 <= sum(demand.planned_quantity for demand in demands) <= 500.0

    def copy():
        for copy_id in copies:
            supply.PyScenario(copy_id, scenario)

    assert run_threads([plan, read, read, copy]) == []
    assert all(demand.planned_quantity == demand.quantity for demand in demands)
    for copy_id in copies:
        copied = supply.get_all_demands(copy_id)
        assert len(copied) == len(demands)
        assert stock_accounted_for(copy_id, copied) == 100000.0


class ReentrantCollector:
    """A garbage-collector callback that calls into the module (and, when asked, lets other
    threads run) at the start of every collection."""

    def __init__(self, scenario, switch_threads=False):
        self.scenario = scenario
        self.switch_threads = switch_threads
        self.made = 0
        self.unraisable = []

    def __call__(self, phase, info):
        if phase != "start":
            return
        # Writes the network that the interrupted call may be reading.
        supply.PySKU.create(f"Made{self.made}", "L", self.scenario).add_inventory(
            "2024-01-01", 1.0)
        self.made += 1
        if self.switch_threads:
            threading.Event().wait(0.001)

    def __enter__(self):
        self.threshold = gc.get_threshold()
        self.hook = sys.unraisablehook
        sys.unraisablehook = self.unraisable.append
        gc.callbacks.append(self)
        gc.set_threshold(1)
        return self

    def __exit__(self, *exc):
        gc.callbacks.remove(self)
        gc.set_threshold(*self.threshold)
        sys.unraisablehook = self.hook


def read_everything(scenario, demands):
    """Calls that make many Python objects from what they read of the network: the collector
    runs in the middle of them. Their results are kept, so that collections keep coming."""
    kept = []
    stock = supply.PySKU.fetch("A@L", scenario)
    made = supply.PySKU.fetch("B@L", scenario)
    make = supply.PyOperation.fetch("Make", scenario)
    for _ in range(10):
        kept.append(stock.get_inventory_profile())
        kept.append(made.get_inventory_profile())
        kept.append(make.get_operation_plans())
        kept.append(supply.get_all_skus(scenario))
        kept.append(supply.get_all_demands(scenario))
        kept.append(made.producing_operations())
        kept.append([demand.planned_quantity for demand in demands])
    return kept


def with_long_profile(scenario):
    """Stock of A@L booked on many days, so that its profile lists many entries."""
    stock = supply.PySKU.fetch("A@L", scenario)
    for month in range(1, 13):
        for day in range(1, 29):
            stock.add_inventory(f"2023-{month:02d}-{day:02d}", 1.0)


def test_a_collector_callback_may_call_into_the_module_in_the_middle_of_a_call(scenario):
    demands = build_chain(scenario, 20)
    with_long_profile(scenario)
    supply.PyDemandPlanner().plan_demand_list(demands, 0)
    with ReentrantCollector(scenario) as collector:
        read_everything(scenario, demands)
    assert collector.unraisable == []
    assert collector.made > 0
    assert len(supply.get_all_skus(scenario)) == 2 + collector.made


def test_threads_switching_inside_collector_callbacks_all_finish(scenario):
    demands = build_chain(scenario, 20)
    with_long_profile(scenario)
    supply.PyDemandPlanner().plan_demand_list(demands, 0)
    with ReentrantCollector(scenario, switch_threads=True) as collector:
        assert run_threads([lambda: read_everything(scenario, demands)] * 3) == []
    assert collector.unraisable == []
    assert collector.made > 0
