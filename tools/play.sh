#!/usr/bin/env bash
# Sets everything up and starts the game in a window. The game reads r/ (and
# azuki.ttf, when present) from its working directory: the build directory
# holds both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh"
if [ -f "$root/azuki.ttf" ] && [ ! -e "$root/build/azuki.ttf" ]; then
  ln -s "$root/azuki.ttf" "$root/build/azuki.ttf"
fi
cd "$root/build"
exec ./unibite
