#!/usr/bin/env bash
# Builds the file-reader fuzz harnesses of fuzz/ with clang and libFuzzer
# and runs each for a bounded time: scripts/fuzz.sh [seconds] [harness...].
# The readers are compiled with the fuzzer's coverage and the sanitizers;
# the rest of the library comes from the static library of $QX_BUILD_DIR
# (build/ by default), which is built first when missing. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
HARNESSES=("$@")
[ ${#HARNESSES[@]} -eq 0 ] && HARNESSES=(mps options tuner)
BUILD_DIR=${QX_BUILD_DIR:-build}
OUT=${QX_FUZZ_DIR:-build-fuzz}
CXX=${QX_FUZZ_CXX:-clang++}
DATA=../shared/testdata

if [ ! -f "$BUILD_DIR/libquarix_core.a" ]; then
  QX_BUILD_DIR="$BUILD_DIR" QX_BUILD_TARGETS=quarix_core bash scripts/build.sh
fi
mkdir -p "$OUT/findings"

FLAGS=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -DQX_BUILDING_LIBRARY -Iinclude -Isrc -isystem /usr/include/mumps_seq
       $(pkg-config --cflags openblas lapack clp cgl osi-clp coinutils libcjson))
LIBS=("$BUILD_DIR/libquarix_core.a"
      $(pkg-config --libs openblas lapack clp cgl osi-clp coinutils libcjson)
      -ldmumps_seq -lmumps_common_seq -lmetis -lgomp -lpthread -ldl -lm)
# The readers themselves are built with coverage; their objects come before
# the static library, so its copies of them are never linked.
declare -A SOURCES=(
  [mps]="src/api/qxMpsRead.cpp src/api/qxMpsReadBounds.cpp src/api/qxMpsReadLines.cpp src/api/qxMpsReadQuad.cpp"
  [options]="src/params/qxlParamFileRead.cpp src/params/qxlOptionText.cpp"
  [tuner]="src/params/qxlParamFileRead.cpp src/params/qxlOptionText.cpp src/params/qxlTunerFile.cpp"
)
declare -A DATA_DIRS=([mps]="$DATA/netlib $DATA/qp $DATA/miplib" [options]="" [tuner]="")

for h in "${HARNESSES[@]}"; do
  echo "== fuzz_$h: build"
  # shellcheck disable=SC2086
  "$CXX" "${FLAGS[@]}" "fuzz/fuzz_$h.cpp" ${SOURCES[$h]} "${LIBS[@]}" -o "$OUT/fuzz_$h"
  corpus="$OUT/corpus-$h"
  mkdir -p "$corpus"
  dirs=("$corpus" "fuzz/seeds/$h")
  for d in ${DATA_DIRS[$h]}; do [ -d "$d" ] && dirs+=("$d"); done
  echo "== fuzz_$h: ${SECONDS_EACH}s over ${dirs[*]}"
  # Each input is a file of its own: the per-process file name keeps
  # parallel runs apart. A finding stops the run and is kept.
  ASAN_OPTIONS=detect_leaks=1 OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 \
    "$OUT/fuzz_$h" -max_total_time="$SECONDS_EACH" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$OUT/findings/$h-" -print_final_stats=1 "${dirs[@]}" >"$OUT/fuzz_$h.log" 2>&1 ||
    echo "== fuzz_$h: stopped on a finding (see $OUT/findings and $OUT/fuzz_$h.log)"
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' "$OUT/fuzz_$h.log" || true
done
