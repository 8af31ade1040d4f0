#!/usr/bin/env bash
# Builds the C++ unit tests and the Python module with sanitizers in a build tree of their own
# and runs the tests there. Any sanitizer report fails the run.
#   .ci/sanitizers.sh            AddressSanitizer + UndefinedBehaviorSanitizer: the C++ tests
#                                with leak checking, then the Python tests without it (the
#                                interpreter never frees some of its own memory)
#   .ci/sanitizers.sh thread     ThreadSanitizer: the C++ tests, then the Python tests of the
#                                HTTP service, which send requests in parallel
# Expects what scripts/setup.sh installs. Honours PYTHON and CMAKE_BUILD_PARALLEL_LEVEL;
# SANITIZER_TEST_JOBS sets CTest's parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-python3}"
MODE="${1:-address}"

case "$MODE" in
  address)
    sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
    runtime=libasan.so
    # The type stub is not written in this build (see below), so its test stays out.
    python_tests=(tests/python --ignore=tests/python/test_type_stub.py)
    python_skips=()
    skipped_cpp_tests=()
    ;;
  thread)
    sanitize="-fsanitize=thread"
    runtime=libtsan.so
    # The interpreter is not instrumented, so only the service, whose threads are ours, is
    # worth watching from Python.
    python_tests=(tests/python/test_web_service.py tests/python/test_web_routes.py
      tests/python/test_web_network_routes.py)
    # Slowed down by the instrumentation, a MEDIUM sample network takes longer than the 30 s
    # that a graceful stop waits for a running route.
    python_skips=(--deselect
      tests/python/test_web_service.py::test_stop_waits_for_a_running_route_before_returning)
    # Chains thousands of levels deep are beyond what ThreadSanitizer follows: planning one
    # takes its memory past 20 GB, and the deepest recursion overflows its shadow stack. These
    # tests are about depth, not threads; the address pass runs them.
    skipped_cpp_tests=("DeepNetworkPlanning.*" "Kinds/EveryLevelKind.*"
      "LargeStack.HoldsARecursionFarDeeperThanAUsualThreadStack")
    ;;
  *)
    echo "usage: $0 [address|thread]" >&2
    exit 2
    ;;
esac
# Outside build/, whose trees belong to the setup and the benchmarks (the script checks make
# sure that the plain tests ran in the setup's tree alone).
build_dir="build-sanitize/$MODE"

echo "== sanitizer build ($MODE, $build_dir) =="
# -O1 keeps the tests fast enough; frame pointers and line tables give readable reports.
# Warnings are the plain build's business: instrumented code draws false ones from system
# headers, so SUPPLY_WERROR stays off here. The type stub is the plain build's too: the
# instrumented module imports only with the sanitizer runtime preloaded.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1 -fno-omit-frame-pointer $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
  -DSUPPLY_BUILD_TESTS=ON -DSUPPLY_BUILD_MODULE=ON -DSUPPLY_BUILD_STUBS=OFF -DSUPPLY_WERROR=OFF \
  -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build "$build_dir"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/.ci/tsan.supp"

echo "== C++ unit tests under sanitizers ($MODE) =="
ctest_skip=()
if ((${#skipped_cpp_tests[@]})); then
  # CTest runs each test by name, and the whole binary once, which reads GTEST_FILTER.
  pattern=$(printf '%s|' "${skipped_cpp_tests[@]}")
  ctest_skip=(-E "^(${pattern%|})\$")
  filter=$(printf '%s:' "${skipped_cpp_tests[@]}")
  export GTEST_FILTER="-${filter%:}"
  echo "skipped here: ${skipped_cpp_tests[*]}"
fi
ASAN_OPTIONS="detect_leaks=1" ctest --test-dir "$build_dir" --output-on-failure \
  --no-tests=error -j "${SANITIZER_TEST_JOBS:-$(nproc)}" "${ctest_skip[@]}"

echo "== Python tests under sanitizers ($MODE) =="
# The HTTP tests run the service in child interpreters, whose output the tests keep to
# themselves: every process writes its reports to files here instead, checked afterwards.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
log="log_path=$reports/report"
# The interpreter is not built with the sanitizer: its runtime, and the C++ runtime that the
# module would otherwise load after it, come first. The module of this tree comes before any
# installed one.
status=0
LD_PRELOAD="$(g++ -print-file-name="$runtime"):$(g++ -print-file-name=libstdc++.so)" \
  PYTHONPATH="$PWD/$build_dir" ASAN_OPTIONS="detect_leaks=0:$log" \
  UBSAN_OPTIONS="$UBSAN_OPTIONS:$log" TSAN_OPTIONS="$TSAN_OPTIONS:$log" \
  "$PYTHON" -m pytest -q -p no:cacheprovider "${python_skips[@]}" "${python_tests[@]}" ||
  status=$?
if compgen -G "$reports/report*" >/dev/null; then
  cat "$reports"/report* >&2
  echo "sanitizer reports from the Python tests ($MODE): see above" >&2
  exit 1
fi
exit "$status"
