#!/usr/bin/env bash
# Lists the processes that carry the test run's mark (ARCAVEL_TEST_RUN=<mark> in their
# environment) and are not the test command itself or its callers, ends them and fails when
# there were any. A process that is just ending gets up to ten seconds to go.
# Usage: leftover-processes.sh <mark> <pid of the test command>
set -uo pipefail
# Without the mark itself, so that neither this script nor what it runs is counted.
[ -n "${ARCAVEL_TEST_RUN:-}" ] && exec env -u ARCAVEL_TEST_RUN bash "$0" "$@"
mark=$1 self=$2
ancestors=" "
p=$$
while [ -n "$p" ] && [ "$p" != 0 ]; do
  ancestors+="$p "
  p=$(awk '/^PPid:/ {print $2}' "/proc/$p/status" 2>/dev/null)
done
ancestors+="$self "
leftovers() {
  local file pid
  # One pass over every environment (NUL-separated entries).
  for file in $(grep -lzxF "ARCAVEL_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ $ancestors == *" $pid "* ]] || echo "$pid"
  done
}
until=$((SECONDS + 10))
while true; do
  left=$(leftovers)
  [ -z "$left" ] && exit 0
  [ "$SECONDS" -ge "$until" ] && break
  sleep 0.2
done
echo "Processes the tests started are still running:" >&2
for pid in $left; do
  echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
done
kill -9 $left 2>/dev/null
exit 1
