#!/usr/bin/env bash
# The program as a user runs it, on a large generated tree, beside the tools it is compared with.
#
# Usage: bench/run-binary.sh [TREE]
#   TREE   the source tree (default $ARCAVEL_BENCH_TREE, else build/bench-data/large); made with
#          make-dataset.sh when it is absent
# Environment:
#   ARCAVEL_DATASET_SCRIPT  the tree generator (default ../shared/bench/make-dataset.sh from the
#                           repository root)
#   ARCAVEL_BUILD_DIR       release build folder (default build/rel; built when arcavel is missing)
#   ARCAVEL_BENCH_ROUNDS    rounds per comparison (default 3; the median is reported)
#   ARCAVEL_BENCH_WORK      scratch folder for the copies (default beside the tree: same file system)
#   ARCAVEL_BENCH_ONLY      comparisons to run, separated by commas: copy (full copy, in both
#                           orders, beside cp -a + sync and rsync -a; a re-run with nothing
#                           changed and one with 1% of the files changed beside rsync -a), many
#                           (the same on the 500,000-file tree, with the program's peak memory
#                           and the no-change cost per file on both trees), zip (beside 7z), verify (a verify task of the
#                           full copy beside diff -rq on the same two trees), restore (a restore
#                           task of the full copy into an empty folder beside cp -a + sync of the
#                           same copy, and of the ZIP archive beside 7z x and unzip), ftp (a
#                           backup to pyftpdlib on 127.0.0.1 and its no-change re-run beside
#                           lftp's mirror -R, on the small generated tree), window (the full
#                           copy with the progress window on the offscreen platform beside the
#                           same run headless and cp -a + sync; not in the default); default
#                           all but window
#   ARCAVEL_BENCH_MANY_TREE the tree of the many-files comparison (default: the generated many
#                           tree beside TREE, made when absent)
#   ARCAVEL_BENCH_FTP_TREE  the tree of the FTP comparison (default: the small generated tree
#                           beside TREE, made when absent)
#
# Each comparison runs the program and its peers alternately in the same session, each into an
# empty destination; nothing is dropped from the page cache between runs, and each timed command
# starts after a `sync`, so that no run pays for the write-back of the one before. The program
# runs with a task file (folder copy with path structure, default log, security copies on) and
# private settings, `arcavel TASK -force -prompt:quiet`, and syncs its copies itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-${ARCAVEL_BENCH_TREE:-$root/build/bench-data/large}}
gen=${ARCAVEL_DATASET_SCRIPT:-$root/../shared/bench/make-dataset.sh}
build=${ARCAVEL_BUILD_DIR:-$root/build/rel}
rounds=${ARCAVEL_BENCH_ROUNDS:-3}
only=${ARCAVEL_BENCH_ONLY:-copy,many,zip,verify,restore,ftp}
wants() { [[ ",$only," == *",$1,"* ]]; }

for tool in rsync 7z unzip python3 diff; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

if wants window; then
  [ -x /usr/bin/time ] || { echo "$0: /usr/bin/time is needed" >&2; exit 2; }
fi

