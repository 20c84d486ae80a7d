#!/usr/bin/env bash
# "Delete source files after backup" run by root on a folder whose parent belongs to another
# user (uid 65534), who exchanges the folder with a link to a folder of root's in a loop
# (renameat2 RENAME_EXCHANGE) from the moment the first source goes. Counts, for plain, gzip and
# ZIP copies, the files of root's folder that were moved, deleted, written, chmodded or chowned.
#
# Usage (as root): bench/delete-sources-attack.sh [ROUNDS] [FILES]
#   ROUNDS  rounds per method (default 3); FILES  files of the source and of root's folder
#           (default 3000; root's folder also holds a "passwd" beside the source's names)
# Environment: ARCAVEL_BUILD_DIR  release build folder (default build/release)
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "$0: run as root" >&2; exit 2; }
command -v setpriv >/dev/null || { echo "$0: setpriv is needed" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
files=${2:-3000}
arcavel=${ARCAVEL_BUILD_DIR:-$root/build/release}/bin/arcavel
[ -x "$arcavel" ] || { echo "$0: $arcavel is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/arcavel-attack.XXXXXX")
attacker=
trap '[ -n "$attacker" ] && kill "$attacker" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"

# The attacker: waits until a source is gone, then exchanges the folder and the link until it
# is ended.
cat >"$work/attack.py" <<'PY'
import ctypes, os, sys
src, link, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
a, b = src.encode(), link.encode()
while True:
    try:
        if len(os.listdir(src)) < n: break
    except OSError:
        pass
while True:
    libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
PY

describe() {  # describe DIR FILE: every entry of root's folder with what a move, write, chmod or chown changes
  python3 - "$1" >"$2" <<'PY'
import hashlib, os, sys
top = sys.argv[1]
for d, dirs, files in os.walk(top):
    for n in dirs + files + ([] if d != top else ['.']):
        p = os.path.normpath(os.path.join(d, n)); st = os.lstat(p)
        h = hashlib.md5(open(p, 'rb').read()).hexdigest() if os.path.isfile(p) and not os.path.islink(p) else '-'
        print(os.path.relpath(p, top), st.st_ino, oct(st.st_mode), st.st_uid, st.st_gid, st.st_size,
              st.st_mtime_ns, st.st_ctime_ns, h)
PY
}
touched() {  # touched BEFORE AFTER: entries that changed, went or came
  python3 - "$1" "$2" <<'PY'
import sys
a = {l.split()[0]: l for l in open(sys.argv[1])}; b = {l.split()[0]: l for l in open(sys.argv[2])}
print(sum(1 for k in set(a) | set(b) if a.get(k) != b.get(k)))
PY
}

total_touched=0 total_files=0 total_deleted=0
for method in plain gzip zip; do
  for ((r = 1; r <= rounds; r++)); do
    run=$work/$method-$r
    mkdir -p "$run/victim" "$run/user/src" "$run/home/data" "$run/home/state" "$run/home/config"
    chmod 755 "$run"
    python3 - "$run" "$files" <<'PY'
import os, sys
run, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    name = "f%05d.txt" % i
    open(os.path.join(run, "victim", name), "w").write("root's %d\n" % i)
    open(os.path.join(run, "user/src", name), "w").write("user's %d\n" % i)
open(os.path.join(run, "victim", "passwd"), "w").write("root:x:0:0::/root:/bin/sh\n")
open(os.path.join(run, "user/src", "passwd"), "w").write("user's passwd\n")
PY
    chown -R 65534:65534 "$run/user"
    setpriv --reuid=65534 --regid=65534 --clear-groups ln -s "$run/victim" "$run/user/link"
    {
      printf '[Global]\r\nDestination=%s/dst\r\nDestMode=%s\r\nLogFile=2\r\nDeleteFile=1\r\n' "$run" \
        "$([ $method = zip ] && echo 4 || echo 1)"
      [ $method = gzip ] && printf 'Compress=1\r\n'
      [ $method = zip ] && printf 'UserZipName=Backup\r\n'
      printf 'DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s/user/src\r\n' "$run"
    } >"$run/task.buj"
    describe "$run/victim" "$run/before"
    setpriv --reuid=65534 --regid=65534 --clear-groups python3 "$work/attack.py" "$run/user/src" "$run/user/link" \
      "$((files + 1))" &
    attacker=$!
    set +e
    env XDG_CONFIG_HOME="$run/home/config" XDG_STATE_HOME="$run/home/state" XDG_DATA_HOME="$run/home/data" \
      "$arcavel" "$run/task.buj" -force -prompt:quiet >"$run/out" 2>&1
    rc=$?
    set -e
    kill "$attacker" 2>/dev/null || true
    wait "$attacker" 2>/dev/null || true
    attacker=
    describe "$run/victim" "$run/after"
    n=$(touched "$run/before" "$run/after")
    deleted=$(find "$run/home/data/Trash/files" -type f 2>/dev/null | wc -l)
    foreign=$( (grep -L "^user's" "$run"/home/data/Trash/files/* 2>/dev/null || true) | wc -l)
    printf '%-5s round %d: exit %d, files of root touched: %d of %d, sources to the trash: %d (not the user'"'"'s: %d)\n' \
      "$method" "$r" "$rc" "$n" "$((files + 1))" "$deleted" "$foreign"
    total_touched=$((total_touched + n + foreign))
    total_files=$((total_files + files + 1))
    total_deleted=$((total_deleted + deleted))
    rm -rf "$run"
  done
done
echo "all rounds: files of root touched: $total_touched of $total_files; sources moved to the trash: $total_deleted"
[ "$total_touched" = 0 ]
