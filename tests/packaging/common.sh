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

cleanup() {
  [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
