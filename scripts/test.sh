#!/usr/bin/env bash
# Installs the dependencies, checks that every field the code reads has a
# writer and every function of src/ a caller (or an allow-list reason),
# builds Quarix and runs the whole test suite; before the tests it installs
# the library into a temporary prefix and builds and runs examples against it
# from outside the tree.
# QX_SANITIZE=1 builds and runs the same tests under ASan and UBSan in
# build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Fields of the context records that the code reads but never assigns.
python3 scripts/check-unassigned-fields.py
# Functions of src/ that nothing in src/ calls.
python3 scripts/check-uncalled-functions.py
if [ "${QX_SANITIZE:-0}" = "1" ]; then
  export QX_BUILD_DIR=build-asan
  bash scripts/build.sh -DQX_SANITIZE=ON
else
  bash scripts/build.sh
fi
QX_BUILD_DIR="${QX_BUILD_DIR:-build}" bash scripts/check-install.sh
ctest --test-dir "${QX_BUILD_DIR:-build}" --output-on-failure -j"${QX_JOBS:-$(nproc)}"
