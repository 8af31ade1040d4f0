"""The network query and scenario management routes of the HTTP service.

Each child process builds its network through the Python API, serves it on 127.0.0.1:8080 and
is stopped with SIGINT; the answers are compared byte for byte (graph ids, which are random,
are first replaced by the names of what they identify).
"""

import json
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

# Laptop@DC is moved from Laptop@Plant, which is made on Line from Disk@Plant; the same chain
# stands in "Base" and in "Other". Move has plans, which the graph route never shows.
CHAIN = textwrap.dedent(
    """
    def build_chain(scenario):
        dc = supply.PySKU.create("Laptop", "DC", scenario)
        plant = supply.PySKU.create("Laptop", "Plant", scenario)
        disk = supply.PySKU.create("Disk", "Plant", scenario)
        move = supply.PyOperation("Move", 1, 1, 1, scenario)
        move.add_produce_flow(dc, 1.0)
        move.add_consume_flow(plant, 1.0)
        move.create_operation_plan("2024-01-05", "2024-01-06", 3.0)
        make = supply.PyOperation("Make", 2, 1, 1, scenario)
        make.add_produce_flow(plant, 1.0)
        make.add_consume_flow(disk, 2.0)
        make.add_resource(supply.PyResource("Line", scenario), 0.25)
        dc.process_sources()
        plant.process_sources()

    build_chain("Base")
    build_chain("Other")
    supply.PySKU.create("Disk", "Hub", "Other")
    supply.PySKU.create_customer_sku("Laptop", "Shop", "Other")
    supply.PySKU.create_vendor_sku("Chip", "Plant", "Other")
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
    assert lines[:2] == ["Starting server at http://127.0.0.1:8080",
                         "Supply module registered successfully"]
    return lines[2:-2]


def post(path, body, headers=JSON):
    status, response, data = request("POST", path, body, headers)
    assert response.getheader("Content-Length") == str(len(data))
    return status, response.getheader("Content-Type"), data


def get_body(path):
    status, _, data = request("GET", path)
    assert status == 200
    return data


def named_ids(body):
    """The raw body with every node id replaced by the node's name and every edge id by E0,
    E1, ... in edge order."""
    graph = json.loads(body)["graph"]
    text = body.decode()
    for node in graph["nodes"]:
        text = text.replace(node["id"], node["name"])
    for index, edge in enumerate(graph["edges"]):
        text = text.replace(edge["id"], f"E{index}")
    return text


# ---- a process with no SKU in "Base" ----


def test_upstream_resources_without_any_base_sku():
    child = start_child("")
    try:
        assert post("/upstream-resources", b'{"sku_names":[]}') == (
            200, JSON_TYPE, b'{"success":true,"resources":[]}')
        assert post("/upstream-resources", b'{"sku_names":["X@L","Y@L"]}') == (
            404, JSON_TYPE,
            b'{"success":false,"resources":["No Product Locations found for Scenario \'Base\'"]}')
        lines = stop_cleanly(child)
    finally:
        child.kill()
    # The second request stops at its first name.
    assert lines == ["Getting upstream resources",
                     "Getting upstream resources",
                     "Getting upstream resources for: X@L"]


# ---- one process with the chain ----


@pytest.fixture(scope="module")
def network():
    child = start_child(CHAIN)
    yield child
    child.kill()


TREE = ["└── 📦 ProdLoc: Laptop@DC",
        "    └── 🔆 Operation: Move",
        "        └── 📦 ProdLoc: Laptop@Plant",
        "            └── 🔆 Operation: Make",
        "                └── 🛠️  Resource: Line",
        "                └── 📦 ProdLoc: Disk@Plant"]


def chain_answer(success, lines):
    return json.dumps({"success": success, "supply_chain": lines}, ensure_ascii=False,
                      separators=(",", ":")).encode()


GRAPH = (
    '{"edges":['
    '{"edge_type":"Produces","flow_plans":[],"id":"E0","properties":{"base_quantity":"1.0"},'
    '"source_id":"Move","target_id":"Laptop@DC"},'
    '{"edge_type":"Produces","flow_plans":[],"id":"E1","properties":{"base_quantity":"1.0"},'
    '"source_id":"Make","target_id":"Laptop@Plant"},'
    '{"edge_type":"Loads","flow_plans":[],"id":"E2","properties":{"base_quantity":"0.25"},'
    '"source_id":"Line","target_id":"Make"},'
    '{"edge_type":"Consumes","flow_plans":[],"id":"E3","properties":{"base_quantity":"2"},'
    '"source_id":"Disk@Plant","target_id":"Make"},'
    '{"edge_type":"Consumes","flow_plans":[],"id":"E4","properties":{"base_quantity":"1"},'
    '"source_id":"Laptop@Plant","target_id":"Move"}],'
    '"nodes":['
    '{"id":"Laptop@DC","name":"Laptop@DC","node_type":"ProductLocation",'
    '"properties":{"global_level":"0","level":"1","type":"prodloc"}},'
    '{"id":"Move","name":"Move","node_type":"BasicOperation",'
    '"properties":{"category":"unspecified","level":"2","type":"basic"}},'
    '{"id":"Laptop@Plant","name":"Laptop@Plant","node_type":"ProductLocation",'
    '"properties":{"global_level":"0","level":"3","type":"prodloc"}},'
    '{"id":"Make","name":"Make","node_type":"BasicOperation",'
    '"properties":{"category":"unspecified","level":"4","type":"basic"}},'
    '{"id":"Line","name":"Line","node_type":"Resource","properties":{"level":"5","type":"resource"}},'
    '{"id":"Disk@Plant","name":"Disk@Plant","node_type":"ProductLocation",'
    '"properties":{"global_level":"0","level":"5","type":"prodloc"}}]}'
)


class TestNetworkQueries:
    @pytest.mark.parametrize(
        "body, status, answer",
        [
            (b'{"sku_names":["Laptop@DC"]}', 200, b'{"success":true,"resources":["Line"]}'),
            (b'{"sku_names":["Disk@Plant","Laptop@Plant","Laptop@DC"]}', 200,
             b'{"success":true,"resources":["Line"]}'),
            (b'{"sku_names":["Disk@Plant"]}', 200, b'{"success":true,"resources":[]}'),
            (b'{"sku_names":["Laptop@DC","B","C","B"]}', 404,
             b'{"success":false,"resources":["SKUs not found: B, C, B"]}'),
            # Registered in "Other" only.
            (b'{"sku_names":["Disk@Hub"]}', 404,
             b'{"success":false,"resources":["SKUs not found: Disk@Hub"]}'),
        ],
    )
    def test_upstream_resources(self, network, body, status, answer):
        assert post("/upstream-resources", body) == (status, JSON_TYPE, answer)

    @pytest.mark.parametrize(
        "body, status, answer",
        [
            (b'{"sku_name":"Laptop@DC"}', 200, chain_answer(True, TREE)),
            (b'{"sku_name":"Laptop@DC","scenario_id":"Other"}', 200, chain_answer(True, TREE)),
            (b'{"sku_name":"Disk@Hub"}', 404,
             chain_answer(False, ["SKU 'Disk@Hub' not found in scenario 'Base'"])),
            (b'["Laptop@DC","Nowhere"]', 404,
             chain_answer(False, ["SKU 'Laptop@DC' not found in scenario 'Nowhere'"])),
        ],
    )
    def test_upstream_supply_chain(self, network, body, status, answer):
        assert post("/upstream-supply-chain", body) == (status, JSON_TYPE, answer)

    @pytest.mark.parametrize("scenario", [None, "Other"])
    def test_upstream_of_writes_the_graph_with_sorted_keys(self, network, scenario):
        body = {"product_name": "Laptop", "location_name": "DC"}
        if scenario:
            body["scenario_id"] = scenario
        status, content_type, data = post("/network/upstream_of", json.dumps(body).encode())
        assert (status, content_type) == (200, JSON_TYPE)
        assert named_ids(data) == ('{"success":true,"message":"Supply chain network generated '
                                   'for Laptop at DC","graph":' + GRAPH + '}')

    @pytest.mark.parametrize(
        "body, message",
        [
            (b'{"product_name":"Laptop","location_name":"DC","scenario_id":"Nowhere"}',
             "SKU 'Laptop@DC' not found in scenario 'Nowhere'"),
            (b'{"product_name":"Laptop@DC","location_name":""}',
             "SKU 'Laptop@DC@' not found in scenario 'Base'"),
            # The location part is used as sent: a customer location needs its key.
            (b'{"product_name":"Laptop","location_name":"Shop","scenario_id":"Other"}',
             "SKU 'Laptop@Shop' not found in scenario 'Other'"),
        ],
    )
    def test_upstream_of_unknown_sku(self, network, body, message):
        answer = json.dumps({"success": False, "message": message, "graph": None},
                            separators=(",", ":")).encode()
        assert post("/network/upstream_of", body) == (404, JSON_TYPE, answer)

    def test_upstream_of_a_customer_sku_by_its_key(self, network):
        status, _, data = post("/network/upstream_of",
                               b'{"product_name":"Laptop","location_name":"Shop#Customer",'
                               b'"scenario_id":"Other"}')
        assert status == 200
        assert named_ids(data).startswith('{"success":true,"message":"Supply chain network '
                                          'generated for Laptop at Shop#Customer","graph":{')

    @pytest.mark.parametrize(
        "path, body, answer",
        [
            ("/products-at-location", b'{"location_id":"Plant","scenario_id":"Other"}',
             b'{"success":true,"location_id":"Plant","scenario_id":"Other",'
             b'"products":["Chip","Disk","Laptop"],'
             b'"message":"Found products at location \'Plant\' in scenario \'Other\'"}'),
            ("/products-at-location", b'{"location_id":"Plant"}',
             b'{"success":true,"location_id":"Plant","scenario_id":"Base",'
             b'"products":["Disk","Laptop"],'
             b'"message":"Found products at location \'Plant\' in scenario \'Base\'"}'),
            ("/products-at-location", b'{"location_id":"Mars"}',
             b'{"success":true,"location_id":"Mars","scenario_id":"Base","products":[],'
             b'"message":"Found products at location \'Mars\' in scenario \'Base\'"}'),
            ("/locations-for-product", b'{"product_id":"Laptop","scenario_id":"Other"}',
             b'{"success":true,"product_id":"Laptop","scenario_id":"Other",'
             b'"locations":["DC","Plant","Shop"],'
             b'"message":"Found locations for product \'Laptop\' in scenario \'Other\'"}'),
            ("/locations-for-product", b'{"product_id":"Disk","scenario_id":null}',
             b'{"success":true,"product_id":"Disk","scenario_id":"Base","locations":["Plant"],'
             b'"message":"Found locations for product \'Disk\' in scenario \'Base\'"}'),
            ("/locations-for-product", b'{"product_id":"Disk","scenario_id":"Gone"}',
             b'{"success":true,"product_id":"Disk","scenario_id":"Gone","locations":[],'
             b'"message":"Found locations for product \'Disk\' in scenario \'Gone\'"}'),
        ],
    )
    def test_products_and_locations(self, network, path, body, answer):
        assert post(path, body) == (200, JSON_TYPE, answer)


def scenario_created(scenario_id):
    return (200, JSON_TYPE, b'{"success":true,"message":"Scenario created successfully",'
                            b'"scenario_id":"' + scenario_id.encode() + b'"}')


def delete_answer(status, message):
    return (status, JSON_TYPE, b'{"success":%s,"message":"%s"}'
            % (b"true" if status == 200 else b"false", message.encode()))


def skus_of(scenario_id):
    return sorted(json.loads(get_body(f"/skus/{scenario_id}"))["skus"])


class TestScenarios:
    def test_create_copies_base_before_answering_and_only_once(self, network):
        body = b'{"id":"Copy","parent_id":"Base","description":"what if"}'
        assert post("/scenarios/create", body) == scenario_created("Copy")
        assert skus_of("Copy") == ["Disk@Plant", "Laptop@DC", "Laptop@Plant"]
        assert post("/upstream-supply-chain",
                    b'{"sku_name":"Laptop@DC","scenario_id":"Copy"}')[2] == chain_answer(True, TREE)
        # Again from another parent: the registered scenario stays as it is.
        body = b'{"id":"Copy","parent_id":"Lonely","description":"changed"}'
        assert post("/scenarios/create", body) == scenario_created("Copy")
        assert skus_of("Copy") == ["Disk@Plant", "Laptop@DC", "Laptop@Plant"]
        listed = json.loads(get_body("/scenarios/list"))["scenarios"]
        assert "Scenario Id: Copy, Parent Scenario Id: Base" in listed

    def test_create_without_a_registered_parent_is_empty(self, network):
        for body in (b'{"id":"Orphan","parent_id":"Nobody","description":""}',
                     b'["Lonely",null,"no parent"]'):
            scenario_id = json.loads(body)[0] if body.startswith(b"[") else "Orphan"
            assert post("/scenarios/create", body) == scenario_created(scenario_id)
            assert skus_of(scenario_id) == []
        listed = json.loads(get_body("/scenarios/list"))["scenarios"]
        assert "Scenario Id: Orphan, Parent Scenario Id: Nobody" in listed
        assert "Scenario Id: Lonely, Parent Scenario Id: None" in listed

    def test_delete(self, network):
        assert post("/scenarios/create",
                    b'{"id":"Doomed","parent_id":"Base","description":""}') == \
            scenario_created("Doomed")
        assert skus_of("Doomed") != []
        cases = [
            ("Base", 400, "Cannot delete BASE scenario"),
            ("base", 404, "Scenario 'base' not found"),
            ("Doomed", 200, "Successfully deleted scenario 'Doomed'"),
            ("Doomed", 404, "Scenario 'Doomed' not found"),
        ]
        for scenario_id, status, message in cases:
            body = json.dumps({"scenario_id": scenario_id}).encode()
            assert post("/scenarios/delete", body) == delete_answer(status, message), scenario_id
        assert skus_of("Doomed") == []
        assert skus_of("Base") == ["Disk@Plant", "Laptop@DC", "Laptop@Plant"]
        listed = json.loads(get_body("/scenarios/list"))["scenarios"]
        assert not any(line.startswith("Scenario Id: Doomed,") for line in listed)
        assert "Scenario Id: Base, Parent Scenario Id: None" in listed

    def test_copies_deletions_and_listings_at_once_all_finish(self, network):
        answers = []
        failures = []

        def worker(index):
            try:
                for round_ in range(10):
                    scenario_id = f"Busy{round_ % 2}"
                    create = json.dumps({"id": scenario_id, "parent_id": "Base",
                                         "description": str(index)}).encode()
                    answers.append(post("/scenarios/create", create)[0])
                    answers.append(request("GET", "/scenarios/list")[0])
                    delete = json.dumps({"scenario_id": scenario_id}).encode()
                    answers.append(post("/scenarios/delete", delete)[0])
            except Exception as error:  # reported below with the answers
                failures.append(repr(error))

        threads = [threading.Thread(target=worker, args=(i,)) for i in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=120)
        assert not any(thread.is_alive() for thread in threads)
        assert failures == []
        assert len(answers) == 4 * 10 * 3 and set(answers) <= {200, 404}
        assert skus_of("Base") == ["Disk@Plant", "Laptop@DC", "Laptop@Plant"]


REFUSED = [
    ("/upstream-resources", b'{"sku_names":"A"}',
     b'Json deserialize error: invalid type: string "A", expected a sequence at line 1 column 16'),
    ("/upstream-resources", b"[]",
     b"Json deserialize error: invalid length 0, expected struct UpstreamResourcesRequest with "
     b"1 element at line 1 column 2"),
    ("/network/upstream_of", b'{"product_name":"Laptop"}',
     b"Json deserialize error: missing field `location_name` at line 1 column 25"),
    ("/products-at-location", b'{"location_id":5}',
     b"Json deserialize error: invalid type: integer `5`, expected a string at line 1 column 16"),
    ("/scenarios/create", b'{"id":"NoText","parent_id":"Base"}',
     b"Json deserialize error: missing field `description` at line 1 column 34"),
    ("/scenarios/delete", b'{"scenario_id":null}',
     b"Json deserialize error: invalid type: null, expected a string at line 1 column 19"),
]


@pytest.mark.parametrize("path, body, answer", REFUSED)
def test_refused_bodies_change_nothing(network, path, body, answer):
    assert post(path, body) == (400, TEXT_TYPE, answer)
    assert post("/scenarios/create", body=b'{}', headers={})[2] == b"Content type error"
    assert skus_of("NoText") == []
    assert "Scenario Id: NoText, Parent Scenario Id: Base" not in \
        json.loads(get_body("/scenarios/list"))["scenarios"]


def test_sigint_stops_the_network_service(network):
    lines = stop_cleanly(network)
    printed = [line for line in lines if line.startswith("Getting upstream resources")]
    # Each request prints its head line, then one line per name it looked up.
    assert printed[:2] == ["Getting upstream resources", "Getting upstream resources for: Laptop@DC"]
    assert "Getting upstream resources for: C" in printed
