#!/usr/bin/env python3
"""Load on the HTTP service over loopback.

Starts the service in a child process (or uses one already running with --running), then
drives GET /health and a listing route with many keep-alive connections spread over several
client processes, each running asyncio. Every connection stops at the time limit or its request
limit, whichever comes first; the child is stopped with SIGINT at the end.

    python3 bench/http_load.py [--connections 64] [--processes 4] [--seconds 5] [--skus 500]
                               [--laptop SMALL] [--routes /health /stats]   (list the sample laptop network instead)

Prints requests per second and latency percentiles per route. Only 127.0.0.1 is ever used.

The clients are meant to cost little next to the service, so that the figures are the
service's: each connection receives into one buffer of its own, as many bytes per read as the
socket holds, and counts a body's bytes without keeping them (ResponseReader). Python is still
slower per request than the service on small answers: /health figures depend on the client
processes given, more than /skus ones do.
"""

import argparse
import asyncio
import http.client
import multiprocessing
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import textwrap
import time
from array import array

HOST = "127.0.0.1"
PORT = 8080
MAX_REQUESTS_PER_CONNECTION = 200_000
START_TIMEOUT = 20.0
PORT_WAIT = 300.0
STOP_TIMEOUT = 40.0


def port_is_free():
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((HOST, PORT))
            return True
        except OSError:
            return False


def holds_listener(pid):
    """Whether process `pid` holds the socket listening on HOST:PORT (Linux /proc)."""
    local = f"{struct.unpack('<I', socket.inet_aton(HOST))[0]:08X}:{PORT:04X}"
    with open("/proc/net/tcp") as table:
        next(table)
        inodes = {fields[9] for fields in map(str.split, table)
                  if fields[1] == local and fields[3] == "0A"}
    folder = f"/proc/{pid}/fd"
    for fd in os.listdir(folder):
        try:
            link = os.readlink(os.path.join(folder, fd))
        except OSError:
            continue
        if link.startswith("socket:[") and link[8:-1] in inodes:
            return True
    return False


def start_service(skus, laptop=None):
    """Starts the service once the port is free; other services (tests of other checkouts) may
    hold it for a while, or take it between the check and the start: then it starts again."""
    network = (f"supply.create_scaled_laptop_supply_chain({laptop!r})" if laptop else
               f"""for index in range({skus}):
            supply.PySKU.create(f"Product{{index}}", f"Location{{index % 10}}")
            supply.PyOperation(f"Make Product{{index}}", 1, 1, 1)""")
    code = textwrap.dedent(
        f"""
        import sys, supply
        {network}
        sys.stdout.flush()
        supply.start_web_service()
        """
    )
    deadline = time.monotonic() + PORT_WAIT
    while time.monotonic() < deadline:
        if not port_is_free():
            time.sleep(0.5)
            continue
        with tempfile.TemporaryFile() as errors:
            child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.DEVNULL,
                                     stderr=errors, start_new_session=True)
            started = time.monotonic()
            while time.monotonic() < started + START_TIMEOUT:
                if child.poll() is not None:
                    break
                if holds_listener(child.pid):
                    try:
                        connection = http.client.HTTPConnection(HOST, PORT, timeout=1)
                        connection.request("GET", "/health")
                        if connection.getresponse().status == 200:
                            connection.close()
                            return child
                    except OSError:
                        pass
                time.sleep(0.05)
            if child.poll() is None:
                child.kill()
                sys.exit("the service did not answer /health in time")
            errors.seek(0)
            text = errors.read().decode(errors="replace")
            if "Address already in use" not in text:
                sys.stderr.write(text)
                sys.exit(f"the service exited at start-up with {child.returncode}")
    sys.exit(f"{HOST}:{PORT} stayed in use")


def stop_service(child):
    child.send_signal(signal.SIGINT)
    try:
        child.wait(timeout=STOP_TIMEOUT)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait(timeout=10)
        sys.exit("the service did not stop after SIGINT")


