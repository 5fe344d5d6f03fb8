#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds and runs
# example programs from a copy outside the tree, as a user would: once with
# pkg-config and once with find_package(Quarix). Each example exits with 0
# only when its solve reaches the known optimum.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QX_BUILD_DIR:-build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null
LIBDIR=$(dirname "$(find "$PREFIX" -name quarix.pc -path '*/pkgconfig/*')")/..
test -f "$PREFIX/include/quarix.h"
test -L "$LIBDIR/libquarix1320.so"
test -f "$LIBDIR/cmake/Quarix/QuarixConfig.cmake"
if find "$PREFIX" -name 'libquarix_core*' -o -name 'test_*' | grep -q .; then
  echo "check-install: the static core or a test program was installed" >&2
  exit 1
fi
cp -r examples "$WORK/src"

echo "== pkg-config: hs071"
PKG_CONFIG_PATH="$LIBDIR/pkgconfig" cc -std=c99 -o "$WORK/hs071" "$WORK/src/hs071.c" \
  $(PKG_CONFIG_PATH="$LIBDIR/pkgconfig" pkg-config --cflags --libs quarix) -lm -Wl,-rpath,"$LIBDIR"
"$WORK/hs071" >"$WORK/hs071.log" || { cat "$WORK/hs071.log"; exit 1; }
tail -n 2 "$WORK/hs071.log"

echo "== find_package: lsq_fit and cone_distance"
cmake -S "$WORK/src" -B "$WORK/build" -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$WORK/build" --target lsq_fit cone_distance -j2 >/dev/null
for ex in lsq_fit cone_distance; do
  "$WORK/build/$ex" >"$WORK/$ex.log" || { cat "$WORK/$ex.log"; exit 1; }
  tail -n 1 "$WORK/$ex.log"
done
echo "check-install: installed package builds and runs the examples"
