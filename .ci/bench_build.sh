#!/usr/bin/env bash
# Builds the benchmark programs as the README's bench command does, warnings as errors. It
# also leaves a second tree under build/, which the test script must not take for its own.
set -euo pipefail
cd "$(dirname "$0")/.."
# The setup installs what a fresh machine lacks (and builds the module into its own tree).
bash scripts/setup.sh
echo "== benchmark build (build/bench) =="
cmake -S . -B build/bench -G Ninja -DSUPPLY_BUILD_BENCH=ON -DSUPPLY_BUILD_MODULE=OFF \
  -DSUPPLY_WERROR=ON >/dev/null
cmake --build build/bench
