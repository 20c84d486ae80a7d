#!/usr/bin/env bash
# "Delete source files after backup": what deleting the sources costs beside the same backup
# without it, for many [Dir] sections and for one section of a generated tree.
#
# Usage: bench/delete-sources.sh [SECTIONS]
#   SECTIONS  enabled [Dir] sections of the many-sections task (default 1500; one folder with
#             two small files each)
# Environment:
#   ARCAVEL_BUILD_DIR       release build folder (default build/release; arcavel is built when
#                           missing)
#   ARCAVEL_DATASET_SCRIPT  the tree generator (default ../shared/bench/make-dataset.sh from the
#                           repository root); its "small" tree is the one-section task's source
#   ARCAVEL_BENCH_ROUNDS    rounds per comparison (default 3; the median is reported)
#   ARCAVEL_BENCH_WORK      scratch folder (default a new folder in $TMPDIR, removed at the end)
#
# Each timed run backs up a fresh copy of the sources (made untimed, `cp -a`) into an empty
# destination, `arcavel TASK -force -prompt:quiet` with private settings, state and trash (on
# the sources' file system, so that deleted sources are renamed into it), after a `sync`; the
# runs with and without deletion alternate. Every source must be gone after a deleting run,
# and its copy there. The peer is `rsync -a` of the same fresh sources, with and without
# --remove-source-files (left out when rsync is missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sections=${1:-1500}
build=${ARCAVEL_BUILD_DIR:-$root/build/release}
gen=${ARCAVEL_DATASET_SCRIPT:-$root/../shared/bench/make-dataset.sh}
[ -x "$gen" ] || { echo "$0: the tree generator $gen is missing (set ARCAVEL_DATASET_SCRIPT)" >&2; exit 2; }
rounds=${ARCAVEL_BENCH_ROUNDS:-3}

[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time is needed" >&2; exit 2; }
if [ ! -x "$build/bin/arcavel" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCAVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target arcavel >/dev/null
fi
arcavel=$build/bin/arcavel

work=${ARCAVEL_BENCH_WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/arcavel-delete-sources.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The pristine sources: SECTIONS folders of two files, and the small generated tree.
python3 - "$work/pristine/many" "$sections" <<'PY'
import os, sys
base, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(base, "%02d" % (i // 1000), "%05d" % i)
    os.makedirs(d)
    for k in range(2):
        with open(os.path.join(d, "f%d.txt" % k), "w") as f:
            f.write("folder %d file %d\n" % (i, k))
PY
[ -d "$work/pristine/small" ] || "$gen" "$work/pristine/small" small >/dev/null

task() {  # task FILE DELETE SOURCES...
  local file=$1 delete=$2 d i=0
  shift 2
  {
    printf '[Global]\r\nDestination=%s/dst\r\nDestMode=1\r\nLogFile=2\r\nBakFiles=1\r\nDeleteFile=%s\r\n' "$work" "$delete"
    printf 'DirCount=%d\r\n' "$#"
    for d in "$@"; do
      printf '[Dir%03d]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' "$i" "$d"
      i=$((i + 1))
    done
  } >"$file"
}
mapfile -t many < <(cd "$work/pristine/many" && find . -mindepth 2 -maxdepth 2 -type d | sort | sed "s|^\.|$work/src/many|")
for d in 0 1; do
  task "$work/many-$d.buj" "$d" "${many[@]}"
  task "$work/small-$d.buj" "$d" "$work/src/small"
done

timed() {  # timed TASK: wall seconds of a run on fresh sources into an empty destination
  rm -rf "$work/src" "$work/dst" "$work/home"
  mkdir -p "$work/src" "$work/home/config" "$work/home/state" "$work/home/data"
  cp -a "$work/pristine/many" "$work/pristine/small" "$work/src/"
  sync
  set +e
  /usr/bin/time -f '%e' -o "$work/time.out" env XDG_CONFIG_HOME="$work/home/config" \
    XDG_STATE_HOME="$work/home/state" XDG_DATA_HOME="$work/home/data" "$arcavel" "$1" -force -prompt:quiet \
    >"$work/cmd.out" 2>&1
  local rc=$?
  set -e
  [ "$rc" = 0 ] || { echo "$0: $1 ended $rc" >&2; tail -20 "$work/cmd.out" >&2; exit 1; }
  wall=$(cat "$work/time.out")
}
peer() {  # peer WHAT DELETE: rsync -a of the same fresh sources, with --remove-source-files
  rm -rf "$work/src" "$work/dst"
  mkdir -p "$work/src" "$work/dst"
  cp -a "$work/pristine/many" "$work/pristine/small" "$work/src/"
  sync
  local opt=()
  [ "$2" = 1 ] && opt=(--remove-source-files)
  /usr/bin/time -f '%e' -o "$work/time.out" rsync -a "${opt[@]}" "$work/src/$1/" "$work/dst/" >"$work/cmd.out" 2>&1
  wall=$(cat "$work/time.out")
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
check_deleted() {  # check_deleted WHAT: the sources are gone and every file is in the trash
  local left trashed
  left=$(find "$work/src/$1" -type f | wc -l)
  trashed=$(find "$work/home/data/Trash/files" -type f | wc -l)
  [ "$left" = 0 ] || { echo "$0: $left sources of $1 left" >&2; exit 1; }
  echo "$trashed"
}

declare -a M0 M1 S0 S1 R0 R1 Q0 Q1
have_rsync=0
command -v rsync >/dev/null && have_rsync=1
for ((i = 0; i < rounds; i++)); do
  if [ "$have_rsync" = 1 ]; then
    peer many 0; R0+=("$wall"); peer many 1; R1+=("$wall")
    peer small 0; Q0+=("$wall"); peer small 1; Q1+=("$wall")
  fi
  timed "$work/many-0.buj"; M0+=("$wall")
  timed "$work/many-1.buj"; M1+=("$wall"); mt=$(check_deleted many)
  timed "$work/small-1.buj"; S1+=("$wall"); st=$(check_deleted small)
  timed "$work/small-0.buj"; S0+=("$wall")
done
printf '%-52s %8s s\n' "$sections sections, two files each, no deletion" "$(median "${M0[@]}")" \
  "$sections sections, sources deleted ($mt to the trash)" "$(median "${M1[@]}")" \
  "small tree, one section, no deletion" "$(median "${S0[@]}")" \
  "small tree, one section, sources deleted ($st to the trash)" "$(median "${S1[@]}")"
if [ "$have_rsync" = 1 ]; then
  printf '%-52s %8s s\n' "peer: rsync -a, many sections' folders" "$(median "${R0[@]}")" \
    "peer: rsync -a --remove-source-files, same" "$(median "${R1[@]}")" \
    "peer: rsync -a, small tree" "$(median "${Q0[@]}")" \
    "peer: rsync -a --remove-source-files, small tree" "$(median "${Q1[@]}")"
fi
