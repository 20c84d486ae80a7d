#!/usr/bin/env bash
# Builds the Debian package of the three programs: installs what building needs, makes a release
# build of the programs and their data only (no tests), and lets CPack pack what
# `cmake --install` lays out, its dependencies computed from the libraries the programs link
# plus those loaded at run time (packaging/CMakeLists.txt: Qt's display plugins and catalogs,
# libcurl).
# Prints the path of the package (arcavel_<version>_<arch>.deb) as its last line. Reads:
#   ARCAVEL_PACKAGE_BUILD_DIR  build folder (default build/package); the package lands in it
#   ARCAVEL_JOBS               build jobs (default: all cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${ARCAVEL_PACKAGE_BUILD_DIR:-$root/build/package}
export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# Sources grouped as the test build groups them: what CI compiled is what this builds.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCAVEL_BUILD_TESTS=OFF -DARCAVEL_UNITY=ON \
  -DARCAVEL_BUILD_BENCH=OFF -DARCAVEL_SANITIZE=OFF >/dev/null
# Build output goes to stderr: the last line on stdout is the package's path.
cmake --build "$build" -j "${ARCAVEL_JOBS:-$(nproc)}" >&2
# A package of an earlier version must not be taken for this one.
rm -f "$build"/arcavel_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { tail -n 40 "$build/cpack.log" >&2; exit 1; }
debs=("$build"/arcavel_*.deb)
[ -f "${debs[0]}" ] || { echo "package: CPack made no package (see $build/cpack.log)" >&2; exit 1; }
echo "${debs[0]}"
