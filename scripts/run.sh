#!/usr/bin/env bash
# Sets up the machine, builds the module, and runs the examples: the small hand-built network,
# then the scaled laptop network.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
"${PYTHON:-python3}" examples/network.py
echo
exec "${PYTHON:-python3}" examples/laptop_network.py
