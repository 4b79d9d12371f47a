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
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "play: built, but there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)" >&2
  exit 1
fi
cd "$root/build"
exec ./unibite
