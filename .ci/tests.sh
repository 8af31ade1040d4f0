#!/usr/bin/env bash
# Builds the module and the C++ tests with warnings as errors and runs every test; CTest also
# runs the C++ test binary whole, shuffled.
set -euo pipefail
cd "$(dirname "$0")/.."
SUPPLY_WERROR=ON exec bash scripts/test.sh
