"""The listing, statistics, plan inspection and sample supply-chain routes of the HTTP service.

Each child process builds its network through the Python API, serves it on 127.0.0.1:8080 and
is stopped with SIGINT; the answers are compared byte for byte.
"""

import json
import re
import signal
import textwrap
import threading

import pytest

import web_service_support as support
from web_service_support import request

JSON = {"Content-Type": "application/json"}
JSON_TYPE = "application/json"
TEXT_TYPE = "text/plain; charset=utf-8"

SERVE = textwrap.dedent(
    """
    import sys
    sys.stdout.flush()
    result = supply.start_web_service()
    print("returned", repr(result), flush=True)
    """
) + support.LISTENING_CHECK

# Make@B takes 2 A and 0.5 C per unit and one unit of Line, and makes B. Line has 5 from
# February and 3 from March; Over has 8, and a plan of -1 on Undo gives it 9 available.
NETWORK = textwrap.dedent(
    """
    a = supply.PySKU.create("A", "L")
    b = supply.PySKU.create("B", "L")
    c = supply.PySKU.create("C", "L")
    laptop = supply.PySKU.create("Laptop", "DC", "Other")
    line = supply.PyResource("Line")
    line.set_capacity("2024-02-01", 5.0)
    line.set_capacity("2024-03-01", 3.0)
    spare = supply.PyResource("Spare")
    spare.set_constrained(False)
    over = supply.PyResource("Over")
    over.set_capacity("2024-02-01", 8.0)
    supply.PyResource("Press", "What if")

    make = supply.PyOperation("Make@B", 2, 1, 1)
    make.add_bom_component(a, 2.0)
    make.add_bom_component(c, 0.5)
    make.add_produce_flow(b, 1.0)
    make.add_resource(line, 1.0)
    make.create_operation_plan("2024-02-01", "2024-02-03", 1.0)
    make.create_operation_plan("2024-03-02", "2024-03-04", 0.25)
    undo = supply.PyOperation("Undo", 0, 1, 1)
    undo.add_resource(over, 1.0)
    undo.create_operation_plan("2024-02-05", "2024-02-05", -1.0)
    supply.PyOperation("Idle", 0, 1, 1)
    supply.PyOperation("Ship", 1, 1, 1, "Other")

    a.add_inventory("2024-01-05", 100.0)
    a.add_inventory("2024-01-20", -150.0)

    supply.PyDemand("D1", 125.0, "2024-02-01", 3, b)
    d2 = supply.PyDemand("D2", 0.1, "2024-02-29", 0, b)
    d2.create_demand_plan(40.0, "2024-03-01")
    d2.create_demand_plan(60.0, "2024-03-02")
    supply.PyDemand('tiny "q"', 1e-7, "2024-12-31", 65535, c)
    supply.PyDemand("O1", 2.5, "2025-01-01", 1, laptop, "Other")
    """
)


def start_child(setup):
    return support.start_service("import supply\n" + setup + SERVE)


def stop_cleanly(child):
    assert child.stop(signal.SIGINT) == 0
    out, err = child.output()
    assert "Traceback" not in err
    lines = out.splitlines()
    assert lines[-2:] == ["returned None", "still listening False"]
    return lines[:-1]


def answered(status, response, body):
    assert response.getheader("Content-Length") == str(len(body))
    return status, response.getheader("Content-Type"), body


def get(path):
    return answered(*request("GET", path))


def post(path, body, headers=JSON):
    return answered(*request("POST", path, body, headers))


def assert_listing(body, rows, key):
    """The body lists exactly these rows (bytes by key), in whatever order the registry gave."""
    order = [record[key] for record in json.loads(body)]
    assert sorted(order) == sorted(rows)
    assert body == b"[" + b",".join(rows[name] for name in order) + b"]"


# The sample supply chain comes first: each of its tests runs its own child, which must not
# meet the shared network child below still holding the port.

DURATION = re.compile(r"^(\d+(?:\.\d+)?)(s|ms|µs|ns)$")
SCALE_TO_MS = {"s": 1000.0, "ms": 1.0, "µs": 1e-3, "ns": 1e-6}


def printed_ms(line, head):
    assert line.startswith(head)
    match = DURATION.match(line[len(head):])
    assert match, line
    return float(match.group(1)) * SCALE_TO_MS[match.group(2)]


SAMPLE_D3_7 = re.compile(rb'\{"id":"D3_7","quantity":125\.0,"request_date":"2024-02-07",'
                         rb'"max_lateness":0,"sku_name":"Laptop@DC_3","total_satisfied":[^}]+\}')
