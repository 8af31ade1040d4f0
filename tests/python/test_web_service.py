"""The HTTP service, run in a child Python process on 127.0.0.1:8080 and driven over loopback."""

import gzip
import http.client
import json
import os
import signal
import socket
import textwrap
import threading
import time
import zlib

import pytest

import web_service_support as support
from web_service_support import HEALTHY, HOST, PORT, Child, request, require_free_port

LIMIT = 2_097_152
JSON = {"Content-Type": "application/json"}
EXCEEDED = b"JSON payload has exceeded limit (2097152 bytes)."

# The child builds a small network, serves, and reports what start_web_service left behind.
CHILD = f"LISTENING_CHECK = {support.LISTENING_CHECK!r}\n" + textwrap.dedent(
    """
    import os, signal, sys, time
    import supply
    first = supply
    supply.PySKU.create("Laptop", "DC1")
    supply.PySKU.create("Battery", "DC1")
    supply.PySKU.create("Laptop", "DC1", "Other")
    supply.PySKU.create("Screen", "Plant", "What if")
    supply.PyOperation("Make Laptop", 2, 1, 1)
    supply.PyOperation("Ship Laptop", 1, 1, 1, "Other")
    sys.stdout.flush()
    result = supply.start_web_service()
    print("returned", repr(result), flush=True)
    exec(LISTENING_CHECK)
    second = sys.modules["supply"]
    print("new module", second is not first, second.PySKU is first.PySKU, flush=True)
    time.sleep(0.2)  # a pending KeyboardInterrupt would surface here
    try:
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(1)
        print("no interrupt", flush=True)
    except KeyboardInterrupt:
        print("python handler back", flush=True)
    print("clean exit", flush=True)
    """
)


def start_service(code=CHILD):
    return support.start_service(code)


def read_until_closed(connection, timeout=10):
    received = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        chunk = connection.recv(65536)
        if not chunk:
            return received
        received += chunk
    pytest.fail(f"the server did not close the connection within {timeout} s")


def raw_exchange(data, timeout=10):
    """Sends raw bytes and reads until the server closes the connection."""
    with socket.create_connection((HOST, PORT), timeout=timeout) as connection:
        connection.sendall(data)
        return read_until_closed(connection, timeout)


def padded_json(size):
    """A valid RetrieveSKURequest body of exactly `size` bytes."""
    head = b'{"sku_name":"big","pad":"'
    return head + b"x" * (size - len(head) - 2) + b'"}'


def deflate(data):
    return zlib.compress(data, 9)


def zstd_frame(blocks):
    """A zstd frame built by hand: raw blocks (bytes) and run-length blocks ((byte, count))."""
    frame = bytearray(b"\x28\xb5\x2f\xfd")  # magic number
    frame += bytes([0x00, 7 << 3])  # no content size; a window of 128 KiB
    for index, block in enumerate(blocks):
        last = int(index == len(blocks) - 1)
        if isinstance(block, bytes):
            kind, payload, size = 0, block, len(block)
        else:
            kind, payload, size = 1, block[0], block[1]
        frame += ((size << 3) | (kind << 1) | last).to_bytes(3, "little") + payload
    return bytes(frame)


def brotli_stored(data):
    """A brotli stream of uncompressed meta-blocks, built by hand."""
    out, bits = bytearray(), [0, 0]  # accumulator, bit count

    def put(value, count):
        bits[0] |= value << bits[1]
        bits[1] += count
        while bits[1] >= 8:
            out.append(bits[0] & 0xFF)
            bits[0] >>= 8
            bits[1] -= 8

    def align():
        if bits[1]:
            out.append(bits[0] & 0xFF)
            bits[0], bits[1] = 0, 0

    put(0, 1)  # window of 64 KiB
    for start in range(0, len(data), 65536):
        piece = data[start:start + 65536]
        put(0, 1)  # not the last meta-block
        put(0, 2)  # four nibbles of length
        put(len(piece) - 1, 16)
        put(1, 1)  # uncompressed
        align()
        out.extend(piece)
    put(1, 1)  # last meta-block,
    put(1, 1)  # and empty
    align()
    return bytes(out)


