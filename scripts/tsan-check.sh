#!/usr/bin/env bash
# ThreadSanitizer over the engines' own threads: builds the engine test programs named in
# ARCAVEL_TSAN_TESTS (default below, docs/decisions/0224-leaks-races-and-skips-in-ci.md says why)
# with clang's -fsanitize=thread into build/tsan, and runs their CTest entries. A data race
# fails the entry (halt_on_error). The window tests are left out: the window toolkit is not
# built with the sanitizer, and its threads would report what it synchronises by itself.
# Extra arguments go to ctest. Reads ARCAVEL_JOBS, ARCAVEL_TEST_JOBS, ARCAVEL_TSAN_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARCAVEL_TSAN_DIR:-$root/build/tsan}
jobs=${ARCAVEL_JOBS:-$(nproc)}
test_jobs=${ARCAVEL_TEST_JOBS:-$((jobs + (jobs + 1) / 2))}
tests=${ARCAVEL_TSAN_TESTS:-platform}
# Entries left out: the sanitizer's runtime stops at its own check when Qt starts a process
# (QProcess's clone), so cases that start programs cannot run under it.
exclude=${ARCAVEL_TSAN_EXCLUDE:-^platform/(OwnTemporaries|DisplayProbe)\$}
flags="-fsanitize=thread -O1 -g1 -DNDEBUG"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DARCAVEL_WERROR=ON -DARCAVEL_UNITY=ON -DARCAVEL_LINKER=lld >/dev/null
targets=()
labels=
for t in $tests; do
  targets+=("test_$t")
  labels+="${labels:+|}^$t\$"
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
cd "$build"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$test_jobs" -L "$labels" -E "$exclude" "$@"