CREATED = re.compile(rb'^\{"success":true,"message":"Created 1000 supply chains",'
                     rb'"num_chains":1000,"time_taken_ms":(\d+)\}$')


READERS = [
    ("/stats", None),
    ("/demands", None),
    ("/resources", None),
    ("/inventory-profile", b'{"sku_name":"Laptop@DC_1"}'),
    ("/operation-plans", b'{"operation_name":"Make_Laptop@Plant1_1"}'),
]


def test_small_sample_supply_chain_is_created_and_planned():
    child = start_child("")
    try:
        assert get("/stats") == (200, JSON_TYPE, stats("Base", 0, 0, 0, 0, 0))
        answers = []
        creating = threading.Thread(
            target=lambda: answers.append(post("/supply-chain/create", b'{"size":"SMALL"}')))
        creating.start()
        # Readers on other workers meet the build and the planning under way; none may wait
        # on the other for good or see a broken object.
        for _ in range(300):
            if not creating.is_alive():
                break
            for path, body in READERS:
                status, content_type, answer = post(path, body) if body else get(path)
                assert status in (200, 404) and content_type == JSON_TYPE, (path, answer)
                json.loads(answer)
        creating.join(timeout=60)
        assert not creating.is_alive()
        status, content_type, body = answers[0]
        assert (status, content_type) == (200, JSON_TYPE)
        created = CREATED.match(body)
        assert created, body
        counts = json.loads(get("/stats")[2])
        assert [counts[key] for key in ("sku_count", "operation_count", "demand_count",
                                        "resource_count")] == [9000, 4000, 10000, 2000]
        assert counts["operation_plan_count"] > 0
        demands = get("/demands")[2]
        rows = json.loads(demands)
        assert sorted(row["id"] for row in rows) == sorted(
            f"D{chain}_{day}" for chain in range(1, 1001) for day in range(1, 11))
        assert len(SAMPLE_D3_7.findall(demands)) == 1
        # Every sample demand got a plan from this request.
        assert b'"total_satisfied":-0.0' not in demands

        # A second request reuses the copies and demands it finds.
        again = post("/supply-chain/create", b'{"size":{"SMALL":null}}')
        assert again[0] == 200 and CREATED.match(again[2])
        counts = json.loads(get("/stats")[2])
        assert (counts["sku_count"], counts["demand_count"]) == (9000, 10000)
        lines = stop_cleanly(child)
    finally:
        child.kill()
    timing = lines[2:-1]
    assert len(timing) == 4
    printed_ms(timing[0], "Time taken to create 1000 laptop supply chains: ")
    planned_ms = printed_ms(timing[1], "Time taken till planning all demands: ")
    # The answer's timer encloses the whole run, the printing included.
    assert int(created.group(1)) >= int(planned_ms)


def test_two_concurrent_sample_requests_both_finish_and_share_the_network():
    # Both build the same chains (finding or adding each SKU, linking its producers) while the
    # other plans through them: neither may wait on the other for good.
    child = start_child("")
    try:
        answers = []

        def create():
            answers.append(answered(*request("POST", "/supply-chain/create", b'{"size":"SMALL"}',
                                             JSON, timeout=300)))

        creating = [threading.Thread(target=create) for _ in range(2)]
        for thread in creating:
            thread.start()
        for thread in creating:
            thread.join(timeout=300)
        assert not any(thread.is_alive() for thread in creating)
        assert len(answers) == 2
        for status, content_type, body in answers:
            assert (status, content_type) == (200, JSON_TYPE)
            assert CREATED.match(body), body
        counts = json.loads(get("/stats")[2])
        assert [counts[key] for key in ("sku_count", "operation_count", "demand_count",
                                        "resource_count")] == [9000, 4000, 10000, 2000]
        assert b'"total_satisfied":-0.0' not in get("/demands")[2]
        stop_cleanly(child)
    finally:
        child.kill()