class ResponseReader(asyncio.BufferedProtocol):
    """Reads the answers of one kept-alive connection, one request at a time.

    The transport receives straight into one buffer kept for the connection, as many bytes as
    the socket holds (up to the buffer's size), and a body is counted rather than kept: a
    client that copied each 165 KB body into new bytes objects, a few KB per wake-up, spent
    more time on it than the service spent answering, and measured itself. Only the head is
    kept, to read the status and Content-Length.
    """

    RECEIVE_BYTES = 1 << 20

    def __init__(self):
        self.buffer = memoryview(bytearray(self.RECEIVE_BYTES))
        self.transport = None
        self.head = bytearray()
        self.body_left = None  # None while the head is being read
        self.status_ok = False
        self.waiter = None  # resolved with the status check when an answer is complete
        self.closed = asyncio.get_running_loop().create_future()

    def connection_made(self, transport):
        self.transport = transport

    def get_buffer(self, size_hint):
        return self.buffer

    def buffer_updated(self, nbytes):
        received = self.buffer[:nbytes]
        if self.body_left is None:
            start = max(0, len(self.head) - 3)
            self.head += received
            end = self.head.find(b"\r\n\r\n", start)
            if end < 0:
                return
            body_seen = len(self.head) - (end + 4)
            del self.head[end + 4:]
            length = 0
            for line in self.head.split(b"\r\n"):
                if line[:15].lower() == b"content-length:":
                    length = int(line[15:])
            self.status_ok = self.head[9:12] == b"200"
            self.head.clear()
            self.body_left = length - body_seen
        else:
            self.body_left -= nbytes
        if self.body_left <= 0:
            # One request is in flight at a time, so nothing may follow its answer.
            outcome = self.status_ok if self.body_left == 0 else False
            self.body_left = None
            if self.waiter is not None and not self.waiter.done():
                self.waiter.set_result(outcome)

    def connection_lost(self, error):
        if self.waiter is not None and not self.waiter.done():
            self.waiter.set_exception(error or ConnectionResetError("connection closed"))
        if not self.closed.done():
            self.closed.set_result(None)

    async def exchange(self, request):
        """Sends one request; whether its answer was a complete 200."""
        self.waiter = asyncio.get_running_loop().create_future()
        self.transport.write(request)
        return await self.waiter


async def drive_connection(path, deadline, latencies):
    """Sends requests one after another on one kept-alive connection; returns failures."""
    loop = asyncio.get_running_loop()
    transport, reader = await loop.create_connection(ResponseReader, HOST, PORT)
    request = f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\n\r\n".encode()
    failures = 0
    try:
        for _ in range(MAX_REQUESTS_PER_CONNECTION):
            if time.monotonic() >= deadline:
                break
            started = time.perf_counter_ns()
            ok = await reader.exchange(request)
            latencies.append(time.perf_counter_ns() - started)
            if not ok:
                failures += 1
    finally:
        transport.close()
        await reader.closed
    return failures


def client_process(path, connections, seconds, results):
    latencies = array("q")

    async def run():
        deadline = time.monotonic() + seconds
        outcomes = await asyncio.gather(
            *(drive_connection(path, deadline, latencies) for _ in range(connections)),
            return_exceptions=True)
        return sum(o if isinstance(o, int) else 1 for o in outcomes)

    failures = asyncio.run(run())
    results.put((latencies.tobytes(), failures))


def percentile(sorted_values, fraction):
    if not sorted_values:
        return float("nan")
    index = min(len(sorted_values) - 1, int(fraction * len(sorted_values)))
    return sorted_values[index]


def measure(path, processes, connections, seconds):
    results = multiprocessing.Queue()
    per_process = max(1, connections // processes)
    workers = [multiprocessing.Process(target=client_process,
                                       args=(path, per_process, seconds, results))
               for _ in range(processes)]
    started = time.perf_counter()
    for worker in workers:
        worker.start()
    latencies = array("q")
    failures = 0
    for _ in workers:
        data, failed = results.get(timeout=seconds + 60)
        latencies.frombytes(data)
        failures += failed
    for worker in workers:
        worker.join(timeout=30)
    elapsed = time.perf_counter() - started
    ordered = sorted(latencies)
    micros = [percentile(ordered, f) / 1000 for f in (0.5, 0.9, 0.99, 0.999)]
    print(f"{path:<12} {len(ordered):>9} req {elapsed:6.2f} s {len(ordered) / elapsed:>10.0f} req/s"
          f"   p50 {micros[0]:7.0f} us  p90 {micros[1]:7.0f} us  p99 {micros[2]:7.0f} us"
          f"  p99.9 {micros[3]:7.0f} us  max {ordered[-1] / 1000 if ordered else 0:7.0f} us"
          f"  failures {failures}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--connections", type=int, default=64, help="keep-alive connections")
    parser.add_argument("--processes", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 2)),
                        help="client processes sharing the connections")
    parser.add_argument("--seconds", type=float, default=5.0, help="time per route (at most 60)")
    parser.add_argument("--skus", type=int, default=500, help="SKUs and operations to list")
    parser.add_argument("--laptop", choices=("SMALL", "MEDIUM"),
                        help="serve the sample laptop network of this size instead of --skus")
    parser.add_argument("--running", action="store_true",
                        help="use a service already listening on 127.0.0.1:8080")
    parser.add_argument("--routes", nargs="+", default=["/health", "/skus", "/operations"],
                        help="paths to load, one after the other")
    options = parser.parse_args()
    seconds = min(max(options.seconds, 0.5), 60.0)
    connections = min(max(options.connections, 1), 1024)
    processes = min(max(options.processes, 1), 32)

    child = None if options.running else start_service(min(max(options.skus, 0), 100_000),
                                                       options.laptop)
    try:
        print(f"{connections} connections in {processes} client processes, {seconds:g} s per route")
        for path in options.routes:
            measure(path, processes, connections, seconds)
    finally:
        if child is not None:
            stop_service(child)


if __name__ == "__main__":
    main()
