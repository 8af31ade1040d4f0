"""What the fingerprint scripts share: run a child interpreter that prints a dump of the model,
and print the dump's SHA-256 and line count (or write the dump to a file for diffing)."""

import argparse
import hashlib
import subprocess
import sys


def print_fingerprint(child_code, description, argv):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--dump", help="write the dump to this file")
    options = parser.parse_args(argv)
    result = subprocess.run([sys.executable, "-c", child_code], capture_output=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"child failed ({result.returncode}):\n{result.stderr.decode()}")
    if options.dump:
        with open(options.dump, "wb") as file:
            file.write(result.stdout)
    lines = result.stdout.count(b"\n")
    print(f"{hashlib.sha256(result.stdout).hexdigest()}  ({lines} lines)")
