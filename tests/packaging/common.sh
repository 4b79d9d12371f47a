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
# checks after a moment that it became the installed program $1, still
# running in /, where it was started, and that it found every picture and
# sound the build at $build rendered (any line about one fails).
#   check_game PROGRAM COMMAND...
check_game() {
  local program=$1
  shift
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
  [ "$cwd" = / ] || fail "the game runs in '$cwd', not in the folder it was started in"
  [ "$exe" = "$(readlink -f "$program")" ] ||
    fail "the command started '$exe', not the installed game"
  if grep -E '^unibite: cannot (load|install)' "$work/game.err"; then
    fail "the installed game misses some of its files"
  fi
  return 0
}

# A player's round with the installed commands: in a folder of the player's
# own, as a user who cannot write into the installed tree (as root: a user
# id of no account, through setpriv; otherwise the tree is made read-only),
# `unibite --record round.rec` puts the recording there, unibite-replay
# verifies it and `unibite --play` shows it, all of them finding the game's
# files from their own place; nothing in the installed tree changes.
#   check_player GAME_COMMAND REPLAY_COMMAND TREE
check_player() {
  local game=$1 replay=$2 tree=$3 as=() status
  local home="$work/player home"
  mkdir -p "$home"
  find "$tree" -type f -exec sha256sum {} + | sort >"$work/tree.before"
  if [ "$(id -u)" -eq 0 ]; then
    local uid=64123
    chown "$uid:$uid" "$home"
    chmod 755 "$work"
    as=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
  else
    chmod -R a-w "$tree"
  fi
  # In the player's folder, which is all they may write. A subshell that
  # becomes the command, so that its process id is the game's.
  run_as() {
    cd "$home" && exec "${as[@]}" env HOME="$home" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$@"
  }
  (run_as "$game" --record round.rec) 2>"$work/record.err" &
  game_pid=$!
  sleep 2
  [ "$(readlink "/proc/$game_pid/cwd")" = "$(readlink -f "$home")" ] ||
    fail "the recording game runs in '$(readlink "/proc/$game_pid/cwd")', not in the player's folder"
  kill -TERM "$game_pid"
  wait "$game_pid"
  status=$?
  game_pid=
  [ "$status" -eq 0 ] && [ ! -s "$work/record.err" ] ||
    { cat "$work/record.err" >&2; fail "recording in the player's folder: status $status"; }
  [ -s "$home/round.rec" ] || fail "no round.rec in the player's folder"
  (run_as "$replay" --keys round.rec --verify) >"$work/verify.out" 2>"$work/verify.err" ||
    { cat "$work/verify.err" >&2; fail "the installed unibite-replay cannot verify round.rec"; }
  grep -q '^verified: ' "$work/verify.out" || fail "unibite-replay said: $(cat "$work/verify.out")"
  (run_as timeout 20 "$game" --play round.rec) 2>"$work/play.err" ||
    { cat "$work/play.err" >&2; fail "the installed game cannot play round.rec"; }
  [ ! -s "$work/play.err" ] || { cat "$work/play.err" >&2; fail "playing round.rec said something"; }
  [ "$(id -u)" -eq 0 ] || chmod -R u+w "$tree"
  find "$tree" -type f -exec sha256sum {} + | sort >"$work/tree.after"
  cmp -s "$work/tree.before" "$work/tree.after" || fail "the installed tree changed"
  return 0
}

cleanup() {
  [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
  [ -d "$work" ] && chmod -R u+w "$work" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
