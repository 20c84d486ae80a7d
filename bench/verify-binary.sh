#!/usr/bin/env bash
# The verify of a backup of separate copies, as a user runs it, by two builds of the program in
# one session: BEFORE (another build, e.g. of the main branch) and this one, in turn first and
# last, so that a change of the verify walk shows as a ratio of one run.
#
# Usage: bench/verify-binary.sh BEFORE_ARCAVEL [TREE]
#   BEFORE_ARCAVEL  the other build's arcavel binary
#   TREE            the source tree (default $ARCAVEL_BENCH_TREE, else build/bench-data/large);
#                   made with make-dataset.sh when it is absent
# Environment: ARCAVEL_DATASET_SCRIPT, ARCAVEL_BUILD_DIR (default build/rel), ARCAVEL_BENCH_ROUNDS
# (default 3, the median is reported), ARCAVEL_BENCH_WORK, as bench/restore-binary.sh.
#
# The backup is made once by this build (folder copy with path structure); both verify it
# against the tree (`arcavel TASK -verify -prompt:quiet`, exit code 0 required). Nothing is
# dropped from the page cache: the first round warms it for both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
before=${1:?usage: $0 BEFORE_ARCAVEL [TREE]}
tree=${2:-${ARCAVEL_BENCH_TREE:-$root/build/bench-data/large}}
gen=${ARCAVEL_DATASET_SCRIPT:-$root/../shared/bench/make-dataset.sh}
build=${ARCAVEL_BUILD_DIR:-$root/build/rel}
rounds=${ARCAVEL_BENCH_ROUNDS:-3}

. "$root/bench/bench-lib.sh"
bench_release_program
after=$build/bin/arcavel
bench_large_tree
bench_work_folder arcavel-verify-bench

{
  printf '[Global]\r\nDestination=%s\r\nDestMode=1\r\nLogFile=2\r\nBakFiles=1\r\n' "$work/bak"
  printf 'DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' "$tree"
} >"$work/backup.buj"
env "${settings[@]}" "$after" "$work/backup.buj" -force -prompt:quiet >/dev/null 2>&1 ||
  { echo "$0: the backup failed" >&2; exit 1; }
mount=$(stat -c %m "$tree")
copy="$work/bak${tree#"${mount%/}"}"
[ -d "$copy" ] || { echo "$0: no copy at $copy" >&2; exit 1; }
printf '[Verify]\r\nSource=%s\r\nOrigin=0\r\nDestDir=%s\r\nLogFile=1\r\n' "$copy" "$tree" >"$work/verify.vfj"

verify() { env "${settings[@]}" "$1" "$work/verify.vfj" -verify -prompt:quiet; }

files=$(find "$copy" -type f | wc -l)
echo "copy: $copy ($files files); $rounds rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -a VB VA
for ((i = 0; i < rounds; i++)); do
  if ((i % 2 == 0)); then
    VB+=("$(elapsed verify "$before")"); VA+=("$(elapsed verify "$after")")
  else
    VA+=("$(elapsed verify "$after")"); VB+=("$(elapsed verify "$before")")
  fi
  printf 'round %d: before %s s, after %s s (%s); load %s\n' "$((i + 1))" "${VB[i]}" "${VA[i]}" \
    "$(ratio "${VA[i]}" "${VB[i]}")" "$(cut -d' ' -f1 /proc/loadavg)"
done
vb=$(median "${VB[@]}") va=$(median "${VA[@]}")
printf '%-28s %8s s\n' "verify, before" "$vb" "verify, after" "$va"
echo "after / before (goal <= 1.0)  $(ratio "$va" "$vb")"
