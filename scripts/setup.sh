#!/usr/bin/env bash
# Installs what a fresh machine lacks, then builds and installs the `supply` package.
# Idempotent: with everything present it only rebuilds what changed.
#   scripts/setup.sh           build the module
#   scripts/setup.sh --tests   also build the C++ unit tests in the same build tree
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON="${PYTHON:-python3}"
BUILD_TESTS=OFF
[[ "${1:-}" == "--tests" ]] && BUILD_TESTS=ON

DEBIAN_PACKAGES=(build-essential cmake ninja-build pkg-config libtbb-dev libspdlog-dev
  libfmt-dev libboost1.81-dev zlib1g-dev libbrotli-dev libzstd-dev libgtest-dev)

missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

PYTHON_TOOLS=("scikit-build-core>=0.10" "nanobind>=2.0" "pytest>=7")
if ! "$PYTHON" - <<'PY' 2>/dev/null
import importlib.metadata as m
for name in ("scikit-build-core", "nanobind", "pytest"):
    m.version(name)
PY
then
  echo "setup: installing Python build and test tools"
  "$PYTHON" -m pip install -q "${PYTHON_TOOLS[@]}"
fi

# A persistent build tree (see pyproject.toml) keeps rebuilds incremental; the same tree holds
# the C++ unit tests, so the core is compiled once for every target.
"$PYTHON" -m pip install -q --no-build-isolation \
  -C cmake.define.SUPPLY_BUILD_TESTS="$BUILD_TESTS" \
  -C build.verbose=false . 2>&1 | grep -v -E "Running pip as the 'root' user|^$" || true
"$PYTHON" -c "import supply" >/dev/null
