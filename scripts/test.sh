#!/usr/bin/env bash
# Sets everything up on a fresh machine, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Extra arguments go to ctest
# (for example: scripts/test.sh -R Zip).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Each step says how long it took (CI's time limit is the sum),
# and what processor time its children had used by then (user and system, from `times`).
step() {
  echo "test.sh: $1 took $((SECONDS - step_start)) s; the shell's and its children's CPU so far:"
  times
  step_start=$SECONDS
}
step_start=$SECONDS
bash "$root/scripts/install-deps.sh" --tests
step "installing packages"
build=${ARCAVEL_BUILD_DIR:-$root/build/asan}
jobs=${ARCAVEL_JOBS:-$(nproc)}
# Many tests wait on servers, child programs and X servers: half as many tests again as cores
# keep the cores busy.
test_jobs=${ARCAVEL_TEST_JOBS:-$((jobs + (jobs + 1) / 2))}
export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# LeakSanitizer checks the engine tests and the programs they start; what Qt keeps until the
# process ends (its global objects, caches, plugins) is left out by tests/lsan-qt.supp. The window
# tests turn it off for themselves and their programs (tests/support/WindowTestMain.cpp).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan-qt.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# Line tables (-g1) are all the sanitizers' reports need, and keep the build a third the size.
# -O1 is the level the sanitizers are made for: every check stays, the reports keep their
# frames, and the libraries compile in about 70 % of the time -O2 takes (the release build
# keeps its own optimisation).
# lld (scripts/packages-test.txt) links the sanitizer programs two to three times faster.
# clang compiles the sanitizer build where it is installed (the test packages install it; a build
# folder configured before keeps its compiler). Its test programs compile in about half the time,
# and its programs start several times faster: the other compiler registers each of UBSan's
# check records as a global of AddressSanitizer, about 370,000 in the program, at every start of
# every program a test runs. The release build keeps the system's compiler.
compilers=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v clang >/dev/null && command -v clang++ >/dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compilers[@]}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DARCAVEL_SANITIZE=ON -DARCAVEL_WERROR=ON -DARCAVEL_UNITY=ON -DARCAVEL_LINKER=lld >/dev/null
cmake --build "$build" -j "$jobs"
step "building"
# Each header alone (parsed, no code made): a header that compiles only after another fails here.
cmake --build "$build" -j "$jobs" --target arcavel_headers_alone arcavel_test_headers_alone
step "compiling each header alone"
cd "$build"
# Every process the tests start carries this mark; what still carries it after the run was
# left behind by a test.
export ARCAVEL_TEST_RUN="$$-$(date +%s%N)"
# Each case that skips itself writes its name and reason here (tests/support/TestSupport.cpp).
export ARCAVEL_SKIPPED_LOG="$build/skipped-cases.txt"
rm -f "$build/failed-tests.txt"
: >"$ARCAVEL_SKIPPED_LOG"
set +e
ctest --output-on-failure -j "$test_jobs" --timeout 900 --output-junit "$build/ctest-results.xml" "$@"
code=$?
step "testing"
set -e
bash "$root/scripts/leftover-processes.sh" "$ARCAVEL_TEST_RUN" $$ || code=1
# A case that skipped beside passing ones would pass unseen: each skip must be allowed, with its
# reason, in tests/AllowedSkips.txt.
python3 "$root/scripts/check-skips.py" "$ARCAVEL_SKIPPED_LOG" "$root/tests/AllowedSkips.txt" \
  "$build/ctest-results.xml" || code=1
# The failures once more at the end, with the last lines of each one's output: in a long log
# they sit far above.
if [ "$code" != 0 ] && [ -f "$build/ctest-results.xml" ]; then
  python3 "$root/scripts/failed-tests.py" "$build/ctest-results.xml" | tee "$build/failed-tests.txt"
fi
exit "$code"
