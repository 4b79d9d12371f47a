#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a score board locally: installs the board's libraries (tools/setup.sh
# board), builds unibite-board and the replay tool it verifies with into
# build/, and starts it with the arguments given, by default on an SQLite
# file in the working directory:
#
#   tools/board.sh                                   # --db scores.sqlite, 127.0.0.1:8080
#   tools/board.sh --db postgresql:///unibite        # a local PostgreSQL database
#   tools/board.sh --db scores.sqlite --listen 127.0.0.1:9000
#
# The options of unibite-board are in the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/tools/setup.sh" board
options=()
[ -f "$build/CMakeCache.txt" ] || options=(-DUNIBITE_TESTS=OFF -DUNIBITE_BENCH=OFF)
cmake -S "$root" -B "$build" -DUNIBITE_BOARD=ON "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target unibite-board unibite-replay
[ $# -gt 0 ] || set -- --db scores.sqlite
exec "$build/unibite-board" "$@"
