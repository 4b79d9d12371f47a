# SPDX-License-Identifier: MIT
# Helpers shared by the packaging tests.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts a private X server on a free display and exports DISPLAY; the
# server is stopped when the test exits.
start_xvfb() {
  local fifo="$work/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local display
  read -r -t 20 display <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=":$display"
}

# Starts a command as the menu would (from /, on the X11 video driver), and
# checks after a moment that it became the installed program $2, still
# running, in the data directory $1, and that it found every picture the
# build at $build rendered.
#   check_game DATA_DIR PROGRAM COMMAND...
check_game() {
  local data=$1 program=$2
  shift 2
  (cd / && exec env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$@") 2>"$work/game.err" &
  game_pid=$!
  sleep 1.5
  kill -0 "$game_pid" 2>/dev/null ||
    { cat "$work/game.err" >&2; fail "the game ended at once ($*)"; }
  local cwd exe
  cwd=$(readlink "/proc/$game_pid/cwd")
  exe=$(readlink "/proc/$game_pid/exe")
  kill "$game_pid"
  wait "$game_pid" 2>/dev/null
  game_pid=
  [ "$cwd" = "$(readlink -f "$data")" ] ||
    fail "the game runs in '$cwd', not in its data directory"
  [ "$exe" = "$(readlink -f "$program")" ] ||
    fail "the command started '$exe', not the installed game"
  # Every picture the build has must be found; art still missing from the
  # build may be reported.
  local line name
  while IFS= read -r line; do
    name=$(sed -n 's/^unibite: cannot load image "r\/\([^"]*\)".*/\1/p' <<<"$line")
    [ -n "$name" ] && [ -e "$build/r/$name" ] && fail "installed game cannot load r/$name: $line"
  done <"$work/game.err"
  return 0
}

cleanup() {
  [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