def test_planning_failure_answers_500_with_the_planner_text():
    # Nothing supplies this SKU, so planning gives up after 1000 days; priority 0 puts the
    # demand before every sample demand.
    setup = textwrap.dedent(
        """
        nowhere = supply.PySKU.create("Nothing", "Nowhere")
        stuck = supply.PyDemand("Stuck", 5.0, "2024-02-01", 60000, nowhere)
        stuck.set_priority(0)
        """
    )
    child = start_child(setup)
    try:
        status, content_type, body = post("/supply-chain/create", b'{"size":"SMALL"}')
        assert (status, content_type) == (500, JSON_TYPE)
        assert re.match(rb'^\{"success":false,"message":"Failed to plan demand 1: Demand '
                        rb'\\"Stuck\\" has not been planned after 1000 days\. Skipping",'
                        rb'"num_chains":1000,"time_taken_ms":\d+\}$', body), body
        # The demands after the failing one were not planned; the service serves on.
        demands = get("/demands")[2]
        assert demands.count(b'"total_satisfied":-0.0') == 10000
        assert get("/stats/Base")[2].startswith(b'{"scenario_name":"Base","sku_count":9001,')
        lines = stop_cleanly(child)
    finally:
        child.kill()
    assert len(lines) == 4
    printed_ms(lines[2], "Time taken to create 1000 laptop supply chains: ")


@pytest.fixture(scope="module")
def network():
    child = start_child(NETWORK)
    yield child
    child.kill()


DEMANDS_BASE = {
    "D1": b'{"id":"D1","quantity":125.0,"request_date":"2024-02-01","max_lateness":3,'
          b'"sku_name":"B@L","total_satisfied":-0.0}',
    "D2": b'{"id":"D2","quantity":0.1,"request_date":"2024-02-29","max_lateness":0,'
          b'"sku_name":"B@L","total_satisfied":100.0}',
    'tiny "q"': b'{"id":"tiny \\"q\\"","quantity":1e-7,"request_date":"2024-12-31",'
                b'"max_lateness":65535,"sku_name":"C@L","total_satisfied":-0.0}',
}
DEMANDS_OTHER = {
    "O1": b'{"id":"O1","quantity":2.5,"request_date":"2025-01-01","max_lateness":1,'
          b'"sku_name":"Laptop@DC","total_satisfied":-0.0}',
}
RESOURCES_BASE = {
    # 8 in all, 1.25 used: 15.625 rounds to 16.
    "Line": b'{"name":"Line","is_constrained":true,"total_capacity":8.0,"available_capacity":6.75,'
            b'"utilization_percentage":16.0,"capacity_buckets_count":2}',
    "Spare": b'{"name":"Spare","is_constrained":false,"total_capacity":-0.0,'
             b'"available_capacity":-0.0,"utilization_percentage":0.0,"capacity_buckets_count":0}',
    # More available than original: -12.5 rounds away from zero.
    "Over": b'{"name":"Over","is_constrained":true,"total_capacity":8.0,"available_capacity":9.0,'
            b'"utilization_percentage":-13.0,"capacity_buckets_count":1}',
}
RESOURCES_WHAT_IF = {
    "Press": b'{"name":"Press","is_constrained":true,"total_capacity":-0.0,'
             b'"available_capacity":-0.0,"utilization_percentage":0.0,"capacity_buckets_count":0}',
}


def stats(name, skus, operations, plans, demands, resources):
    return (b'{"scenario_name":"%s","sku_count":%d,"operation_count":%d,'
            b'"operation_plan_count":%d,"demand_count":%d,"resource_count":%d}'
            % (name.encode(), skus, operations, plans, demands, resources))


class TestListings:
    @pytest.mark.parametrize(
        "path, rows, key",
        [
            ("/demands", DEMANDS_BASE, "id"),
            ("/demands/Base", DEMANDS_BASE, "id"),
            ("/demands/Other", DEMANDS_OTHER, "id"),
            ("/demands/Nowhere", {}, "id"),
            ("/resources", RESOURCES_BASE, "name"),
            ("/resources/Base", RESOURCES_BASE, "name"),
            ("/resources/What%20if", RESOURCES_WHAT_IF, "name"),
            ("/resources/Other", {}, "name"),
        ],
    )
    def test_rows_of_the_scenario(self, network, path, rows, key):
        status, content_type, body = get(path)
        assert (status, content_type) == (200, JSON_TYPE)
        assert_listing(body, rows, key)

    @pytest.mark.parametrize(
        "path, body",
        [
            ("/stats", stats("Base", 3, 3, 3, 3, 3)),
            ("/stats/Base", stats("Base", 3, 3, 3, 3, 3)),
            ("/stats/Other", stats("Other", 1, 1, 0, 1, 0)),
            ("/stats/What%20if", stats("What if", 0, 0, 0, 0, 1)),
            ("/stats/Nowhere", stats("Nowhere", 0, 0, 0, 0, 0)),
            ("/stats/caf%C3%A9%22%5C", stats('caf\u00e9\\"\\\\', 0, 0, 0, 0, 0)),
            ("/stats/%FF", stats("\ufffd", 0, 0, 0, 0, 0)),
        ],
    )
    def test_stats_count_the_scenario(self, network, path, body):
        assert get(path) == (200, JSON_TYPE, body)

    @pytest.mark.parametrize(
        "method, path",
        [
            ("GET", "/demands/"),
            ("GET", "/resources/a/b"),
            ("GET", "/stats/"),
            ("POST", "/stats"),
            ("HEAD", "/resources"),
            ("GET", "/inventory-profile"),
            ("PUT", "/operation-plans"),
            ("GET", "/supply-chain/create"),
        ],
    )
    def test_other_methods_and_shapes_answer_404(self, network, method, path):
        status, response, body = request(method, path)
        assert (status, body, response.getheader("Content-Type")) == (404, b"", None)


