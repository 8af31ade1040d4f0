#!/usr/bin/env bash
# Checks that the setup and test scripts fail when they should. Runs after the tests: the module
# is installed and the build trees exist.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-python3}"
echo "== script checks =="
failures=0
fail() {
  echo "script check failed: $*" >&2
  failures=$((failures + 1))
}

# The C++ tests ran in the tree scikit-build-core builds into, not in another tree of build/.
build_dir=$(PYTHON="$PYTHON" bash scripts/build_dir.sh)
[[ -x "$build_dir/supply_core_tests" ]] || fail "no test binary in $build_dir"
grep -q "supply_core_tests_whole_shuffled" "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null ||
  fail "the C++ tests did not run in $build_dir"
for tree in build/*/; do
  [[ "${tree%/}" == "$build_dir" ]] && continue
  [[ -d "$tree/Testing" ]] && fail "ctest ran in ${tree%/}"
done

# The installed build and test tools meet the pinned versions.
unmet=$("$PYTHON" scripts/check_tools.py)
[[ -z "$unmet" ]] || fail "tools out of their pinned versions: $unmet"

# A failed build fails the setup, even with a module from an earlier build installed: a Python
# whose install of the project fails, everything else being the real one.
fake_dir=$(mktemp -d)
trap 'rm -rf "$fake_dir"' EXIT
real_python=$(command -v "$PYTHON")
cat >"$fake_dir/python" <<FAKE
#!/usr/bin/env bash
if [[ "\$1 \$2 \$3" == "-m pip install" && "\${!#}" == "." ]]; then
  echo "simulated build failure" >&2
  exit 1
fi
exec "$real_python" "\$@"
FAKE
chmod +x "$fake_dir/python"
"$real_python" -c "import supply" || fail "the module is not installed"
if PYTHON="$fake_dir/python" bash scripts/setup.sh >"$fake_dir/out" 2>&1; then
  fail "setup succeeded although the build failed"
fi
grep -q "simulated build failure" "$fake_dir/out" || fail "setup did not report the build failure"

((failures == 0)) || exit 1
echo "script checks passed"