if [ ! -x "$build/bin/arcavel" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCAVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target arcavel >/dev/null
fi
if wants ftp; then
  command -v lftp >/dev/null || { echo "$0: lftp is needed" >&2; exit 2; }
  # The FTP task holds its password in stored form, as the program writes it.
  if [ ! -x "$build/bench/bench_StoredPasswordText" ]; then
    cmake -S "$root" -B "$build" -DARCAVEL_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" --target bench_StoredPasswordText >/dev/null
  fi
fi
arcavel=$build/bin/arcavel

# generated DIR KIND: makes the generated tree DIR (small, large or many) when it is absent, under
# a temporary name first so that a stopped generator leaves no half tree behind.
generated() {
  [ -d "$1" ] && return
  [ -f "$gen" ] || { echo "$0: no tree at $1 and no generator at $gen" >&2; exit 2; }
  mkdir -p "$(dirname "$1")"
  bash "$gen" "$1.part.$$" "$2"
  mv -T "$1.part.$$" "$1"
}
generated "$tree" large
tree=$(cd "$tree" && pwd)

work=${ARCAVEL_BENCH_WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d "$(dirname "$tree")/arcavel-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
echo "tree: $tree ($files files, $bytes bytes); scratch: $work; $rounds rounds, median"

# elapsed, median and ratio.
. "$root/bench/bench-lib.sh"

# A task file in the form the program writes.
task() {  # task FILE DEST DESTMODE [extra lines]
  local file=$1 dest=$2 mode=$3
  shift 3
  {
    printf '[Global]\r\nDestination=%s\r\nDestMode=%s\r\nLogFile=2\r\nBakFiles=1\r\n' "$dest" "$mode"
    for line in "$@"; do printf '%s\r\n' "$line"; done
    printf 'DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' "${task_source:-$tree}"
  } >"$file"
}
run_arcavel() {  # run_arcavel TASK: a fresh settings folder each time is not needed; keep one
  XDG_CONFIG_HOME="$work/settings" XDG_STATE_HOME="$work/state" "$arcavel" "$1" -force -prompt:quiet
}
run_verify() {  # run_verify TASK
  XDG_CONFIG_HOME="$work/settings" XDG_STATE_HOME="$work/state" "$arcavel" "$1" -verify -prompt:quiet
}
run_restore() {  # run_restore TASK
  XDG_CONFIG_HOME="$work/settings" XDG_STATE_HOME="$work/state" "$arcavel" "$1" -restore -prompt:quiet
}
cp_sync() { cp -a "$tree" "$1" && sync; }
fresh() { rm -rf "$work/dst"; mkdir -p "$work/dst"; }

mkdir -p "$work/settings" "$work/state"
task "$work/copy.buj" "$work/dst/arcavel" 1
task "$work/zip.buj" "$work/dst" 4 "ZipName=bench"

# copy_compare SRC LABEL: per round, into empty destinations, the full copies of the program,
# cp -a + sync and rsync -a (in turn first and last: right after mass deletions, creating files
# is slower, and whoever goes first pays it), then a re-run of the program and of rsync with
# nothing changed, then both again after 1% of the files changed. The change is made in the two
# copies (their times set back), never in the shared tree: both then copy the same files anew.
# Medians go to RES[LABEL.kind]; the program's peak memory of the full copy to RES[LABEL.rss].
declare -A RES
copy_compare() {
  local src=$1 label=$2 i
  local -a A C R AR RR AC RC M
  local mount copies list=$work/changed.list
  task_source=$src task "$work/copy-$label.buj" "$work/dst/arcavel" 1
  mount=$(stat -c %m "$src")
  copies="$work/dst/arcavel${src#"${mount%/}"}"
  (cd "$src" && find . -type f | awk 'NR % 100 == 0') >"$list"
  setback() { (cd "$1" && xargs -d '\n' touch -c -m -d 2000-01-01 <"$list"); }
  for ((i = 0; i < rounds; i++)); do
    fresh
    if ((i % 2 == 0)); then
      A+=("$(elapsed_rss "$work/copy-$label.buj")") M+=("$(cat "$work/rss.out")")
      C+=("$(elapsed cp_sync_from "$src" "$work/dst/cp")"); rm -rf "$work/dst/cp"
      R+=("$(elapsed rsync -a "$src/" "$work/dst/rsync/")")
    else
      R+=("$(elapsed rsync -a "$src/" "$work/dst/rsync/")")
      C+=("$(elapsed cp_sync_from "$src" "$work/dst/cp")"); rm -rf "$work/dst/cp"
      A+=("$(elapsed_rss "$work/copy-$label.buj")") M+=("$(cat "$work/rss.out")")
    fi
    AR+=("$(elapsed run_arcavel "$work/copy-$label.buj")")
    RR+=("$(elapsed rsync -a "$src/" "$work/dst/rsync/")")
    setback "$copies"; setback "$work/dst/rsync"
    AC+=("$(elapsed run_arcavel "$work/copy-$label.buj")")
    RC+=("$(elapsed rsync -a "$src/" "$work/dst/rsync/")")
  done
  RES[$label.files]=$(find "$src" -type f | wc -l)
  RES[$label.changed]=$(wc -l <"$list")
  RES[$label.full]=$(median "${A[@]}") RES[$label.cp]=$(median "${C[@]}") RES[$label.rsync]=$(median "${R[@]}")
  RES[$label.rerun]=$(median "${AR[@]}") RES[$label.rsyncrerun]=$(median "${RR[@]}")
  RES[$label.change]=$(median "${AC[@]}") RES[$label.rsyncchange]=$(median "${RC[@]}")
  RES[$label.rss]=$(median "${M[@]}")
}
# elapsed_rss TASK: like elapsed run_arcavel TASK; the program's peak resident memory (KB) goes
# to $work/rss.out.
elapsed_rss() {
  sync
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/rss.out" env XDG_CONFIG_HOME="$work/settings" XDG_STATE_HOME="$work/state" \
    "$arcavel" "$1" -force -prompt:quiet >/dev/null 2>&1 || { echo "$0: failed: arcavel $1" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
cp_sync_from() { cp -a "$1" "$2" && sync; }
if wants copy || wants many; then
  [ -x /usr/bin/time ] || { echo "$0: /usr/bin/time is needed" >&2; exit 2; }
fi
if wants copy; then copy_compare "$tree" large; fi
if wants many; then
  mtree=${ARCAVEL_BENCH_MANY_TREE:-$(dirname "$tree")/many}
  generated "$mtree" many
  mtree=$(cd "$mtree" && pwd)
  copy_compare "$mtree" many
fi

declare -a Z S
for ((i = 0; i < rounds; i++)); do
  if wants zip; then
    fresh; Z+=("$(elapsed run_arcavel "$work/zip.buj")")
    zs=$(stat -c %s "$work/dst/bench.zip")
    fresh; S+=("$(elapsed 7z a -tzip -mx5 "$work/dst/7z.zip" "$tree")")
    ss=$(stat -c %s "$work/dst/7z.zip")
  fi
done
if wants verify; then
  # One copy of the tree, verified by the program and by diff -rq alternately: both read every
  # file of both trees.
  fresh
  run_arcavel "$work/copy.buj" >/dev/null 2>&1
  mount=$(stat -c %m "$tree")
  copies="$work/dst/arcavel${tree#"${mount%/}"}"
  printf '[Verify]\r\nSource=%s\r\nOrigin=0\r\nDestDir=%s\r\nLogFile=1\r\n' "$copies" "$tree" >"$work/verify.vfj"
  declare -a V D
  for ((i = 0; i < rounds; i++)); do
    V+=("$(elapsed run_verify "$work/verify.vfj")")
    D+=("$(elapsed diff -rq "$tree" "$copies")")
  done
fi
if wants ftp; then
  ftree=${ARCAVEL_BENCH_FTP_TREE:-$(dirname "$tree")/small}
  generated "$ftree" small
  ftree=$(cd "$ftree" && pwd)
  mkdir -p "$work/ftp"
  /usr/bin/python3 "$root/tests/net/servers/pyftpd.py" --root "$work/ftp" >"$work/ftpd.out" 2>&1 &
  ftpd=$!
  trap 'kill $ftpd 2>/dev/null || true; [ -n "${ARCAVEL_BENCH_WORK:-}" ] || rm -rf "$work"' EXIT
  for ((w = 0; w < 100; w++)); do grep -q '^PORT ' "$work/ftpd.out" && break; sleep 0.1; done
  port=$(sed -n 's/^PORT //p' "$work/ftpd.out")
  [ -n "$port" ] || { kill $ftpd; echo "$0: the FTP server did not start" >&2; exit 1; }
  stored=$("$build/bench/bench_StoredPasswordText" s3cret)
  # The tree's files go straight below /arcavel (one folder without the source's path), as
  # lftp's go below /lftp: the server's cost per command grows with the depth of the path, so
  # both write the same paths whatever folder TREE lies in.
  {
    printf '[Global]\r\nDestination=/arcavel\r\nDestMode=2\r\nLogFile=2\r\nBakFiles=1\r\nFtpBackup=1\r\n'
    printf 'DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' "$ftree"
    printf '[Ftp]\r\nHost=127.0.0.1\r\nPort=%s\r\nUsername=anna\r\nPassword=%s\r\nSubDir=/arcavel\r\n' "$port" "$stored"
  } >"$work/ftp.buj"
  lftp_mirror() {
    lftp -e "set ftp:ssl-allow no; set net:max-retries 1; mirror -R --no-symlinks --no-perms '$ftree' /lftp; quit" \
      -u anna,s3cret -p "$port" 127.0.0.1
  }
  declare -a FA FAR FL FLR
  for ((i = 0; i < rounds; i++)); do
    rm -rf "$work/ftp/arcavel" "$work/ftp/lftp"
    FA+=("$(elapsed run_arcavel "$work/ftp.buj")")
    FAR+=("$(elapsed run_arcavel "$work/ftp.buj")")
    FL+=("$(elapsed lftp_mirror)")
    FLR+=("$(elapsed lftp_mirror)")
  done
  fa=$(find "$work/ftp/arcavel" -type f | wc -l) fl=$(find "$work/ftp/lftp" -type f | wc -l)
  kill $ftpd 2>/dev/null || true
  rm -rf "$work/ftp"
fi
if wants window; then
  # The same full copy with its progress window (offscreen: no display server is needed, the
  # window draws all the same) and headless, both with one private preferences file. The
  # window's final status counts down WaitTime (1 s, the shortest) before the program ends:
  # that second is taken off the window's times, so the figures compare the runs themselves.
  printf '[Config]\r\nWaitTime=1\r\n' >"$work/window.ini"
  settings=(XDG_CONFIG_HOME="$work/settings" XDG_STATE_HOME="$work/state")
  window_run=(env DISPLAY="${DISPLAY:-:0}" QT_QPA_PLATFORM=offscreen "${settings[@]}"
              "$arcavel" "$work/copy.buj" -force -prompt:delay "-ini:$work/window.ini")
  headless_run=(env "${settings[@]}" "$arcavel" "$work/copy.buj" -force -prompt:quiet "-ini:$work/window.ini")
  # Wall time after a sync, and the processor time (user + system) of the program: on a busy
  # machine the wall times of the disk-bound copy scatter more than the window could cost, the
  # processor time shows its cost directly. Sets wall and cpu.
  timed_cpu() {
    sync
    /usr/bin/time -f '%e %U %S' -o "$work/time.out" "$@" >/dev/null 2>&1 || { echo "$0: failed: $*" >&2; exit 1; }
    read -r wall cpu < <(awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$work/time.out")
  }
  declare -a WW WH WC WWC WHC
  for ((i = 0; i < rounds; i++)); do
    fresh; timed_cpu "${window_run[@]}"
    WW+=("$(echo "$wall - 1" | bc)") WWC+=("$cpu")
    fresh; timed_cpu "${headless_run[@]}"
    WH+=("$wall") WHC+=("$cpu")
    fresh; WC+=("$(elapsed cp_sync "$work/dst/cp")")
  done
fi
if wants restore; then
  # The full copy and the ZIP archive, made once beside the destination, restored alternately
  # by the program and by its peers into an empty folder; every run ends with its data on disk.
  rm -rf "$work/bak"
  task "$work/rcopy.buj" "$work/bak/arcavel" 1
  task "$work/rzip.buj" "$work/bak" 4 "ZipName=bench"
  run_arcavel "$work/rcopy.buj" >/dev/null 2>&1
  run_arcavel "$work/rzip.buj" >/dev/null 2>&1
  mount=$(stat -c %m "$tree")
  rcopies="$work/bak/arcavel${tree#"${mount%/}"}"
  printf '[Restore]\r\nSource=%s\r\nDestDir=%s\r\nOverwrite=0\r\nEmptyDirs=1\r\nLogFile=1\r\n' \
    "$rcopies" "$work/dst/arcavel" >"$work/restore.rsj"
  printf '[Restore]\r\nSource=%s\r\nRestoreMode=2\r\nDestDir=%s\r\nOverwrite=0\r\nLogFile=1\r\n' \
    "$work/bak/bench.zip" "$work/dst/arcavel" >"$work/restorezip.rsj"
  cp_copy() { cp -a "$rcopies" "$1" && sync; }
  x7z() { 7z x -y -o"$1" "$work/bak/bench.zip" >/dev/null && sync; }
  xunzip() { unzip -q -o "$work/bak/bench.zip" -d "$1" && sync; }
  declare -a RS RC RZ R7 RU
  for ((i = 0; i < rounds; i++)); do
    fresh; RS+=("$(elapsed run_restore "$work/restore.rsj")")
    fresh; RC+=("$(elapsed cp_copy "$work/dst/cp")")
    fresh; RZ+=("$(elapsed run_restore "$work/restorezip.rsj")")
    fresh; R7+=("$(elapsed x7z "$work/dst/7z")")
    fresh; RU+=("$(elapsed xunzip "$work/dst/unzip")")
  done
  rm -rf "$work/bak"
fi
rm -rf "$work/dst"

for label in large many; do
  [ -n "${RES[$label.full]:-}" ] || continue
  echo "$label tree (${RES[$label.files]} files, ${RES[$label.changed]} changed in the 1% runs):"
  printf '  %-32s %8s s\n' "arcavel full copy" "${RES[$label.full]}" "cp -a + sync" "${RES[$label.cp]}" \
    "rsync -a" "${RES[$label.rsync]}" "arcavel no-change re-run" "${RES[$label.rerun]}" \
    "rsync -a re-run" "${RES[$label.rsyncrerun]}" "arcavel 1% changed" "${RES[$label.change]}" \
    "rsync -a 1% changed" "${RES[$label.rsyncchange]}"
  printf '  %-32s %8s MB\n' "arcavel full copy, peak memory" "$((RES[$label.rss] / 1024))"
done
if wants zip; then
  z=$(median "${Z[@]}") s=$(median "${S[@]}")
  printf '%-34s %8s s  %s bytes\n' "arcavel ZIP archive" "$z" "$zs" "7z a -tzip -mx5" "$s" "$ss"
fi
if wants verify; then
  v=$(median "${V[@]}") d=$(median "${D[@]}")
  printf '%-34s %8s s\n' "arcavel verify" "$v" "diff -rq" "$d"
fi
if wants restore; then
  rs=$(median "${RS[@]}") rc=$(median "${RC[@]}") rz=$(median "${RZ[@]}")
  r7=$(median "${R7[@]}") ru=$(median "${RU[@]}")
  printf '%-34s %8s s\n' "arcavel restore of the copy" "$rs" "cp -a + sync of the copy" "$rc" \
    "arcavel restore of the ZIP" "$rz" "7z x + sync" "$r7" "unzip + sync" "$ru"
fi
if wants ftp; then
  printf '%-34s %8s s\n' "arcavel FTP backup" "$(median "${FA[@]}")" "lftp mirror -R" "$(median "${FL[@]}")" \
    "arcavel FTP no-change re-run" "$(median "${FAR[@]}")" "lftp mirror -R re-run" "$(median "${FLR[@]}")"
  echo "files on the server: arcavel $fa, lftp $fl (of $(find "$ftree" -type f | wc -l) in the tree)"
fi
if wants window; then
  printf '%-34s %8s s\n' "arcavel with the window (- 1 s)" "$(median "${WW[@]}")" \
    "arcavel headless" "$(median "${WH[@]}")" "cp -a + sync" "$(median "${WC[@]}")" \
    "arcavel with the window, CPU" "$(median "${WWC[@]}")" "arcavel headless, CPU" "$(median "${WHC[@]}")"
fi
echo "ratios (below 1: arcavel is faster):"
for label in large many; do
  [ -n "${RES[$label.full]:-}" ] || continue
  echo "  $label: full copy / (cp -a + sync)      $(ratio "${RES[$label.full]}" "${RES[$label.cp]}")"
  echo "  $label: full copy / rsync -a            $(ratio "${RES[$label.full]}" "${RES[$label.rsync]}")"
  echo "  $label: re-run / rsync -a re-run        $(ratio "${RES[$label.rerun]}" "${RES[$label.rsyncrerun]}")"
  echo "  $label: 1% changed / rsync -a           $(ratio "${RES[$label.change]}" "${RES[$label.rsyncchange]}")"
done
if [ -n "${RES[large.rerun]:-}" ] && [ -n "${RES[many.rerun]:-}" ]; then
  per() { echo "scale=2; 1000000 * $1 / $2" | bc; }
  pl=$(per "${RES[large.rerun]}" "${RES[large.files]}") pm=$(per "${RES[many.rerun]}" "${RES[many.files]}")
  echo "  no-change cost per file: ${pl} us at ${RES[large.files]} files, ${pm} us at ${RES[many.files]} files ($(ratio "$pm" "$pl"))"
fi
if wants zip; then echo "  ZIP / 7z a -tzip -mx5          $(ratio "$z" "$s")"; fi
if wants verify; then echo "  verify / diff -rq (goal <= 1)  $(ratio "$v" "$d")"; fi
if wants restore; then
  echo "  restore / (cp -a + sync) (goal <= 1.3)  $(ratio "$rs" "$rc")"
  echo "  ZIP restore / 7z x (goal <= 1.0)        $(ratio "$rz" "$r7")"
  echo "  ZIP restore / unzip                     $(ratio "$rz" "$ru")"
fi
if wants ftp; then
  echo "  FTP backup / lftp mirror -R (goal <= 1)  $(ratio "$(median "${FA[@]}")" "$(median "${FL[@]}")")"
  echo "  FTP re-run / lftp re-run (goal < 1)      $(ratio "$(median "${FAR[@]}")" "$(median "${FLR[@]}")")"
fi
if wants window; then
  echo "  window / headless (goal < 1.03)         $(ratio "$(median "${WW[@]}")" "$(median "${WH[@]}")" 3)"
  echo "  window / headless, CPU time             $(ratio "$(median "${WWC[@]}")" "$(median "${WHC[@]}")" 3)"
  echo "  headless / (cp -a + sync)               $(ratio "$(median "${WH[@]}")" "$(median "${WC[@]}")")"
fi
