#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing (the test tier of tools/setup.sh), then configures
# and builds unibite, its tests and benchmarks and the score board into
# build/. Extra arguments go to CMake's configure step. The tests, benchmarks
# and the board are asked for by name: tools/play.sh may have configured
# build/ without them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" test
cmake -S "$root" -B "$root/build" -DUNIBITE_TESTS=ON -DUNIBITE_BENCH=ON -DUNIBITE_BOARD=ON "$@" >/dev/null
cmake --build "$root/build" -j "$(nproc)"
