#!/usr/bin/env bash
# Makes a small source folder and a backup task of it below DIR (DIR/source, DIR/Sample
# backup.buj, backing up into DIR/backup) and prints the task file's path. Used by the package
# checks to run a real backup with an installed program.
set -euo pipefail
dir=${1:?usage: sample-task.sh DIR}
mkdir -p "$dir/source/documents"
dir=$(cd "$dir" && pwd -P)
echo "Dear reader, this file is backed up." >"$dir/source/documents/letter.txt"
printf '# Notes\n\n- first\n- second\n' >"$dir/source/documents/notes.md"
task="$dir/Sample backup.buj"
printf '[Global]\r\nDestination=%s\r\nDestMode=1\r\nLogFile=2\r\nBakFiles=1\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%s\r\n' \
  "$dir/backup" "$dir/source" >"$task"
echo "$task"
