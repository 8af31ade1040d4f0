#!/usr/bin/env bash
# Fuzzes the JSON reader, the request-body decoders and the date parser: builds the libFuzzer
# targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer on the core too)
# and runs each for a bounded time from its seed corpus in fuzz/corpus/. A crash, a sanitizer
# report, a broken property, a slow input or too much memory fails the run; the input that did
# it is kept in build/fuzz/artifacts/. New inputs found go to a scratch folder, not the corpus.
# Runs after scripts/setup.sh, which installs the packages the build needs.
#   .ci/fuzz.sh                 each target for FUZZ_SECONDS seconds (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
TARGETS=(json_reader body_decoder date_parse)
BUILD_DIR=build/fuzz
ARTIFACTS="$BUILD_DIR/artifacts"

bash scripts/install_debian_packages.sh clang-14 libclang-rt-14-dev

echo "== Fuzz targets (${BUILD_DIR}) =="
# Warnings are errors here too when SUPPLY_WERROR=ON (as CI sets it).
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSUPPLY_BUILD_MODULE=OFF -DSUPPLY_BUILD_FUZZ=ON -DSUPPLY_WERROR="${SUPPLY_WERROR:-OFF}" \
  >/dev/null
cmake --build "$BUILD_DIR" --target "${TARGETS[@]/%/_fuzz}"

mkdir -p "$ARTIFACTS"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${TARGETS[@]}"; do
  log="$BUILD_DIR/$target.log"
  mkdir -p "$scratch/$target"
  if "$BUILD_DIR/${target}_fuzz" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$target-" \
    "$scratch/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${FUZZ_SECONDS} s, no fault"
  else
    tail -n 40 "$log"
    echo "fuzz $target: FAULT, input kept in $ARTIFACTS (full log: $log)"
    failed+=("$target")
  fi
done
((${#failed[@]} == 0)) || { echo "fuzzing found faults in: ${failed[*]}"; exit 1; }