def chunks(data, size=65536):
    for start in range(0, len(data), size):
        yield data[start:start + size]


@pytest.fixture(scope="module")
def service():
    child = start_service()
    yield child
    child.kill()


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def listed(path):
    status, response, body = request("GET", path)
    assert status == 200
    assert response.getheader("Content-Type") == "application/json"
    return body


class TestRoutes:
    def test_health_answers_the_exact_compact_record(self, service):
        status, response, body = request("GET", "/health")
        assert (status, body) == (200, HEALTHY)
        assert response.getheader("Content-Type") == "application/json"
        assert response.getheader("Content-Length") == str(len(HEALTHY))
        assert request("GET", "/health?probe=1")[2] == HEALTHY

    @pytest.mark.parametrize(
        "path, key, names",
        [
            ("/skus", "skus", ["Battery@DC1", "Laptop@DC1"]),
            ("/skus/Base", "skus", ["Battery@DC1", "Laptop@DC1"]),
            ("/skus/Other", "skus", ["Laptop@DC1"]),
            ("/skus/What%20if", "skus", ["Screen@Plant"]),
            ("/skus/Nowhere", "skus", []),
            ("/operations", "operations", ["Make Laptop"]),
            ("/operations/Base", "operations", ["Make Laptop"]),
            ("/operations/Other", "operations", ["Ship Laptop"]),
            ("/operations/a%2Fb", "operations", []),
        ],
    )
    def test_listings_name_the_objects_of_the_scenario(self, service, path, key, names):
        body = listed(path)
        record = json.loads(body)
        assert list(record) == ["success", key]
        assert record["success"] is True
        assert sorted(record[key]) == names  # the registry's order is not significant
        assert compact(record) == body

    def test_scenario_list_holds_base_without_parent(self, service):
        assert listed("/scenarios/list") == (
            b'{"success":true,"scenarios":["Scenario Id: Base, Parent Scenario Id: None"]}')

    @pytest.mark.parametrize(
        "body, message",
        [
            (b'{"sku_name":"Laptop@DC1"}', "SKU info retrieved for: Laptop@DC1"),
            (b'{"sku_name":"No such SKU","scenario_id":"Other"}', "SKU info retrieved for: No such SKU"),
            (b'["caf\\u00e9 \\"x\\"",null]', 'SKU info retrieved for: caf\u00e9 "x"'),
            (b'{"sku_name":"","extra":{"deep":[[{}]]}}', "SKU info retrieved for: "),
        ],
    )
    def test_retrieve_echoes_the_name(self, service, body, message):
        status, response, answer = request("POST", "/retrieve", body, JSON)
        assert status == 200
        assert response.getheader("Content-Type") == "application/json"
        assert json.loads(answer) == {"success": True, "message": message}
        assert answer.startswith(b'{"success":true,"message":"')

    def test_keep_alive_serves_many_requests_on_one_connection(self, service):
        connection = http.client.HTTPConnection(HOST, PORT, timeout=10)
        try:
            connection.connect()
            first_socket = connection.sock
            for index in range(20):
                path = "/health" if index % 2 else "/skus"
                connection.request("GET", path)
                response = connection.getresponse()
                response.read()
                assert response.status == 200
                assert response.getheader("Connection") is None
            assert connection.sock is first_socket
        finally:
            connection.close()

    def test_silent_and_idle_connections_are_closed_by_the_server(self, service):
        silent = socket.create_connection((HOST, PORT), timeout=20)
        idle = http.client.HTTPConnection(HOST, PORT, timeout=20)
        try:
            idle.request("GET", "/health")
            assert idle.getresponse().read() == HEALTHY
            # Both end from the server's side (a client timeout would raise instead).
            assert silent.recv(100) == b""
            assert idle.sock.recv(100) == b""
        finally:
            silent.close()
            idle.close()

    def test_pipelined_and_http10_requests(self, service):
        two = raw_exchange(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
                           b"GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        assert two.count(b"HTTP/1.1 200 OK") == 1
        assert two.count(b"HTTP/1.1 404 Not Found") == 1
        assert two.index(b"200 OK") < two.index(b"404 Not Found")
        old = raw_exchange(b"GET /health HTTP/1.0\r\n\r\n")
        assert old.startswith(b"HTTP/1.0 200 OK\r\n")
        assert old.endswith(HEALTHY)

    def test_concurrent_clients_all_get_their_answers(self, service):
        failures = []

        def client():
            try:
                for _ in range(25):
                    assert request("GET", "/health")[2] == HEALTHY
                    assert json.loads(request("GET", "/skus/Other")[2])["skus"] == ["Laptop@DC1"]
            except Exception as error:  # collected for the main thread
                failures.append(error)

        threads = [threading.Thread(target=client) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)
        assert not any(thread.is_alive() for thread in threads)
        assert failures == []


NOT_FOUND = [
    ("GET", "/health/"),
    ("POST", "/health"),
    ("HEAD", "/health"),
    ("PUT", "/skus"),
    ("GET", "/skus/"),
    ("GET", "/skus/a/b"),
    ("GET", "/retrieve"),
    ("GET", "/nowhere"),
    ("OPTIONS", "*"),
]

TOO_LARGE_DECLARED = (b"JSON payload (2097153 bytes) is larger than allowed "
                      b"(limit: 2097152 bytes).")

BAD_INPUT = [
    # (headers, body, status, answer)
    ({"Content-Type": "text/plain"}, b'{"sku_name":"a"}', 400, b"Content type error"),
    ({}, b'{"sku_name":"a"}', 400, b"Content type error"),
    ({"Content-Type": "application/json-seq"}, b'{"sku_name":"a"}', 400, b"Content type error"),
    (JSON, b'{"sku_name":', 400,
     b"Json deserialize error: EOF while parsing a value at line 1 column 12"),
    (JSON, b"", 400, b"Json deserialize error: EOF while parsing a value at line 1 column 0"),
    (JSON, b"{}", 400, b"Json deserialize error: missing field `sku_name` at line 1 column 2"),
    (JSON, b'{"sku_name":5}', 400,
     b"Json deserialize error: invalid type: integer `5`, expected a string at line 1 column 13"),
    (JSON, b'{"sku_name":"a",\n "sku_name":"b"}', 400,
     b"Json deserialize error: duplicate field `sku_name` at line 2 column 11"),
    (JSON, b'["a"]', 400, b"Json deserialize error: invalid length 1, expected struct "
                          b"RetrieveSKURequest with 2 elements at line 1 column 5"),
    (JSON, b'{"sku_name":"a"} trailing', 400,
     b"Json deserialize error: trailing characters at line 1 column 18"),
    (JSON, b'{"x":' + b"[" * 100_000, 400,
     b"Json deserialize error: recursion limit exceeded at line 1 column 133"),
    (JSON, b'{"sku_name":"\xff"}', 400,
     b"Json deserialize error: invalid unicode code point at line 1 column 15"),
    (JSON, padded_json(LIMIT + 1), 413, TOO_LARGE_DECLARED),
    ({**JSON, "Content-Encoding": "gzip"}, b"not gzip at all", 400,
     b"Error that occur during reading payload: incorrect header check"),
    ({**JSON, "Content-Encoding": "GZIP"}, gzip.compress(b" " * 3_000_000), 413, EXCEEDED),
    ({**JSON, "Content-Encoding": " deflate "}, deflate(b" " * 3_000_000), 413, EXCEEDED),
    ({**JSON, "Content-Encoding": "zstd"}, zstd_frame([(b" ", 131072)] * 24), 413, EXCEEDED),
    ({**JSON, "Content-Encoding": "zstd"}, zstd_frame([b"{}"])[:-1], 400,
     b"Error that occur during reading payload: unexpected end of the zstd stream"),
    ({**JSON, "Content-Encoding": "br"}, brotli_stored(b'{"sku_name":"a"}')[:-3], 400,
     b"Error that occur during reading payload: unexpected end of the brotli stream"),
]


class TestBadInput:
    @pytest.mark.parametrize("method, path", NOT_FOUND)
    def test_unmatched_paths_and_methods_answer_404_with_empty_body(self, service, method, path):
        status, response, body = request(method, path)
        assert (status, body) == (404, b"")
        assert response.getheader("Content-Length") == "0"
        assert response.getheader("Content-Type") is None
        assert request("GET", "/health")[2] == HEALTHY

    @pytest.mark.parametrize("headers, body, status, answer", BAD_INPUT)
    def test_refused_bodies_get_their_texts_and_the_server_serves_on(
            self, service, headers, body, status, answer):
        got_status, response, got = request("POST", "/retrieve", body, headers)
        assert (got_status, got) == (status, answer)
        assert response.getheader("Content-Type") == "text/plain; charset=utf-8"
        assert request("GET", "/health")[2] == HEALTHY

    def test_refused_small_body_keeps_the_connection(self, service):
        connection = http.client.HTTPConnection(HOST, PORT, timeout=10)
        try:
            connection.request("POST", "/retrieve", b'{"sku_name":"a"}', {"Content-Type": "text/xml"})
            response = connection.getresponse()
            assert (response.status, response.read()) == (400, b"Content type error")
            connection.request("GET", "/health")
            assert connection.getresponse().read() == HEALTHY
        finally:
            connection.close()

    def test_malformed_request_head_is_refused(self, service):
        answer = raw_exchange(b"GARBAGE\r\n\r\n")
        assert answer.startswith(b"HTTP/1.1 400 Bad Request\r\n")
        assert request("GET", "/health")[2] == HEALTHY


class TestBodySizeAndEncodings:
    def test_body_of_exactly_the_limit_is_read(self, service):
        status, _, body = request("POST", "/retrieve", padded_json(LIMIT), JSON)
        assert (status, body) == (200, b'{"success":true,"message":"SKU info retrieved for: big"}')

    @pytest.mark.parametrize(
        "encoding, encode",
        [
            ("gzip", gzip.compress),
            ("GZip", gzip.compress),
            ("deflate", deflate),
            ("zstd", lambda data: zstd_frame(list(chunks(data, 131072)))),
            ("br", brotli_stored),
            ("identity", lambda data: data),
            ("unknown-coding", lambda data: data),
        ],
    )
    def test_each_encoding_is_decoded_and_the_limit_applies_after_decoding(
            self, service, encoding, encode):
        headers = {**JSON, "Content-Encoding": encoding}
        fits = encode(padded_json(LIMIT))
        if len(fits) > LIMIT:  # stored blocks add their headers: no length to refuse it by
            fits = chunks(fits)
        status, _, body = request("POST", "/retrieve", fits, headers)
        assert (status, body) == (200, b'{"success":true,"message":"SKU info retrieved for: big"}')
        if encoding in ("identity", "unknown-coding"):
            return  # a plain body over the limit is refused by its declared length instead
        # Sent in chunks, with no length to refuse up front: the decoded size decides.
        over = encode(padded_json(LIMIT + 1))
        status, response, body = request("POST", "/retrieve", chunks(over), headers,
                                         encode_chunked=True)
        assert (status, body) == (413, EXCEEDED)
        assert response.getheader("Connection") == "close"
        assert request("GET", "/health")[2] == HEALTHY

    def test_chunked_plain_body_over_the_limit(self, service):
        status, _, body = request("POST", "/retrieve", chunks(padded_json(LIMIT + 1)), JSON,
                                  encode_chunked=True)
        assert (status, body) == (413, EXCEEDED)
        status, _, body = request("POST", "/retrieve", chunks(padded_json(LIMIT)), JSON,
                                  encode_chunked=True)
        assert status == 200


def test_sigint_stops_the_service_and_start_returns_none(service):
    # Idle connections are open when the signal comes; they are dropped.
    idle = [socket.create_connection((HOST, PORT), timeout=5) for _ in range(3)]
    try:
        assert service.stop(signal.SIGINT) == 0
    finally:
        for connection in idle:
            connection.close()
    out, err = service.output()
    lines = out.splitlines()
    assert lines[:2] == ["Starting server at http://127.0.0.1:8080",
                         "Supply module registered successfully"]
    assert lines[-5:] == ["returned None", "still listening False", "new module True True",
                          "python handler back", "clean exit"]
    assert set(lines[2:-5]) <= {"Showing Scenario List"}  # one per listing, nothing else
    assert "Traceback" not in err


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGQUIT])
def test_terminate_and_quit_stop_the_service_too(signal_number):
    child = start_service('import supply\nsupply.set_log_level("debug")\n' + CHILD)
    try:
        connection = http.client.HTTPConnection(HOST, PORT, timeout=10)
        connection.request("GET", "/skus")
        assert connection.getresponse().status == 200  # left open and idle
        assert request("POST", "/retrieve", b"{}", JSON)[0] == 400
        assert child.stop(signal_number) == 0
        connection.close()
    finally:
        child.kill()
    out, err = child.output()
    lines = out.splitlines()
    for line in ["Failed during Path extractor deserialization. Request path: /skus",
                 "Failed to deserialize Json from payload. Request path: /retrieve",
                 "returned None", "still listening False", "clean exit"]:
        assert line in lines
    assert "Traceback" not in err


