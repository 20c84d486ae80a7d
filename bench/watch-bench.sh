#!/usr/bin/env bash
# ArcavelWatchdog as users run it (the release binary, headless, a request over its socket)
# beside two common ways of mirroring changes, in the same session on a temporary tree:
# an `inotifywait -m -r` + `cp` loop and lsyncd with rsync.
#
# Usage: bench/watch-bench.sh
# Environment:
#   ARCAVEL_BUILD_DIR        release build folder (default build/rel; arcavel-watchdog is built
#                            when missing)
#   ARCAVEL_BENCH_WORK       scratch folder (default a new folder in $TMPDIR, removed at the end)
#   ARCAVEL_BENCH_ROUNDS     burst rounds of the watchdog and lsyncd (default 3; the median is
#                            reported)
#   ARCAVEL_BENCH_LOOP_ROUNDS  burst rounds of the loop (default 1: it starts a cp per file and
#                            takes minutes)
#   ARCAVEL_BENCH_LATENCY    changes timed per tool for the latency (default 9; median and worst)
#   ARCAVEL_BENCH_FILES      files of the burst (default 10000, 4 KiB each, in 100 folders)
#   ARCAVEL_BENCH_LSYNCD_DELAY  lsyncd's delay in seconds (default 1: the watchdog's tick)
#
# Latency: one file written into the watched tree, then (for the watchdog) the request for a
# pass at once, as another program sends it; the time until its copy, complete, is in the
# destination. Burst: the files are created as fast as python3 writes them, the watchdog is
# asked for a pass at once after the last one; the time from the first file until every copy
# is in the destination with its size (checked with `diff -r` afterwards, outside the time).
# The watchdog's periodic passes are off, so only requests start passes; a request that finds
# files still unseen leaves them pending, so the request is repeated every second while copies
# are missing (the count of requests is printed). The watchdog makes its copies durable
# (one sync per batch) and the peers do not: the time of a `sync` after each burst is printed
# beside it. A tool that copies nothing more for a minute while copies are missing has lost
# changes: its time is that of its last copy, and the number missing is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARCAVEL_BUILD_DIR:-$root/build/rel}
rounds=${ARCAVEL_BENCH_ROUNDS:-3}
loop_rounds=${ARCAVEL_BENCH_LOOP_ROUNDS:-1}
latency_rounds=${ARCAVEL_BENCH_LATENCY:-9}
files=${ARCAVEL_BENCH_FILES:-10000}
lsyncd_delay=${ARCAVEL_BENCH_LSYNCD_DELAY:-1}

