#!/usr/bin/env bash
# The main job: sets everything up on a fresh machine, builds arcavel, and runs a real backup
# of a sample folder with a sample task, headless, as a script would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${ARCAVEL_BUILD_DIR:-$root/build/release}
export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Sources grouped as the test build groups them: what CI compiled is what this builds.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCAVEL_BUILD_TESTS=OFF -DARCAVEL_UNITY=ON >/dev/null
cmake --build "$build" -j "${ARCAVEL_JOBS:-$(nproc)}" --target arcavel >/dev/null
echo "Built $build/bin/arcavel"

# The sample: a source folder, a task file, and private settings (so nothing of the user's
# own preferences is touched), all below one temporary folder.
sample=${ARCAVEL_SAMPLE_DIR:-${TMPDIR:-/tmp}/arcavel-sample}
mkdir -p "$sample/source/documents" "$sample/source/photos" "$sample/settings" "$sample/state"
sample=$(cd "$sample" && pwd -P)
[ -f "$sample/source/documents/letter.txt" ] || echo "Dear reader, this file is backed up." >"$sample/source/documents/letter.txt"
[ -f "$sample/source/documents/notes.md" ] || printf '# Notes\n\n- first\n- second\n' >"$sample/source/documents/notes.md"
[ -f "$sample/source/photos/picture.bin" ] || head -c 200000 /dev/urandom >"$sample/source/photos/picture.bin"
task="$sample/Sample backup.buj"
if [ ! -f "$task" ]; then
  printf '[Global]\r\nDestination=%s\r\nDestMode=1\r\nLogFile=2\r\nBakFiles=1\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' \
    "$sample/backup" "$sample/source" >"$task"
fi

set +e
XDG_CONFIG_HOME="$sample/settings" XDG_STATE_HOME="$sample/state" \
  "$build/bin/arcavel" "$task" -force -prompt:quiet
code=$?
set -e
# The task keeps the full folder structure: the copies go to the destination plus the path
# below the mount point that holds the source (all of it only when that is "/").
mnt=$(findmnt -n -o TARGET --target "$sample/source" || true)
below=${sample#"${mnt%/}"}
echo "Backup of $sample/source went to $sample/backup$below/source"
echo "Exit code: $code"
exit $code
