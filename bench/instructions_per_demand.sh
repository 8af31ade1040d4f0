#!/usr/bin/env bash
# Instructions per demand of create_scaled_laptop_supply_chain (build, level and plan), counted
# by callgrind, which is steady on a shared machine where times are not.
#
#   bench/instructions_per_demand.sh [SIZE]    (default SMALL: 1,000 chains, 10,000 demands)
#
# Two runs under callgrind: the imports alone, then the imports and the call. Their
# difference, divided by the demands the call made, is the figure; it covers building the
# chains and demands, levelling and planning. Both runs import the same modules: importing json
# (and the regular expressions it compiles) costs about 30M instructions, which are not the
# call's. Both leave through os._exit, so the freeing of the network at interpreter exit is not
# counted as part of the call.
set -euo pipefail
# The interpreter itself, not a launcher script that would exec it under valgrind's nose.
PYTHON=$("${PYTHON:-python3}" -c "import sys; print(sys.executable)")
SIZE="${1:-SMALL}"
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # the total instructions of one Python snippet
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$PYTHON" -c "$1" \
    >"$work/stdout" 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  grep -E '^(summary|totals):' "$work/out" | head -n 1 | awk '{print $2}'
}

leave='import os, sys; sys.stdout.flush(); os._exit(0)'
import_only=$(count "import supply, json; $leave")
with_call=$(count "import supply, json
print(json.dumps(supply.create_scaled_laptop_supply_chain('$SIZE')))
$leave")
demands=$("$PYTHON" -c "import json,sys; print(json.load(open('$work/stdout'))['demands_created'])")

echo "size ${SIZE}: ${demands} demands"
echo "imports:              ${import_only} instructions"
echo "imports and the call: ${with_call} instructions"
echo "per demand:           $(( (with_call - import_only) / demands )) instructions"
