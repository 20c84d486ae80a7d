#!/usr/bin/env bash
# Compiles the programs as they ship, and nothing else: the system's compiler, the Release
# build of the package, warnings as errors, each source file alone (no grouping, no precompiled
# header), no test programs. The sanitizer build that the tests run is clang's, grouped and over
# precompiled headers: a warning only the release compiler gives at its optimisation, or a file
# that compiles only because another file of its group (or the precompiled header) included
# what it uses, fails here.
# Reads ARCAVEL_JOBS (default: all cores) and ARCAVEL_SHIP_DIR (default build/ship).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARCAVEL_SHIP_DIR:-$root/build/ship}
jobs=${ARCAVEL_JOBS:-$(nproc)}
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DARCAVEL_BUILD_TESTS=OFF -DARCAVEL_BUILD_BENCH=OFF -DARCAVEL_UNITY=OFF -DARCAVEL_WERROR=ON \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=OFF >/dev/null
cmake --build "$build" -j "$jobs" "$@"
