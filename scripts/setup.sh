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

bash scripts/install_debian_packages.sh "${DEBIAN_PACKAGES[@]}"

# pip's warning about running as root is noise here: the setup runs as root on CI machines.
export PIP_ROOT_USER_ACTION=ignore

# The build requirements come from pyproject.toml; versions are checked, not only presence.
unmet=$("$PYTHON" scripts/check_tools.py)
if [[ -n "$unmet" ]]; then
  mapfile -t requirements <<<"$unmet"
  echo "setup: installing ${requirements[*]}"
  "$PYTHON" -m pip install -q "${requirements[@]}"
  unmet=$("$PYTHON" scripts/check_tools.py)
  if [[ -n "$unmet" ]]; then
    echo "setup: still not met after installing: ${unmet//$'\n'/, }" >&2
    exit 1
  fi
fi

# Warnings are errors when SUPPLY_WERROR=ON (CI sets it); unset, the tree keeps its setting.
WERROR_DEFINE=()
[[ -n "${SUPPLY_WERROR:-}" ]] && WERROR_DEFINE=(-C cmake.define.SUPPLY_WERROR="$SUPPLY_WERROR")

# A persistent build tree (see pyproject.toml) keeps rebuilds incremental; the same tree holds
# the C++ unit tests, so the core is compiled once for every target. A failed build fails the
# setup.
"$PYTHON" -m pip install -q --no-build-isolation \
  -C cmake.define.SUPPLY_BUILD_TESTS="$BUILD_TESTS" "${WERROR_DEFINE[@]}" \
  -C build.verbose=false .
"$PYTHON" -c "import supply" >/dev/null
