#!/usr/bin/env bash
# Sets up the machine, builds the module, and runs the example network.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec "${PYTHON:-python3}" examples/network.py
