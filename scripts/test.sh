#!/usr/bin/env bash
# Sets up the machine, builds everything, and runs every test: the C++ unit tests through
# CTest, then the Python tests with pytest. A failure in either fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-python3}"
export PYTHON

bash scripts/setup.sh --tests

# The tree the setup just built into; other folders under build/ (the benchmarks') are not it.
build_dir=$(bash scripts/build_dir.sh)
echo "== C++ unit tests (${build_dir}) =="
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error \
  -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"

echo "== Python tests =="
"$PYTHON" -m pytest -q tests/python
