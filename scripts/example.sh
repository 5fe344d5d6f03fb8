#!/usr/bin/env bash
# Installs the dependencies, builds the library and the example programs
# (not the test programs) and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
QX_BUILD_TARGETS="quarix1320 quarix_examples" bash scripts/build.sh
./build/examples/example_solve
