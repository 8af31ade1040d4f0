"""Running the HTTP service in a child Python process on 127.0.0.1:8080 and talking to it.

Other test runs on this machine may hold the port for a while, so starting waits for it to be
free (bounded in tries and time) and fails with a clear message when it stays busy.
"""

import http.client
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

import pytest

HOST = "127.0.0.1"
PORT = 8080
START_TIMEOUT = 20.0  # seconds until the child's service must answer
STOP_TIMEOUT = 40.0  # seconds until the child must have exited after a signal
PORT_WAIT = 30.0  # seconds to wait for a busy port before giving up
START_TRIES = 3  # starts tried when another process takes the port in between

HEALTHY = b'{"success":true,"message":"Service is healthy"}'

# Child code run after start_web_service has returned: prints "still listening" and whether
# this process still holds a socket listening on the port. It reads the process's own sockets,
# so another process serving on the port meanwhile does not count.
LISTENING_CHECK = f"""
import os
def _listening_here():
    own = set()
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{{fd}}")
        except OSError:
            continue
        if target.startswith("socket:["):
            own.add(target[8:-1])
    with open("/proc/net/tcp") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return any(row[1].endswith(":{PORT:04X}") and row[3] == "0A" and row[9] in own
               for row in rows)
print("still listening", _listening_here(), flush=True)
"""
BIND_FAILURE = "Server error: Address already in use"


class Child:
    """A child interpreter running the service, its output collected in files."""

    def __init__(self, code):
        self.stdout = tempfile.TemporaryFile()
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [sys.executable, "-c", code],
            stdout=self.stdout,
            stderr=self.stderr,
            start_new_session=True,
        )

    def output(self):
        self.stdout.seek(0)
        self.stderr.seek(0)
        return self.stdout.read().decode(), self.stderr.read().decode()

    def wait_for_output(self, text, timeout=60):
        """Waits until the child has written `text` to its standard output."""
        deadline = time.monotonic() + timeout
        while text.encode() not in os.pread(self.stdout.fileno(), 1 << 20, 0):
            if self.process.poll() is not None or time.monotonic() > deadline:
                pytest.fail(f"the child did not write {text!r}:\n{self.output()[0]}")
            time.sleep(0.005)

    def wait(self, timeout=STOP_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
            pytest.fail(f"the service did not stop within {timeout} s")

    def stop(self, signal_number=signal.SIGINT):
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        return self.wait()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)


def port_in_use():
    try:
        with socket.create_connection((HOST, PORT), timeout=1):
            return True
    except OSError:
        return False


def require_free_port(timeout=PORT_WAIT):
    """Waits, up to `timeout` seconds, for nothing to listen on the port; fails if it stays busy."""
    deadline = time.monotonic() + timeout
    while port_in_use():
        if time.monotonic() >= deadline:
            pytest.fail(f"{HOST}:{PORT} stayed in use by another process for {timeout} s; the "
                        "web service tests need it free")
        time.sleep(0.5)


def request(method, path, body=None, headers=None, timeout=10, **options):
    connection = http.client.HTTPConnection(HOST, PORT, timeout=timeout)
    try:
        connection.request(method, path, body=body, headers=headers or {}, **options)
        response = connection.getresponse()
        return response.status, response, response.read()
    finally:
        connection.close()


def start_service(code):
    """Starts a child running `code`, which must end by serving, and waits until the service
    answers. The child first registers a marker SKU in a scenario of its own, and readiness is
    that SKU being listed: an answer from another process holding the port does not count. A
    child that lost the port to another process in between is started again, a bounded number
    of times."""
    for attempt in range(START_TRIES):
        require_free_port()
        token = f"ready-{uuid.uuid4().hex}"
        marker = f"import supply\nsupply.PySKU.create('ready', 'here', {token!r})\n"
        child = Child(marker + code)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if child.process.poll() is not None:
                break
            if lists_marker(token):
                return child
            time.sleep(0.05)
        else:
            child.kill()
            pytest.fail(f"the service did not become ready within {START_TIMEOUT} s")
        out, err = child.output()
        if BIND_FAILURE not in out + err or attempt + 1 == START_TRIES:
            pytest.fail(
                f"the service exited at start-up ({child.process.returncode}):\n{out}\n{err}")
    pytest.fail("unreachable")


def lists_marker(token):
    try:
        status, _, body = request("GET", f"/skus/{token}", timeout=1)
    except OSError:
        return False
    return status == 200 and body == b'{"success":true,"skus":["ready@here"]}'