def profile(sku, scenario, entries):
    rows = b",".join(b'{"date":"%s","net_addition":%s,"on_hand":%s}' % entry for entry in entries)
    return (b'{"success":true,"sku_name":"%s","scenario_id":"%s","inventory_profile":[%s]}'
            % (sku.encode(), scenario.encode(), rows))


def missing_profile(sku, scenario):
    return (b'{"success":false,"sku_name":"%s","scenario_id":"%s","inventory_profile":[]}'
            % (sku.encode(), scenario.encode()))


PROFILE_A = profile("A@L", "Base", [(b"2024-01-05", b"100.0", b"100.0"),
                                    (b"2024-01-20", b"-150.0", b"-50.0"),
                                    (b"2024-02-01", b"-2.0", b"-52.0"),
                                    (b"2024-03-02", b"-0.5", b"-52.5")])
PROFILE_B = profile("B@L", "Base", [(b"2024-02-03", b"1.0", b"1.0"),
                                    (b"2024-03-04", b"0.25", b"1.25")])
PROFILE_C = profile("C@L", "Base", [(b"2024-02-01", b"-0.5", b"-0.5"),
                                    (b"2024-03-02", b"-0.125", b"-0.625")])


class TestInventoryProfile:
    @pytest.mark.parametrize(
        "body, status, answer",
        [
            (b'{"sku_name":"A@L"}', 200, PROFILE_A),
            (b'{"sku_name":"A@L","scenario_id":null}', 200, PROFILE_A),
            (b'{"scenario_id":"Base","extra":[{"deep":[1]}],"sku_name":"B@L"}', 200, PROFILE_B),
            (b'["C@L","Base"]', 200, PROFILE_C),
            (b'{"sku_name":"Laptop@DC","scenario_id":"Other"}', 200,
             profile("Laptop@DC", "Other", [])),
            (b'{"sku_name":"Laptop@DC"}', 404, missing_profile("Laptop@DC", "Base")),
            (b'{"sku_name":"a@L"}', 404, missing_profile("a@L", "Base")),
            (b'{"sku_name":"A@L","scenario_id":"Nowhere"}', 404, missing_profile("A@L", "Nowhere")),
            (b'{"sku_name":"A@L","scenario_id":"caf\\u00e9"}', 404,
             missing_profile("A@L", "caf\u00e9")),
        ],
    )
    def test_profile_of_the_sku(self, network, body, status, answer):
        assert post("/inventory-profile", body) == (status, JSON_TYPE, answer)


def flow(plan_id, quantity, date, sku, kind):
    return (b'{"operation_plan_id":%d,"operation_name":"Make@B","quantity":%s,"date":"%s",'
            b'"sku_name":"%s","flow_type":"%s"}' % (plan_id, quantity, date, sku, kind))


def plan(plan_id, start, end, quantity, flows):
    return (b'{"id":%d,"operation_name":"Make@B","start_date":"%s","end_date":"%s",'
            b'"quantity":%s,"flows":[%s]}' % (plan_id, start, end, quantity, b",".join(flows)))


def plans_answer(success, name, scenario, plans):
    return (b'{"success":%s,"operation_name":"%s","scenario_id":"%s","plans":[%s]}'
            % (b"true" if success else b"false", name.encode(), scenario.encode(),
               b",".join(plans)))


# Plan ids count from 0 in the child, which makes no other plans.
MAKE_PLANS = [
    plan(0, b"2024-02-01", b"2024-02-03", b"1.0",
         [flow(0, b"2.0", b"2024-02-01", b"A@L", b"Consume"),
          flow(0, b"0.5", b"2024-02-01", b"C@L", b"Consume"),
          flow(0, b"1.0", b"2024-02-03", b"B@L", b"Produce")]),
    plan(1, b"2024-03-02", b"2024-03-04", b"0.25",
         [flow(1, b"0.5", b"2024-03-02", b"A@L", b"Consume"),
          flow(1, b"0.125", b"2024-03-02", b"C@L", b"Consume"),
          flow(1, b"0.25", b"2024-03-04", b"B@L", b"Produce")]),
]


