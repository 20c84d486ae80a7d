#!/usr/bin/env bash
# Compiler launcher of the headers-alone check in a build by another compiler: runs its command
# with clang instead. Clang loads a precompiled header lazily and can instantiate its templates
# once, when the header is made; the other compiler re-reads all of it and redoes that work for
# every one of the four hundred headers.
# Usage (as CXX_COMPILER_LAUNCHER): clang-syntax-only.sh <clang++> <compiler> <arguments...>
set -euo pipefail
clang=$1
shift 2
args=()
out=""
header_mode=0
prev=""
for a in "$@"; do
  case "$a" in
    # The configured compiler's own warnings, which clang does not know.
    -Wno-subobject-linkage) ;;
    *) args+=("$a") ;;
  esac
  [ "$prev" = "-o" ] && out=$a
  [ "$prev" = "-x" ] && [ "$a" = "c++-header" ] && header_mode=1
  prev=$a
done
if [ "$header_mode" = 1 ]; then
  # The precompiled header itself: an older one (perhaps the configured compiler's) must not be
  # read while it is made, and the templates it uses are instantiated here once for all.
  rm -f "$out"
  args+=(-fpch-instantiate-templates)
fi
exec "$clang" "${args[@]}"
