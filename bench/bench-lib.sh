# Timing helpers the benchmark scripts share (sourced, not run).

# Seconds that a command took, after a sync of what came before.
elapsed() {
  sync
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "$0: failed: $*" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# ratio A B [DIGITS]: A / B with two decimals, or DIGITS.
ratio() { echo "scale=${3:-2}; $1 / $2" | bc; }

# The release program of this checkout in $build, built when missing (no tests).
bench_release_program() {
  if [ ! -x "$build/bin/arcavel" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCAVEL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target arcavel >/dev/null
  fi
}

# The large benchmark tree at $tree, made with $gen when missing; $tree becomes absolute.
bench_large_tree() {
  if [ ! -d "$tree" ]; then
    [ -f "$gen" ] || { echo "$0: no tree at $tree and no generator at $gen" >&2; exit 2; }
    mkdir -p "$(dirname "$tree")"
    bash "$gen" "$tree.part.$$" large
    mv -T "$tree.part.$$" "$tree"
  fi
  tree=$(cd "$tree" && pwd)
}

# $work (ARCAVEL_BENCH_WORK, else a new folder named NAME beside the tree, removed at the end)
# with settings of its own in $settings.
bench_work_folder() {
  work=${ARCAVEL_BENCH_WORK:-}
  if [ -z "$work" ]; then
    work=$(mktemp -d "$(dirname "$tree")/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work/settings" "$work/state"
  settings=(XDG_CONFIG_HOME="$work/settings" XDG_STATE_HOME="$work/state")
}