# The peers are Debian packages; as root the script installs what is missing.
need=()
command -v inotifywait >/dev/null || need+=(inotify-tools)
command -v lsyncd >/dev/null || need+=(lsyncd)
command -v rsync >/dev/null || need+=(rsync)
if ((${#need[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "$0: needs ${need[*]}: sudo apt-get install -y ${need[*]}" >&2
    exit 2
  fi
  apt-get install -y "${need[@]}" >/dev/null
fi
command -v python3 >/dev/null || { echo "$0: python3 is needed" >&2; exit 2; }

watchdog=$build/bin/arcavel-watchdog
if [ ! -x "$watchdog" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCAVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target arcavel-watchdog >/dev/null
fi

work=${ARCAVEL_BENCH_WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/arcavel-watch-bench.XXXXXX")
  remove_work=1
else
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  remove_work=0
fi
peer=""  # process group of the tool running now
cleanup() {
  if [ -n "$peer" ]; then kill -- "-$peer" 2>/dev/null || true; wait "$peer" 2>/dev/null || true; fi
  if [ "$remove_work" = 1 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# Times changes and bursts; the watchdog gets its requests on SOCKET (empty: no requests).
cat >"$work/measure.py" <<'PY'
import os, socket, struct, sys, time

def request(path):
    if not path:
        return
    text = "force 1".encode("utf-16-be")
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    s.sendall(struct.pack(">Iii", 0x41524356, 4001, len(text)) + text)
    answer = s.recv(4)
    s.close()
    if struct.unpack(">i", answer)[0] != 1:
        sys.exit("the watchdog refused the request")

def complete(path, size):
    try:
        return os.stat(path).st_size == size
    except FileNotFoundError:
        return False

# Waits until every copy has its size; asks again every second (the watchdog only). A tool
# that copies nothing more for STALL seconds has lost changes: the time of its last copy and the
# number missing are returned.
STALL = 60

def wait_for(copies, size, sock, t0, limit=3600):
    requests = 1
    next_request = time.monotonic() + 1.0
    last = t0
    while copies:
        left = [c for c in copies if not complete(c, size)]
        now = time.monotonic()
        if len(left) < len(copies):
            last = now
        copies = left
        if not copies:
            break
        if now - t0 > limit or now - last > STALL:
            return last - t0, requests, len(copies)
        if sock and now >= next_request:
            request(sock)
            requests += 1
            next_request = now + 1.0
        time.sleep(0.002 if len(copies) < 10 else 0.02)
    return time.monotonic() - t0, requests, 0

mode, src, copy, count, sock = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
block = os.urandom(4096)
if mode == "latency":
    os.makedirs(os.path.join(src, "latency"), exist_ok=True)
    time.sleep(0.5)  # the new folder is watched by now
    for i in range(count):
        name = "latency/change%03d.dat" % i
        data = (b"%08d" % i) + block[8:] * 16
        t0 = time.monotonic()
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
        request(sock)
        took, _, missing = wait_for([os.path.join(copy, name)], len(data), sock, t0, 60)
        if missing:
            sys.exit("change %d not copied" % i)
        print("%.4f" % took)
        # The next change falls on another moment of the watchdog's one-second tick.
        time.sleep(0.1 + (i * 0.37) % 1.0)
else:
    names = ["d%03d/f%05d.dat" % (i % 100, i) for i in range(count)]
    t0 = time.monotonic()
    for i, name in enumerate(names):
        with open(os.path.join(src, name), "wb") as f:
            f.write((b"%08d" % i) + block[8:])
    request(sock)
    took, requests, missing = wait_for([os.path.join(copy, n) for n in names], 4096, sock, t0)
    print("%.4f %d %d" % (took, requests, missing))
PY

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
largest() { printf '%s\n' "$@" | sort -g | tail -n 1; }
ratio() { echo "scale=2; $1 / $2" | bc; }
wait_for_text() {  # wait_for_text FILE TEXT: the tool says it is ready
  for ((w = 0; w < 600; w++)); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$0: no \"$2\" in $1:" >&2
  cat "$1" >&2
  exit 1
}
stop_peer() {
  kill -- "-$peer" 2>/dev/null || true
  wait "$peer" 2>/dev/null || true
  peer=""
}

# A fresh source (the burst's folders made before watching starts: every tool watches them)
# and an empty destination for TOOL.
fresh() {
  rm -rf "$work/src" "$work/dst"
  mkdir -p "$work/src" "$work/dst"
  for ((d = 0; d < 100; d++)); do mkdir "$(printf '%s/src/d%03d' "$work" "$d")"; done
  src=$work/src
}

# The watchdog: a task file as the program writes it (a plain copy with the full source path),
# its settings with one monitored folder and periodic passes off; headless, log on stdout.
start_watchdog() {
  mkdir -p "$work/wd/config/Arcavel6" "$work/wd/run" "$work/wd/state"
  chmod 700 "$work/wd/run"
  rm -f "$work/wd/run/arcavel-watchdog"
  printf '[Global]\r\nDestination=%s\r\nDestMode=1\r\nLogFile=0\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' \
    "$work/dst" "$src" >"$work/wd/watch.buj"
  {
    printf '\xff\xfe'
    printf '[Config]\r\nInterval=-1\r\nWriteLog=0\r\nCount=1\r\n[Monitor00]\r\nBackupTask=%s\r\nDirectory=%s\r\nRetainBak=0\r\nEnabled=1\r\nCount=0\r\n' \
      "$work/wd/watch.buj" "$src" | iconv -f UTF-8 -t UTF-16LE
  } >"$work/wd/config/Arcavel6/ArcavelWatchdog.ini"
  setsid env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/wd/config" XDG_RUNTIME_DIR="$work/wd/run" \
    XDG_STATE_HOME="$work/wd/state" "$watchdog" -force >"$work/tool.out" 2>&1 &
  peer=$!
  wait_for_text "$work/tool.out" "Monitoring started"
  mount=$(stat -c %m "$src")
  copies="$work/dst${src#"${mount%/}"}"
  sock="$work/wd/run/arcavel-watchdog"
}

# Every closed or moved-in file copied by its own cp, the folder made first when missing (the
# loop itself forks nothing else).
start_loop() {
  setsid bash -c '
    inotifywait -m -r -q -e close_write,moved_to --format "%w%f" "$1" | while IFS= read -r f; do
      rel=${f#"$1"/}
      dir=$2/$rel
      dir=${dir%/*}
      [ -d "$dir" ] || mkdir -p "$dir"
      cp -p "$f" "$2/$rel"
    done' loop "$src" "$work/dst" >"$work/tool.out" 2>&1 &
  peer=$!
  # inotifywait has its watches once a first change is seen.
  for ((w = 0; w < 600; w++)); do
    : >"$src/.ready"
    sleep 0.05
    [ -e "$work/dst/.ready" ] && break
  done
  rm -f "$src/.ready" "$work/dst/.ready"
  copies="$work/dst"
  sock=""
}

# lsyncd's rsync mode with a small delay; ready once its start-up sync has finished.
start_lsyncd() {
  : >"$work/lsyncd.log"
  cat >"$work/lsyncd.lua" <<LUA
settings { logfile = "$work/lsyncd.log", statusFile = "$work/lsyncd.status", nodaemon = true }
sync { default.rsync, source = "$src", target = "$work/dst", delay = $lsyncd_delay }
LUA
  setsid lsyncd "$work/lsyncd.lua" >"$work/tool.out" 2>&1 &
  peer=$!
  wait_for_text "$work/lsyncd.log" "finished"
  copies="$work/dst"
  sock=""
}

tools=(watchdog loop lsyncd)
declare -A label=([watchdog]="arcavel-watchdog" [loop]="inotifywait + cp loop" [lsyncd]="lsyncd + rsync")
declare -A LAT BURST SYNC REQ MISS
echo "scratch: $work; latency: $latency_rounds changes; burst: $files files of 4 KiB, $rounds rounds (the loop $loop_rounds), median"
for tool in "${tools[@]}"; do
  fresh
  "start_$tool"
  LAT[$tool]=$(python3 "$work/measure.py" latency "$src" "$copies" "$latency_rounds" "$sock" | tr '\n' ' ')
  stop_peer
done
for ((i = 0; i < rounds || i < loop_rounds; i++)); do
  for tool in "${tools[@]}"; do
    if [ "$tool" = loop ]; then ((i < loop_rounds)) || continue; else ((i < rounds)) || continue; fi
    fresh
    sync
    "start_$tool"
    took="" requests="" missing=""
    read -r took requests missing < <(python3 "$work/measure.py" burst "$src" "$copies" "$files" "$sock")
    [ -n "$took" ] || { echo "$0: ${label[$tool]}: the burst was not measured" >&2; exit 1; }
    t0=$(date +%s.%N)
    sync
    t1=$(date +%s.%N)
    stop_peer
    if [ "$missing" -gt 0 ]; then
      # Lost changes: the time is that of its last copy, the destination stays incomplete.
      MISS[$tool]+="$missing "
    elif ! diff -r "$src" "$copies" >/dev/null; then
      echo "$0: ${label[$tool]}: the destination differs from the source" >&2
      exit 1
    fi
    BURST[$tool]+="$took "
    SYNC[$tool]+="$(echo "$t1 - $t0" | bc) "
    REQ[$tool]+="$requests "
  done
done

# shellcheck disable=SC2086
{
  echo "change-to-copy latency (median / worst of $latency_rounds), s:"
  for tool in "${tools[@]}"; do
    printf '  %-26s %8s %8s\n' "${label[$tool]}" "$(median ${LAT[$tool]})" "$(largest ${LAT[$tool]})"
  done
  echo "burst of $files files until the destination equals the source (median of $rounds, the loop $loop_rounds), s:"
  for tool in "${tools[@]}"; do
    printf '  %-26s %8s   then sync %s\n' "${label[$tool]}" "$(median ${BURST[$tool]})" "$(median ${SYNC[$tool]})"
  done
  echo "  requests sent to the watchdog per burst: ${REQ[watchdog]}"
  for tool in "${tools[@]}"; do
    if [ -n "${MISS[$tool]:-}" ]; then
      echo "  ${label[$tool]} lost changes: copies missing per incomplete burst: ${MISS[$tool]}(its time: its last copy)"
    fi
  done
  w=$(median ${BURST[watchdog]}) l=$(median ${BURST[lsyncd]}) c=$(median ${BURST[loop]})
  echo "ratios (below 1: the watchdog is faster):"
  echo "  burst / lsyncd (goal <= 1.5)      $(ratio "$w" "$l")"
  echo "  burst / loop (goal < 0.5)         $(ratio "$w" "$c")"
  echo "  latency / lsyncd                  $(ratio "$(median ${LAT[watchdog]})" "$(median ${LAT[lsyncd]})")"
  echo "  worst latency (goal: 1 s tick + the copy)  $(largest ${LAT[watchdog]}) s"
}
