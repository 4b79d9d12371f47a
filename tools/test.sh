#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up (the test tier of tools/setup.sh) and runs the whole test suite through ctest: first the
# plain build (build/), then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), where any report fails the run.
# Tests labelled "slow" (real-window runs, benchmarks) are left out of the
# sanitizer pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/build.sh" -DUNIBITE_WERROR=ON
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "test: sanitizer build (build-asan/)" >&2
cmake -S "$root" -B "$root/build-asan" -DUNIBITE_WERROR=ON -DUNIBITE_SANITIZE=ON \
  -DUNIBITE_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" -LE slow)

# A short soak and a short fuzzing run; longer ones on demand with
# tools/soak.sh [FRAMES] and tools/fuzz.sh [SECONDS].
"$root/tools/soak.sh" 20000
"$root/tools/fuzz.sh" 20
