#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The canvas in the browser against the desktop: the play frame and the
# game-over fade of unibite-bench composed by unibite-wasm-bench as
# WebAssembly under node (the browser's kernels) and natively with the SSE2
# kernels, in turn, on the same pictures, round after round; each round
# prints its ratios and the last lines the range of each.
#
#   tools/wasm_bench.sh [ROUNDS [CPU]]    5 rounds; CPU pins both (taskset -c)
#
# The browser's build (build-web/) is made by tools/web.sh when it is not
# there yet; the desktop build is build/ (or UNIBITE_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
cpu=${2:-}
native=${UNIBITE_BUILD:-$root/build}
web=$root/build-web
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

[ -f "$web/CMakeCache.txt" ] || "$root/tools/web.sh" >/dev/null
# Debian's Emscripten finds its node modules there.
export NODE_PATH=/usr/share/nodejs
cmake --build "$native" -j "$jobs" --target unibite-wasm-bench >/dev/null
cmake --build "$web" -j "$jobs" --target unibite-wasm-bench >/dev/null
art=$web/wasm-bench-art.bin
(cd "$native" && ./unibite-wasm-bench --write-art "$art" >/dev/null)

pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")
# The Emscripten of Debian 12 loads its module with fetch() where node has
# one, which cannot read a file: node's is turned off.
module=(node --no-experimental-fetch "$web/bench/wasm/unibite-wasm-bench.js")
"${pin[@]}" "${module[@]}" --check --art "$art"

value() { sed -n "s/^$1 //p" <<<"$2"; }
plays=() fades=()
for round in $(seq "$rounds"); do
  w=$("${pin[@]}" "${module[@]}" --art "$art" --frames 600)
  n=$("${pin[@]}" "$native/unibite-wasm-bench" --art "$art" --canvas_isa=sse2 --frames 600)
  p=$(awk -v a="$(value play "$w")" -v b="$(value play "$n")" 'BEGIN { printf "%.2f", a / b }')
  f=$(awk -v a="$(value fade "$w")" -v b="$(value fade "$n")" 'BEGIN { printf "%.2f", a / b }')
  plays+=("$p")
  fades+=("$f")
  echo "round $round: play $(value play "$w") us (node) / $(value play "$n") us (sse2) = $p;" \
    "fade $(value fade "$w") / $(value fade "$n") = $f"
done
range() { printf '%s\n' "$@" | sort -n | sed -n '1p;$p' | paste -sd ' ' | sed 's/ /-/'; }
echo "play wasm/sse2 $(range "${plays[@]}")"
echo "fade wasm/sse2 $(range "${fades[@]}")"
