#!/usr/bin/env bash
# A task with many enabled source folders, run as a user runs it, beside rsync on the same
# folders; and task files whose list counts claim 2^31-1 entries.
#
# Usage: bench/many-sources.sh [FOLDERS]
#   FOLDERS  enabled [Dir] sections of the task (default 20000; one folder with one small file
#            each)
# Environment:
#   ARCAVEL_BUILD_DIR     release build folder (default build/rel; arcavel is built when missing)
#   ARCAVEL_BENCH_ROUNDS  rounds per comparison (default 3; the median is reported)
#   ARCAVEL_BENCH_WORK    scratch folder (default a new folder in $TMPDIR, removed at the end;
#                         on the local disk, not a RAM file system, for figures users see)
#
# The program runs `arcavel TASK -force -prompt:quiet` (folder copy with path structure, the
# default log, security copies on, private settings and state) into an empty destination,
# alternately with `rsync -a -r --files-from=LIST / DST/`, which copies the same folders with
# their paths in one process; then both again with nothing changed. Each timed command starts
# after a `sync`; the program syncs its copies itself, rsync does not. Wall time and peak
# resident memory come from /usr/bin/time. Goal: 20,000 folders in under 10 s.
#
# Hostile counts: one task whose [Dir] section says SubCount=2147483647 and whose [DirFilter]
# says Count=2147483647 (each with a few real entries), beside the same task without the
# counts: the time and peak memory of both runs; the counts must cost nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folders=${1:-20000}
build=${ARCAVEL_BUILD_DIR:-$root/build/rel}
rounds=${ARCAVEL_BENCH_ROUNDS:-3}

for tool in rsync bc; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time is needed" >&2; exit 2; }

