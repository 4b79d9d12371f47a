#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test suite, in one of two modes:
#
#   tools/test.sh        everything (what CI runs): sets up the test tier of
#                        tools/setup.sh, builds build/ with warnings as errors
#                        and runs the whole suite through ctest; builds the
#                        same suite with AddressSanitizer and
#                        UndefinedBehaviorSanitizer in build-asan/ and runs it
#                        again (tests labelled "slow", real windows, packaging,
#                        the browser and the benchmarks' smoke runs, are left
#                        out there); then a short soak and a short fuzzing run
#   tools/test.sh quick  the build and the suite without the tests labelled
#                        "slow" or "web": for the edit-build-test loop
#
# Every phase runs, even after one failed, and says how long it took; the
# last line sums up: "test: N passed, N failed" over the ctest runs, with the
# phases that failed named before it. Exits 1 when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-full}
case $mode in
  full | quick) ;;
  *)
    echo "usage: tools/test.sh [quick]" >&2
    exit 2
    ;;
esac
jobs=$(nproc)
passed=0
failed=0
failed_phases=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# phase NAME COMMAND...: runs the command, prints its time, and keeps ctest's
# counts when it was a ctest run.
phase() {
  local name=$1 start status counts
  shift
  echo "test: --- $name" >&2
  start=$(date +%s)
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
  if [ -n "$counts" ]; then
    set -- $counts
    failed=$((failed + $1))
    passed=$((passed + $2 - $1))
  fi
  if [ "$status" -ne 0 ]; then
    failed_phases+=("$name")
    [ -n "$counts" ] || failed=$((failed + 1))
  fi
  echo "test: --- $name: $( [ "$status" -eq 0 ] && echo ok || echo "FAILED (status $status)") in $(($(date +%s) - start)) s" >&2
}

# A build that fails leaves nothing to test.
build_or_stop() {
  phase "$@"
  if [ ${#failed_phases[@]} -gt 0 ]; then
    echo "test: ${failed_phases[*]} failed" >&2
    echo "test: $passed passed, $((failed)) failed"
    exit 1
  fi
}

started=$(date +%s)
build_or_stop build "$root/tools/build.sh" -DUNIBITE_WERROR=ON
if [ "$mode" = quick ]; then
  phase suite bash -c "cd '$root/build' && ctest --output-on-failure -j '$jobs' -LE 'slow|web'"
else
  phase suite bash -c "cd '$root/build' && ctest --output-on-failure -j '$jobs'"
  phase "sanitizer build" bash -c "cmake -S '$root' -B '$root/build-asan' -DUNIBITE_WERROR=ON \
    -DUNIBITE_SANITIZE=ON -DUNIBITE_BENCH=OFF >/dev/null && cmake --build '$root/build-asan' -j '$jobs'"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  phase "sanitizer suite" bash -c "cd '$root/build-asan' && ctest --output-on-failure -j '$jobs' -LE slow"
  # A short soak and a short fuzzing run; longer ones on demand with
  # tools/soak.sh [FRAMES] and tools/fuzz.sh [SECONDS].
  phase soak "$root/tools/soak.sh" 20000
  phase fuzz "$root/tools/fuzz.sh" 20
fi
elapsed=$(($(date +%s) - started))
if [ ${#failed_phases[@]} -gt 0 ]; then
  echo "test: failed: ${failed_phases[*]} ($mode run, $((elapsed / 60)) min $((elapsed % 60)) s)" >&2
  echo "test: $passed passed, $failed failed"
  exit 1
fi
echo "test: every phase passed ($mode run, $((elapsed / 60)) min $((elapsed % 60)) s)" >&2
echo "test: $passed passed, $failed failed"
