#!/usr/bin/env bash
# Configures and builds Quarix into build/ (or $QX_BUILD_DIR), with
# $QX_JOBS parallel jobs (all cores by default); $QX_BUILD_TARGETS limits
# the build to the targets it lists.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QX_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${QX_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
TARGETS=()
for t in ${QX_BUILD_TARGETS:-}; do TARGETS+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j"${QX_JOBS:-$(nproc)}" "${TARGETS[@]}"
