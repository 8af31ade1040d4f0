#!/usr/bin/env bash
# Sets up the machine, builds everything, and runs every test: the C++ unit tests through
# CTest, then the Python tests with pytest. A failure in either fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-python3}"

bash scripts/setup.sh --tests

build_dir=$(ls -d build/*/ | head -n 1)
echo "== C++ unit tests (${build_dir}) =="
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

echo "== Python tests =="
"$PYTHON" -m pytest -q tests/python