class TestOperationPlans:
    @pytest.mark.parametrize(
        "body, status, answer",
        [
            (b'{"operation_name":"Make@B"}', 200, plans_answer(True, "Make@B", "Base", MAKE_PLANS)),
            (b'["Make@B",null]', 200, plans_answer(True, "Make@B", "Base", MAKE_PLANS)),
            # A plan that loads only a resource lists no flows.
            (b'{"operation_name":"Undo","scenario_id":"Base"}', 200, plans_answer(
                True, "Undo", "Base",
                [b'{"id":2,"operation_name":"Undo","start_date":"2024-02-05",'
                 b'"end_date":"2024-02-05","quantity":-1.0,"flows":[]}'])),
            (b'{"operation_name":"Idle"}', 200, plans_answer(True, "Idle", "Base", [])),
            (b'{"operation_name":"Ship","scenario_id":"Other"}', 200,
             plans_answer(True, "Ship", "Other", [])),
            (b'{"operation_name":"Ship"}', 404, plans_answer(False, "Ship", "Base", [])),
            (b'{"operation_name":"make@b"}', 404, plans_answer(False, "make@b", "Base", [])),
            (b'{"operation_name":"Make@B","scenario_id":"Nowhere"}', 404,
             plans_answer(False, "Make@B", "Nowhere", [])),
        ],
    )
    def test_plans_of_the_operation(self, network, body, status, answer):
        assert post("/operation-plans", body) == (status, JSON_TYPE, answer)


REFUSED = [
    # (path, headers, body, answer): refused before the handler runs, with status 400.
    ("/inventory-profile", JSON, b"{}",
     b"Json deserialize error: missing field `sku_name` at line 1 column 2"),
    ("/inventory-profile", JSON, b'{"sku_name":null}',
     b"Json deserialize error: invalid type: null, expected a string at line 1 column 16"),
    ("/inventory-profile", JSON, b'{"sku_name":"A@L","sku_name":"B@L"}',
     b"Json deserialize error: duplicate field `sku_name` at line 1 column 28"),
    ("/inventory-profile", {}, b'{"sku_name":"A@L"}', b"Content type error"),
    ("/inventory-profile", {"Content-Type": "text/plain"}, b'{"sku_name":"A@L"}',
     b"Content type error"),
    ("/operation-plans", JSON, b'{"operation_name":["Make@B"]}',
     b"Json deserialize error: invalid type: sequence, expected a string at line 1 column 18"),
    ("/operation-plans", JSON, b'["Make@B"]',
     b"Json deserialize error: invalid length 1, expected struct GetOperationPlansRequest "
     b"with 2 elements at line 1 column 10"),
    ("/operation-plans", JSON, b'{"operation_name":"Make@B"} x',
     b"Json deserialize error: trailing characters at line 1 column 29"),
    ("/supply-chain/create", JSON, b'{"size":"small"}',
     b"Json deserialize error: unknown variant `small`, expected one of `SMALL`, `MEDIUM`, "
     b"`LARGE` at line 1 column 15"),
    ("/supply-chain/create", JSON, b'{"size":1}',
     b"Json deserialize error: expected value at line 1 column 9"),
    ("/supply-chain/create", JSON, b'{"size":{"LARGE":0}}',
     b"Json deserialize error: invalid type: integer `0`, expected unit at line 1 column 18"),
    ("/supply-chain/create", JSON, b"{}",
     b"Json deserialize error: missing field `size` at line 1 column 2"),
    ("/supply-chain/create", {"Content-Type": "text/plain"}, b'{"size":"SMALL"}',
     b"Content type error"),
]


@pytest.mark.parametrize("path, headers, body, answer", REFUSED)
def test_refused_bodies_change_nothing(network, path, headers, body, answer):
    assert post(path, body, headers) == (400, TEXT_TYPE, answer)
    assert get("/stats")[2] == stats("Base", 3, 3, 3, 3, 3)


def test_sigint_stops_the_network_service(network):
    lines = stop_cleanly(network)
    assert lines[:2] == ["Starting server at http://127.0.0.1:8080",
                         "Supply module registered successfully"]
    assert lines[2:] == ["returned None"]  # none of these routes prints
