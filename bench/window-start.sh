#!/usr/bin/env bash
# Process start to shown program window, with 200 entries in the backup list, on a virtual
# display. Prints each round's milliseconds and the median.
#
# Usage: bench/window-start.sh [ROUNDS]
# Environment:
#   ARCAVEL_BUILD_DIR   build folder (default build/rel, else build/dev)
#   ARCAVEL_START_ARGS  the start's arguments (default none: a plain start)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
build=${ARCAVEL_BUILD_DIR:-$root/build/rel}
[[ -x $build/bin/arcavel ]] || build=$root/build/dev
bin=$build/bin/arcavel
args=${ARCAVEL_START_ARGS:-}
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done
[[ -x $bin ]] || { echo "$0: $bin is missing" >&2; exit 2; }

if [[ -z ${ARCAVEL_IN_XVFB:-} ]]; then
  ARCAVEL_IN_XVFB=1 exec xvfb-run -a "$0" "$@"
fi

times=()
for ((r = 0; r < rounds; r++)); do
  work=$(mktemp -d)
  mkdir -p "$work/config/Arcavel6" "$work/tasks" "$work/run" && chmod 700 "$work/run"
  {
    printf '[MyBackup]\r\nCount=200\r\n'
    for ((i = 0; i < 200; i++)); do
      printf '[Global]\r\nDestination=%s/dest\r\nDestMode=1\r\n' "$work" >"$work/tasks/t$i.buj"
      printf 'Task%d=%s/tasks/t%d.buj\r\n' "$i" "$work" "$i"
    done
  } >"$work/config/Arcavel6/Arcavel.ini"
  start=$(date +%s%N)
  # shellcheck disable=SC2086
  HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state \
    "$bin" $args >/dev/null 2>&1 &
  pid=$!
  # Polled in 10 ms steps (xdotool's own --sync looks only every half second).
  until xdotool search --onlyvisible --name '^Arcavel( - .*)?$' >/dev/null 2>&1; do sleep 0.01; done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
  ms=$(((end - start) / 1000000))
  times+=("$ms")
  echo "round $((r + 1)): $ms ms"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "median: ${sorted[$((rounds / 2))]} ms (goal: under 700 ms)"
