#!/usr/bin/env bash
# ThreadSanitizer over the engines' own threads: builds the engine test programs named in
# ARCAVEL_TSAN_TESTS (default below: the platform layer, the copy engine's worker and compare
# threads, the backup engine's batches and parallel walk, restore's second thread, the
# watchdog's controller; docs/decisions/0228-leaks-races-and-skips-in-ci.md says why) with
# clang's -fsanitize=thread into build/tsan, and runs their CTest entries. A data race fails the
# entry (halt_on_error). The window tests are left out: the window toolkit is not built with the
# sanitizer, and its threads would report what it synchronises by itself.
# Extra arguments go to ctest. Reads ARCAVEL_JOBS, ARCAVEL_TEST_JOBS, ARCAVEL_TSAN_DIR,
# ARCAVEL_TSAN_TESTS, ARCAVEL_TSAN_EXCLUDE (entries, a ctest regex) and ARCAVEL_TSAN_LEFT_OUT
# (cases, GoogleTest patterns joined by ":").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARCAVEL_TSAN_DIR:-$root/build/tsan}
jobs=${ARCAVEL_JOBS:-$(nproc)}
test_jobs=${ARCAVEL_TEST_JOBS:-$((jobs + (jobs + 1) / 2))}
tests=${ARCAVEL_TSAN_TESTS:-platform copyengine backup jobs watchdog}
step_start=$SECONDS
step() {
  echo "tsan-check: $1 took $((SECONDS - step_start)) s; the shell's and its children's CPU so far:"
  times
  step_start=$SECONDS
}

# Under clang 14 the sanitizer's runtime stops at its own check (tsan_rtl.cpp "!thr->slot")
# whenever Qt starts a process (QProcess): what starts a program cannot run here. Whole entries
# where every case does so:
excluded_entries=(
  # a child program that holds a lease, in every case
  '^platform/(OwnTemporaries|DisplayProbe)$'
  # the programs run before and after a backup
  '^backup/ExternalProgram$'
  # a session bus of its own, started for each case
  '^backup/KeepAwakeRun\.'
  # the watchdog's requests from another program, and its instance folder
  '^watchdog/(WatchdogCommand|WatchdogInstanceFolder)'
)
# Cases, by name, beside ones of their suite that run:
left_out=(
  # the programs run before and after a backup
  'BackupRun.ProgramsBeforeAndAfterTheBackup'
  # the running lock's holder is a program of its own
  'RunPreparation.RunningLockIsHeldDuringTheRunAndOnlyOurOwnIsRemoved'
  # 100,000 files: minutes under the sanitizer; the burst's threads are those of the smaller
  # Monitoring cases
  'MonitorBurst.AHundredThousandFilesEndAsACopyOfTheTree'
  # writes 4 GiB: the code of the small ZIP64 cases, at a size that costs minutes here
  'ZipRead.SlowZip64FileOver4GiB'
  # make their archive and packed copy with zip and gzip through QProcess
  'Storage.ZipArchiveListsImpliedFoldersAndReadsEntries'
)
exclude=${ARCAVEL_TSAN_EXCLUDE:-$(IFS='|'; echo "${excluded_entries[*]}")}
export ARCAVEL_LEFT_OUT_CASES=${ARCAVEL_TSAN_LEFT_OUT:-$(IFS=':'; echo "${left_out[*]}")}

flags="-fsanitize=thread -O1 -g1 -DNDEBUG"
# The test cases that start the built programs are not built (ARCAVEL_TESTS_START_PROGRAMS), nor
# are those programs and their windows.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DARCAVEL_WERROR=ON -DARCAVEL_UNITY=ON -DARCAVEL_LINKER=lld \
  -DARCAVEL_TESTS_START_PROGRAMS=OFF >/dev/null
targets=()
labels=
for t in $tests; do
  targets+=("test_$t")
  labels+="${labels:+|}^$t\$"
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
step "building"
cd "$build"
# die_after_fork=0: cases that run the engine in a forked child (a run as another user, a run
# killed midway) start threads there; the child's own accesses are still checked.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$root/tests/tsan.supp}
export QT_QPA_PLATFORM=offscreen
set +e
ctest --output-on-failure -j "$test_jobs" -L "$labels" -E "$exclude" "$@"
code=$?
set -e
step "testing"
exit "$code"
