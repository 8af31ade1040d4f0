#!/usr/bin/env bash
# Sets up the machine, builds the module, and runs the examples: the small hand-built network,
# the scaled laptop network, then the landed cost of a small priced network.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
"${PYTHON:-python3}" examples/network.py
echo
"${PYTHON:-python3}" examples/laptop_network.py
echo
exec "${PYTHON:-python3}" examples/landed_cost.py
