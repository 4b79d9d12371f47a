#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds unibite and runs the canvas benchmark; arguments go to the benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh"
exec "$root/build/unibite-bench" "$@"
