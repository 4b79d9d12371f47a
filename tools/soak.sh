#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A soak: the replay tool drives the game with random keys through every
# scene and mode for FRAMES frames (default 1000000) in the sanitizer build,
# sampling its resident memory. Fails on any sanitizer report, on an early
# end, or when memory grows after warming up (the first fifth of the run).
#
#   tools/soak.sh [FRAMES] [SEED]
#
# Expects build-asan/ (tools/test.sh makes it). ASan's quarantine of freed
# memory is kept at 4 MiB so that it cannot pass for growth.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-1000000}
seed=${2:-1}
build="$root/build-asan"
replay="$build/unibite-replay"
fixture="$build/corpus/fixture"
[ -x "$replay" ] && [ -d "$fixture" ] || { echo "soak: build-asan/ is missing; run tools/test.sh" >&2; exit 1; }
every=$((frames / 20 > 0 ? frames / 20 : 1))
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:quarantine_size_mb=4
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$(date +%s.%N)
(cd "$fixture" && "$replay" --random-keys "$seed" --seed "$seed" --frames "$frames" \
   --rss-every "$every" >"$log")
end=$(date +%s.%N)
python3 - "$log" "$frames" "$start" "$end" <<'PY'
import sys
path, frames, start, end = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
samples = [tuple(map(int, l.split()[1:3])) for l in open(path) if l.startswith("rss ")]
if not samples or samples[-1][0] != frames:
    sys.exit("soak: the run ended before frame %d" % frames)
warm = [kib for frame, kib in samples if frame >= frames // 5]
growth = max(warm) - warm[0]
print("soak: %d frames in %.1f s (%.2f ms a frame), resident %d KiB after warm-up, growth %d KiB"
      % (frames, end - start, 1000 * (end - start) / frames, warm[0], growth))
if growth > 4096:
    sys.exit("soak: memory grew by %d KiB after warm-up" % growth)
PY
