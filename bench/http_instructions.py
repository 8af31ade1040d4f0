#!/usr/bin/env python3
"""Instructions the HTTP service spends per request, counted by callgrind on the service.

Starts the service under callgrind with counting off, builds the network, sends a few requests
per route to warm it up, then counts exactly the requests sent on one kept-alive connection.
User-space instructions of every thread of the service are counted (the kernel's work of the
socket writes is not); the client is a plain socket in this process.

    python3 bench/http_instructions.py [--laptop SMALL] [--requests 500] [--routes /health /skus]
                                       [--keep FOLDER]

Prints instructions per request per route. Only 127.0.0.1 is ever used.
"""

import argparse
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import time

HOST = "127.0.0.1"
PORT = 8080
START_TIMEOUT = 900.0
WARM_UP_REQUESTS = 20


def read_answer(connection, pending):
    """Reads one answer; its status and the bytes received after it."""
    while b"\r\n\r\n" not in pending:
        chunk = connection.recv(1 << 20)
        if not chunk:
            raise ConnectionError("the service closed the connection")
        pending += chunk
    head, _, rest = pending.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line[:15].lower() == b"content-length:":
            length = int(line[15:])
    while len(rest) < length:
        chunk = connection.recv(1 << 20)
        if not chunk:
            raise ConnectionError("the service closed the connection")
        rest += chunk
    return int(head[9:12]), rest[length:]


def send_requests(path, count):
    request = f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\n\r\n".encode()
    with socket.create_connection((HOST, PORT), timeout=600) as connection:
        pending = b""
        for _ in range(count):
            connection.sendall(request)
            status, pending = read_answer(connection, pending)
            if status != 200:
                sys.exit(f"{path} answered {status}")


def wait_for_service(child):
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if child.poll() is not None:
            sys.exit(f"the service exited at start-up with {child.returncode}")
        try:
            send_requests("/health", 1)
            return
        except OSError:
            time.sleep(0.5)
    child.kill()
    sys.exit("the service did not answer /health in time")


def control(pid, *arguments):
    subprocess.run(["callgrind_control", *arguments, str(pid)], check=True,
                   stdout=subprocess.DEVNULL)


def total_instructions(dump):
    with open(dump) as text:
        for line in text:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    sys.exit(f"no totals in {dump}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--laptop", choices=("SMALL", "MEDIUM"), default="SMALL")
    parser.add_argument("--requests", type=int, default=500, help="counted requests per route")
    parser.add_argument("--routes", nargs="+", default=["/health", "/skus"])
    parser.add_argument("--keep", metavar="FOLDER",
                        help="keep the dumps there, one per route, for callgrind_annotate")
    options = parser.parse_args()
    requests = max(options.requests, 1)

    code = textwrap.dedent(
        f"""
        import supply
        supply.create_scaled_laptop_supply_chain({options.laptop!r})
        supply.start_web_service()
        """
    )
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.%p")
        child = subprocess.Popen(
            ["valgrind", "--tool=callgrind", "--instr-atstart=no", f"--callgrind-out-file={out}",
             sys.executable, "-c", code],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            wait_for_service(child)
            for path in options.routes:
                send_requests(path, WARM_UP_REQUESTS)
            control(child.pid, "-i", "on")
            for path in options.routes:
                send_requests(path, WARM_UP_REQUESTS)  # once more, now instrumented
                before = set(glob.glob(os.path.join(folder, "callgrind.*")))
                control(child.pid, "-z")
                send_requests(path, requests)
                control(child.pid, "-d")
                (dump,) = set(glob.glob(os.path.join(folder, "callgrind.*"))) - before
                if options.keep:
                    os.makedirs(options.keep, exist_ok=True)
                    shutil.copy(dump, os.path.join(options.keep, path.strip("/").replace("/", "_")
                                                   + ".callgrind"))
                print(f"{path:<12} {total_instructions(dump) / requests:>12,.0f} instructions "
                      f"per request ({requests} requests)")
        finally:
            child.send_signal(signal.SIGINT)
            try:
                child.wait(timeout=120)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()


if __name__ == "__main__":
    main()
