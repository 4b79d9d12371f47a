#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Without a display, or with a video driver that does not exist, the game says
# what failed in one line on stderr and ends with status 1, before it reads
# any of its files.
set -uo pipefail
game=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

check() {
  local what=$1 expect=$2; shift 2
  (cd "$work" && timeout 10 env "$@" "$game" >/dev/null 2>"$work/err")
  local status=$?
  local lines
  lines=$(wc -l <"$work/err")
  if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q "$expect" "$work/err"; then
    echo "FAIL: $what: status $status, stderr:" >&2
    cat "$work/err" >&2
    fail=1
  else
    echo "ok: $what: $(cat "$work/err")"
  fi
}

check "no display" "cannot open a window: no display" \
  -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work"
# Without XDG_RUNTIME_DIR the Wayland library would print its own complaint.
check "no display, no runtime folder" "cannot open a window: no display" \
  -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR
check "no display, a runtime folder that does not exist" "cannot open a window: no display" \
  -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work/none"
check "unknown video driver" "cannot open a window: video driver \"nonexistent\"" \
  -u DISPLAY SDL_VIDEODRIVER=nonexistent
exit $fail
