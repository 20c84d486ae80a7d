#!/usr/bin/env bash
# Runs a fuzz target for a few seconds on a fixed seed corpus.
# Usage: run-fuzz.sh <fuzzer> <work folder> <seed folder> <seconds>
set -euo pipefail
fuzzer=$(readlink -f "$1")
work=$2
seeds=$(readlink -f "$3")
rm -rf "$work"
mkdir -p "$work/corpus"
cd "$work"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 "$fuzzer" -max_total_time="$4" -max_len=4096 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work/corpus" "$seeds"
