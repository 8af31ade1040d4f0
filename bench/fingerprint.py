"""What the fingerprint scripts share: run a child interpreter that prints a dump of the model,
and print the dump's SHA-256 and line count (or write the dump to a file for diffing)."""

import argparse
import hashlib
import subprocess
import sys
import textwrap

# What every child starts with: `day(offset)`, a date counted from a Monday, and
# `captured(action)`, what the action writes to file descriptor 1 (tables, logs, traces).
CHILD_PRELUDE = textwrap.dedent(
    r'''
    import datetime, os, sys, tempfile
    import supply

    def day(offset):
        return (datetime.date(2025, 1, 6) + datetime.timedelta(days=offset)).isoformat()

    def captured(action):
        sys.stdout.flush()
        saved = os.dup(1)
        with tempfile.TemporaryFile() as file:
            os.dup2(file.fileno(), 1)
            try:
                action()
            finally:
                os.dup2(saved, 1)
                os.close(saved)
            file.seek(0)
            return file.read().decode()
    '''
)


def print_fingerprint(child_code, description, argv):
    """Runs CHILD_PRELUDE followed by `child_code` and prints the fingerprint of its output."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--dump", help="write the dump to this file")
    options = parser.parse_args(argv)
    result = subprocess.run([sys.executable, "-c", CHILD_PRELUDE + child_code], capture_output=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"child failed ({result.returncode}):\n{result.stderr.decode()}")
    if options.dump:
        with open(options.dump, "wb") as file:
            file.write(result.stdout)
    lines = result.stdout.count(b"\n")
    print(f"{hashlib.sha256(result.stdout).hexdigest()}  ({lines} lines)")
