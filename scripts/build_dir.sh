#!/usr/bin/env bash
# Prints the build tree that scikit-build-core uses for $PYTHON (pyproject.toml:
# build-dir = "build/{wheel_tag}"), asking scikit-build-core itself for the wheel tag.
set -euo pipefail
cd "$(dirname "$0")/.."
tag=$("${PYTHON:-python3}" -m scikit_build_core.builder.wheel_tag)
[[ -n "$tag" ]] || { echo "build_dir: no wheel tag from scikit-build-core" >&2; exit 1; }
echo "build/$tag"