if [ ! -x "$build/bin/arcavel" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCAVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target arcavel >/dev/null
fi
arcavel=$build/bin/arcavel

work=${ARCAVEL_BENCH_WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/arcavel-many-sources.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
mkdir -p "$work/settings" "$work/state"

# The folders, one small file each, and the task that backs each of them up in its own section.
rm -rf "$work/src"
python3 - "$work/src" "$folders" <<'PY'
import os, sys
base, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(base, "%02d" % (i // 1000), "%05d" % i)
    os.makedirs(d)
    with open(os.path.join(d, "f.txt"), "w") as f:
        f.write("folder %d\n" % i)
PY
python3 - "$work" "$folders" <<'PY'
import sys
work, n = sys.argv[1], int(sys.argv[2])
dirs = ["%s/src/%02d/%05d" % (work, i // 1000, i) for i in range(n)]
with open(work + "/many.buj", "w", newline="") as t:
    t.write("[Global]\r\nDestination=%s/dst/arcavel\r\nDestMode=1\r\nLogFile=2\r\nBakFiles=1\r\n" % work)
    t.write("DirCount=%d\r\n" % n)
    for i, d in enumerate(dirs):
        t.write("[Dir%03d]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n" % (i, d))
with open(work + "/many.list", "w") as f:
    for d in dirs:
        f.write(d.lstrip("/") + "\n")
PY
echo "$folders folders in $work/src (file system $(stat -f -c %T "$work")); $rounds rounds, median"

settings=(XDG_CONFIG_HOME="$work/settings" XDG_STATE_HOME="$work/state")
# timed CMD...: wall seconds and peak resident memory (KB) of CMD after a sync, into wall and
# rss; the command's exit code into rc.
timed() {
  sync
  set +e
  /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >"$work/cmd.out" 2>&1
  rc=$?
  set -e
  read -r wall rss <"$work/time.out"
}
run_arcavel() { timed env "${settings[@]}" "$arcavel" "$1" -force -prompt:quiet; }
run_rsync() { timed rsync -a -r --files-from="$work/many.list" / "$work/dst/rsync/"; }
must() {  # must WHAT: fails the benchmark when the last timed command failed
  [ "$rc" = 0 ] || { echo "$0: $1 failed (exit $rc):" >&2; tail -20 "$work/cmd.out" >&2; exit 1; }
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
count() { find "$1" -type f -name f.txt | wc -l; }

declare -a A AM R RM AR RR
for ((i = 0; i < rounds; i++)); do
  rm -rf "$work/dst"; mkdir -p "$work/dst"
  if ((i % 2 == 0)); then
    run_arcavel "$work/many.buj"; must arcavel; A+=("$wall") AM+=("$rss")
    run_rsync; must rsync; R+=("$wall") RM+=("$rss")
  else
    run_rsync; must rsync; R+=("$wall") RM+=("$rss")
    run_arcavel "$work/many.buj"; must arcavel; A+=("$wall") AM+=("$rss")
  fi
  copied=$(count "$work/dst/arcavel") synced=$(count "$work/dst/rsync")
  [ "$copied" = "$folders" ] || { echo "$0: arcavel copied $copied of $folders files" >&2; exit 1; }
  [ "$synced" = "$folders" ] || { echo "$0: rsync copied $synced of $folders files" >&2; exit 1; }
  run_arcavel "$work/many.buj"; must "arcavel re-run"; AR+=("$wall")
  run_rsync; must "rsync re-run"; RR+=("$wall")
done

# Hostile counts: the same folder with and without counts of 2^31-1; a run that grows without
# bound is stopped after two minutes.
hostile_task() {  # hostile_task FILE COUNT
  local n=$2
  {
    printf '[Global]\r\nDestination=%s/dst/hostile\r\nDestMode=1\r\nLogFile=2\r\nBakFiles=1\r\n' "$work"
    printf 'DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s/src/00\r\n' "$work"
    printf 'IncludeDirs=1\r\nSubCount=%s\r\nSubDir000=00000\r\nSubDir001=00001\r\n' "${n:-2}"
    printf '[DirFilter]\r\nCount=%s\r\nMask000=*.tmp\r\nMask001=*.bak\r\n' "${n:-2}"
  } >"$1"
}
hostile_task "$work/plain.buj" ""
hostile_task "$work/hostile.buj" 2147483647
declare -a P PM H HM
for ((i = 0; i < rounds; i++)); do
  rm -rf "$work/dst"
  timed timeout 120 env "${settings[@]}" "$arcavel" "$work/plain.buj" -force -prompt:quiet
  must "arcavel (plain counts)"; P+=("$wall") PM+=("$rss")
  rm -rf "$work/dst"
  timed timeout 120 env "${settings[@]}" "$arcavel" "$work/hostile.buj" -force -prompt:quiet
  must "arcavel (counts of 2^31-1)"; H+=("$wall") HM+=("$rss")
done
hostile_copied=$(count "$work/dst/hostile")
rm -rf "$work/dst"

a=$(median "${A[@]}") r=$(median "${R[@]}") ar=$(median "${AR[@]}") rr=$(median "${RR[@]}")
printf '%-44s %8s s %8s MB\n' "arcavel, $folders sections, full copy" "$a" "$(($(median "${AM[@]}") / 1024))" \
  "rsync -a --files-from, full copy" "$r" "$(($(median "${RM[@]}") / 1024))"
printf '%-44s %8s s\n' "arcavel, no-change re-run" "$ar" "rsync -a --files-from, re-run" "$rr"
printf '%-44s %8s s %8s MB\n' "arcavel, one section, counts as written" "$(median "${P[@]}")" \
  "$(($(median "${PM[@]}") / 1024))" "arcavel, one section, counts of 2^31-1" "$(median "${H[@]}")" \
  "$(($(median "${HM[@]}") / 1024))"
echo "  (the hostile task copied $hostile_copied files)"
echo "ratios (below 1: arcavel is faster):"
echo "  full copy / rsync -a      $(ratio "$a" "$r")"
echo "  re-run / rsync -a re-run  $(ratio "$ar" "$rr")"
echo "goal: $folders sections under 10 s: $(if (($(echo "$a < 10" | bc))); then echo met; else echo missed; fi)"
