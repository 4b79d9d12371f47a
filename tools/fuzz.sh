#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer harnesses with clang (build-fuzz/, apart from the gcc
# builds) and runs each for a fixed time, seeded from the bad-input corpus.
#
#   tools/fuzz.sh [SECONDS] [HARNESS...]     (default: 25 s each, image font)
#
# New inputs that reach new code are kept in build-fuzz/found/HARNESS, so a
# longer run on demand (tools/fuzz.sh 3600) goes on from where the last one
# stopped. A crash, a leak or a sanitizer report fails the run; the input is
# left in build-fuzz/ as crash-* / leak-* / timeout-*.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-25}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(image font)
"$root/tools/setup.sh" test
build="$root/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DUNIBITE_FUZZ=ON -DUNIBITE_WERROR=ON \
  -DUNIBITE_TESTS=OFF -DUNIBITE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for h in "${harnesses[@]}"; do
  found="$build/found/$h"
  mkdir -p "$found"
  case $h in
    image) seeds=("$build/corpus/images" "$build/corpus/fixture/r"); opts=(-max_len=65536) ;;
    font) seeds=("$build/corpus/fonts"); opts=(-max_len=65536) ;;
  esac
  echo "fuzz: $h for ${seconds}s" >&2
  # The loaders warn on stderr for every bad input; only the fuzzer's own
  # lines and any report are kept.
  (cd "$build" && "$build/tests/fuzz/fuzz_$h" "${opts[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=1024 -print_final_stats=1 "$found" "${seeds[@]}" 2>&1) |
    grep -v '^unibite: cannot' | tail -n 40
done
