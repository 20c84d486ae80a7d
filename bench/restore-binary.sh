#!/usr/bin/env bash
# The restore of a full copy as a user runs it, beside `cp -a` + sync of the same copy, and the
# backup that made the copy beside `cp -a` + sync of the tree, in one session.
#
# Usage: bench/restore-binary.sh [TREE]
#   TREE   the source tree (default $ARCAVEL_BENCH_TREE, else build/bench-data/large); made with
#          make-dataset.sh when it is absent
# Environment:
#   ARCAVEL_DATASET_SCRIPT  the tree generator (default ../shared/bench/make-dataset.sh from the
#                           repository root)
#   ARCAVEL_BUILD_DIR       release build folder (default build/rel; built when arcavel is missing)
#   ARCAVEL_BENCH_ROUNDS    rounds (default 3; the median is reported, and each round's figures)
#   ARCAVEL_BENCH_WORK      scratch folder (default beside the tree: the same file system)
#   ARCAVEL_BENCH_BACKUP    1 (default): the backup beside cp -a + sync of the tree too; 0: restore only
#
# The backup is made once (folder copy with path structure, default log). Each round restores it
# into an empty folder (`arcavel TASK -restore -prompt:quiet`, every file, empty folders too)
# and copies the same backup with `cp -a` followed by `sync`, in turn first and last (right after
# mass deletions, creating files is slower, and whoever goes first pays it); with the backup
# comparison, the backup of the tree and `cp -a` + sync of it follow. Nothing is dropped from the
# page cache; every timed command starts after a `sync`. The program syncs what it restored
# before it renames it onto its name, so `cp -a` is followed by `sync`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-${ARCAVEL_BENCH_TREE:-$root/build/bench-data/large}}
gen=${ARCAVEL_DATASET_SCRIPT:-$root/../shared/bench/make-dataset.sh}
build=${ARCAVEL_BUILD_DIR:-$root/build/rel}
rounds=${ARCAVEL_BENCH_ROUNDS:-3}
with_backup=${ARCAVEL_BENCH_BACKUP:-1}

. "$root/bench/bench-lib.sh"
bench_release_program
arcavel=$build/bin/arcavel
bench_large_tree
bench_work_folder arcavel-restore-bench

backup_task() {  # backup_task FILE DEST
  {
    printf '[Global]\r\nDestination=%s\r\nDestMode=1\r\nLogFile=2\r\nBakFiles=1\r\n' "$2"
    printf 'DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' "$tree"
  } >"$1"
}
backup_task "$work/backup.buj" "$work/bak"
backup_task "$work/bench-backup.buj" "$work/dst/arcavel"
env "${settings[@]}" "$arcavel" "$work/backup.buj" -force -prompt:quiet >/dev/null 2>&1 ||
  { echo "$0: the backup failed" >&2; exit 1; }
mount=$(stat -c %m "$tree")
copy="$work/bak${tree#"${mount%/}"}"
[ -d "$copy" ] || { echo "$0: no copy at $copy" >&2; exit 1; }
printf '[Restore]\r\nSource=%s\r\nDestDir=%s\r\nOverwrite=0\r\nEmptyDirs=1\r\nLogFile=1\r\n' \
  "$copy" "$work/dst/arcavel" >"$work/restore.rsj"

restore() { env "${settings[@]}" "$arcavel" "$work/restore.rsj" -restore -prompt:quiet; }
backup() { env "${settings[@]}" "$arcavel" "$work/bench-backup.buj" -force -prompt:quiet; }
cp_sync() { cp -a "$1" "$2" && sync; }
fresh() { rm -rf "$work/dst"; mkdir -p "$work/dst"; }
# The restored tree holds what the copy holds.
check() {
  diff -r --no-dereference "$copy" "$work/dst/arcavel" >/dev/null ||
    { echo "$0: the restored tree differs from the copy" >&2; exit 1; }
}

files=$(find "$tree" -type f | wc -l)
echo "tree: $tree ($files files, $(du -sb "$tree" | cut -f1) bytes); scratch: $work; $rounds rounds;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg); cpus $(taskset -pc $$ | sed 's/.*: //')"
declare -a RS RC BS BC
for ((i = 0; i < rounds; i++)); do
  if ((i % 2 == 0)); then
    fresh; RS+=("$(elapsed restore)"); check
    fresh; RC+=("$(elapsed cp_sync "$copy" "$work/dst/cp")")
  else
    fresh; RC+=("$(elapsed cp_sync "$copy" "$work/dst/cp")")
    fresh; RS+=("$(elapsed restore)"); check
  fi
  if [ "$with_backup" = 1 ]; then
    fresh; BS+=("$(elapsed backup)")
    fresh; BC+=("$(elapsed cp_sync "$tree" "$work/dst/cp")")
  fi
  printf 'round %d: restore %s s, cp -a + sync %s s (%s)' "$((i + 1))" "${RS[i]}" "${RC[i]}" "$(ratio "${RS[i]}" "${RC[i]}")"
  [ "$with_backup" = 1 ] && printf '; backup %s s, cp -a + sync %s s (%s)' "${BS[i]}" "${BC[i]}" "$(ratio "${BS[i]}" "${BC[i]}")"
  printf '; load %s\n' "$(cut -d' ' -f1 /proc/loadavg)"
done
rm -rf "$work/dst"
rs=$(median "${RS[@]}") rc=$(median "${RC[@]}")
printf '%-34s %8s s\n' "arcavel restore of the copy" "$rs" "cp -a + sync of the copy" "$rc"
if [ "$with_backup" = 1 ]; then
  bs=$(median "${BS[@]}") bc=$(median "${BC[@]}")
  printf '%-34s %8s s\n' "arcavel backup of the tree" "$bs" "cp -a + sync of the tree" "$bc"
fi
echo "ratios (below 1: arcavel is faster):"
echo "  restore / (cp -a + sync) (goal <= 0.8)  $(ratio "$rs" "$rc")"
[ "$with_backup" = 1 ] && echo "  backup / (cp -a + sync)                 $(ratio "$bs" "$bc")"
exit 0
