#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and playing need (tools/setup.sh play), builds the
# game and its replay tool (unibite-replay, which checks recordings) into
# build/ and starts the game. Only the programs are built: a new build is
# configured without the tests and benchmarks, so that their libraries are
# not needed (a build that tools/test.sh configured keeps them). The game
# finds r/ (and azuki.ttf, when present) beside itself in build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/tools/setup.sh" play
options=()
[ -f "$build/CMakeCache.txt" ] || options=(-DUNIBITE_TESTS=OFF -DUNIBITE_BENCH=OFF)
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target unibite unibite-replay
if [ -f "$root/azuki.ttf" ] && [ ! -e "$build/azuki.ttf" ]; then
  ln -s "$root/azuki.ttf" "$build/azuki.ttf"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "play: built, but there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)" >&2
  exit 1
fi
cd "$build"
exec ./unibite
