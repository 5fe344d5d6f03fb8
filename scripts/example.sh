#!/usr/bin/env bash
# Installs the dependencies, builds Quarix and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
./build/example_solve
