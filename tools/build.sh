#!/usr/bin/env bash
# Installs what is missing (the test tier of tools/setup.sh), then configures
# and builds unibite, its tests and benchmarks into build/. Extra arguments go
# to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" test
cmake -S "$root" -B "$root/build" "$@" >/dev/null
cmake --build "$root/build" -j "$(nproc)"
