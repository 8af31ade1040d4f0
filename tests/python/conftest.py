import subprocess
import sys
import textwrap
import uuid

import pytest

# Its assertions report their operands like the tests' own.
pytest.register_assert_rewrite("model_test_support")


@pytest.fixture
def scenario():
    """A scenario id no other test uses: registries live for the whole process."""
    return f"test-{uuid.uuid4().hex[:12]}"


def run_python(code: str) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter: process-wide state (the logger) starts clean there."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=120,
    )


@pytest.fixture
def python_child():
    return run_python