def test_sigterm_lets_a_request_in_flight_finish_and_closes_idle_connections():
    child = start_service()
    try:
        body = b'{"sku_name":"in flight"}'
        busy = socket.create_connection((HOST, PORT), timeout=10)
        busy.sendall(b"POST /retrieve HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(body))
        # The interim answer shows the head has been read: the request is in flight now.
        assert busy.recv(100) == b"HTTP/1.1 100 Continue\r\n\r\n"
        idle = http.client.HTTPConnection(HOST, PORT, timeout=10)
        idle.request("GET", "/health")
        assert idle.getresponse().read() == HEALTHY  # served, and now idle
        child.process.send_signal(signal.SIGTERM)
        assert idle.sock.recv(100) == b""  # closed by the server, not timed out
        assert child.process.poll() is None  # still waiting for the request in flight
        busy.sendall(body)
        answer = read_until_closed(busy)
        assert answer.startswith(b"HTTP/1.1 200 OK\r\n")
        assert b"\r\nConnection: close\r\n" in answer
        assert answer.endswith(b'{"success":true,"message":"SKU info retrieved for: in flight"}')
        assert child.wait() == 0
        busy.close()
        idle.close()
    finally:
        child.kill()
    assert "returned None" in child.output()[0].splitlines()


def timed_health(connection=None):
    """Seconds until /health answered, on the given kept-alive connection or a new one."""
    started = time.monotonic()
    if connection is None:
        body = request("GET", "/health", timeout=30)[2]
    else:
        connection.request("GET", "/health")
        body = connection.getresponse().read()
    assert body == HEALTHY
    return time.monotonic() - started


def test_small_requests_answer_at_once_while_a_long_one_runs():
    child = start_service("import supply\nsupply.start_web_service()\n")
    try:
        # Connections opened before the long request; with workers taken in turn, the long one
        # shares its worker with the first of them.
        kept = [http.client.HTTPConnection(HOST, PORT, timeout=30) for _ in range(8)]
        for connection in kept:
            timed_health(connection)
        # Creating a MEDIUM network takes about half a second; it is asked for again and again
        # until the small requests are measured, so that one is running all along.
        answers = []
        spans = []
        measured = threading.Event()

        def create_until_measured():
            while not measured.is_set():
                started = time.monotonic()
                answers.append(request("POST", "/supply-chain/create", b'{"size":"MEDIUM"}', JSON,
                                       timeout=600))
                spans.append((started, time.monotonic()))

        creating = threading.Thread(target=create_until_measured)
        creating.start()
        time.sleep(0.3)  # the request is a few bytes: its route is running by now

        latencies = [None] * 32
        ready = threading.Barrier(len(latencies))

        def new_connection(index):
            ready.wait(timeout=30)
            latencies[index] = timed_health()

        measuring_from = time.monotonic()
        clients = [threading.Thread(target=new_connection, args=(index,))
                   for index in range(len(latencies))]
        for client in clients:
            client.start()
        for client in clients:
            client.join(timeout=60)
        kept_latencies = [timed_health(connection) for connection in kept]
        measuring_until = time.monotonic()
        measured.set()
        creating.join(timeout=600)
        for connection in kept:
            connection.close()
        assert child.stop(signal.SIGINT) == 0
    finally:
        child.kill()
    assert None not in latencies
    assert max(latencies) < 0.5, sorted(latencies)
    assert max(kept_latencies) < 0.5, kept_latencies
    assert spans[0][0] < measuring_from, "the long requests started after the measurement"
    assert any(start < measuring_until < end for start, end in spans), \
        "no long request was running when the measurement ended"
    for status, _, body in answers:
        assert status == 200
        assert body.startswith(b'{"success":true,"message":"Created 10000 supply chains",'
                               b'"num_chains":10000,"time_taken_ms":')


@pytest.mark.parametrize("signal_number, answered", [(signal.SIGTERM, True),
                                                     (signal.SIGINT, False)])
def test_stop_waits_for_a_running_route_before_returning(signal_number, answered):
    child = start_service(
        "import supply\nsupply.start_web_service()\nprint('returned', flush=True)\n")
    try:
        with socket.create_connection((HOST, PORT), timeout=60) as connection:
            body = b'{"size":"MEDIUM"}'
            connection.sendall(b"POST /supply-chain/create HTTP/1.1\r\nHost: x\r\n"
                               b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                               % len(body) + body)
            # The route has built the network and is planning it.
            child.wait_for_output("Time taken to create 10000 laptop supply chains: ")
            child.process.send_signal(signal_number)
            try:
                answer = read_until_closed(connection, timeout=60)
            except ConnectionResetError:
                answer = b""
        assert child.wait() == 0
    finally:
        child.kill()
    if answered:
        assert answer.startswith(b"HTTP/1.1 200 OK\r\n")
        assert b"\r\nConnection: close\r\n" in answer
    else:
        assert answer == b""
    # The route ran to its end before start_web_service gave the thread back to Python.
    lines = child.output()[0].splitlines()
    assert lines[-2].startswith("Time taken till planning all demands: ")
    assert lines[-1] == "returned"


def test_busy_port_raises_server_error_after_both_start_lines():
    require_free_port()
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past earlier TIME_WAITs
    try:
        holder.bind((HOST, PORT))
        holder.listen(1)
        code = textwrap.dedent(
            """
            import sys, supply
            first = supply
            try:
                supply.start_web_service()
            except RuntimeError as error:
                print("error:", error, flush=True)
            print("registered", sys.modules["supply"] is not first, flush=True)
            """
        )
        child = Child(code)
        assert child.wait(timeout=30) == 0
    finally:
        holder.close()
    out, err = child.output()
    assert out.splitlines() == [
        "Starting server at http://127.0.0.1:8080",
        "Supply module registered successfully",
        "error: Server error: Address already in use (os error 98)",
        "registered True",
    ]
    assert err == ""
