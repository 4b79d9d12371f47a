#!/usr/bin/env bash
# Sets everything up and runs the whole test suite through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh" -DUNIBITE_WERROR=ON
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"
