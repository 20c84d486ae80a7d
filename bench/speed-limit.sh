#!/usr/bin/env bash
# The task's speed limit (task key Speed, kByte/s): how close a limited backup comes to its
# limit, and that a run without a limit pays nothing for it.
#
#   bench/speed-limit.sh
#
# Uses build/release/bin/arcavel (ARCAVEL_BIN names another). A tree of ARCAVEL_BENCH_FILES
# (20) files of ARCAVEL_BENCH_MB (1) MB each is backed up into an empty folder:
# - with the limits 2000, 5000 and 20000 kByte/s: the rate reached (bytes / wall time) beside
#   the limit, and their ratio (1.00 is exact; below 1: slower than allowed, by the run's own
#   work; above 1 would break the limit); separate files and one zip archive (DestMode 4, its
#   entries read ahead on other threads: each byte must be paid for once, not twice);
# - without a limit (Speed=0) and with one far above what the disk does (500000 kByte/s), median
#   of ARCAVEL_BENCH_ROUNDS (5) rounds each, alternately, beside `cp -a` + sync: the limit
#   that never binds must cost as little as none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench-lib.sh"
bin=${ARCAVEL_BIN:-$root/build/release/bin/arcavel}
files=${ARCAVEL_BENCH_FILES:-20}
mb=${ARCAVEL_BENCH_MB:-1}
rounds=${ARCAVEL_BENCH_ROUNDS:-5}
[ -x "$bin" ] || { echo "$0: $bin is missing (build the release binary first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/arcavel-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache \
  XDG_RUNTIME_DIR=$work/run
mkdir -p "$work/src" "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
for i in $(seq 1 "$files"); do head -c $((mb * 1000000)) /dev/urandom >"$work/src/f$i.bin"; done
bytes=$((files * mb * 1000000))

task() {  # task NAME SPEED [DESTMODE]: a task file backing the tree up into $work/dest-NAME
  local f=$work/$1.buj
  printf '[Global]\r\nDestination=%s\r\nDestMode=%s\r\nLogFile=1\r\nSpeed=%s\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' \
    "$work/dest-$1" "${3:-1}" "$2" "$work/src" >"$f"
  echo "$f"
}
backup() {  # backup NAME SPEED [DESTMODE]: one run into an empty destination
  rm -rf "$work/dest-$1"
  "$bin" "$(task "$1" "$2" "${3:-1}")" -force -prompt:quiet
}
copy() {
  rm -rf "$work/dest-cp"
  cp -a "$work/src" "$work/dest-cp" && sync
}

echo "tree: $files files, $bytes bytes"
echo "method   limit kB/s   seconds   reached kB/s   reached/limit"
for mode in 1 4; do
  for limit in 2000 5000 20000; do
    s=$(elapsed backup limited "$limit" "$mode")
    reached=$(echo "scale=0; $bytes / 1000 / $s" | bc)
    printf '%6s   %10s   %7.2f   %12s   %13s\n' "$([ "$mode" = 4 ] && echo zip || echo files)" "$limit" "$s" "$reached" \
      "$(ratio "$reached" "$limit")"
  done
done

none=() high=() cps=()
for r in $(seq 1 "$rounds"); do
  none+=("$(elapsed backup none 0)")
  high+=("$(elapsed backup high 500000)")
  cps+=("$(elapsed copy)")
done
n=$(median "${none[@]}") h=$(median "${high[@]}") c=$(median "${cps[@]}")
echo "no limit:            $n s (median of $rounds)"
echo "limit 500000 kB/s:   $h s   ratio to no limit: $(ratio "$h" "$n")"
echo "cp -a + sync:        $c s   no limit / cp: $(ratio "$n" "$c")"
