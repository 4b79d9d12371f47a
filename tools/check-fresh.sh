#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries the README's two commands as a new player would, in a clone of this
# repository on a fresh Debian 12: as an ordinary user with sudo (the
# default) or as root (--root). tools/play.sh runs first without a display
# (it must set up what playing needs and no more, build, and say that there
# is no display), then under an X server (the game's window must appear; a
# screenshot is taken), then tools/test.sh must pass.
# Usage (as root): tools/check-fresh.sh [--root]
# Writes build/check-fresh-play.png and build/check-fresh-*.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/clean-debian.sh"
enter_namespace "$@"
trap drop_debian EXIT

who=player
[ "${1:-}" = --root ] && who=root
out="$root/build/check-fresh"

new_debian
in_debian apt-get update -qq
if [ "$who" = root ]; then
  home=/root
else
  home=/home/player
  in_debian apt-get install -y -qq --no-install-recommends sudo >/dev/null
  in_debian useradd -m -G sudo -s /bin/bash player
  echo 'player ALL=(ALL:ALL) NOPASSWD: ALL' >"$croot/etc/sudoers.d/player"
  chmod 440 "$croot/etc/sudoers.d/player"
fi
git clone -q "$root" "$croot$home/unibite"
in_debian chown -R "$who:" "$home/unibite"

# Runs a command as the player in the clone, with the environment of a login.
as_player() {
  in_debian runuser -u "$who" -- env HOME="$home" USER="$who" LANG=C.UTF-8 "$@"
}

echo "1. tools/play.sh without a display (sets up and builds) ..." >&2
if as_player sh -c "cd ~/unibite && exec tools/play.sh" >"$out-setup.log" 2>&1; then
  die "tools/play.sh without a display succeeded; see $out-setup.log"
fi
grep -q 'no display' "$out-setup.log" || die "tools/play.sh did not say that there is no display; see $out-setup.log"
tail -n1 "$out-setup.log" >&2
# It builds the replay tool the README has players run for --verify.
in_debian test -x "$home/unibite/build/unibite-replay" ||
  die "tools/play.sh did not build unibite-replay"
# The play command sets up what building and playing need, nothing of the
# tests' tier.
for p in libgtest-dev libbenchmark-dev clang-14 xvfb lintian debootstrap; do
  if in_debian dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    die "tools/play.sh installed $p, which only the tests need"
  fi
done

echo "2. tools/play.sh under an X server ..." >&2
# What this check itself needs: the X server, xwininfo and xwd.
in_debian apt-get install -y -qq --no-install-recommends xvfb x11-utils x11-apps >/dev/null
start_x
as_player env DISPLAY="$display" sh -c "cd ~/unibite && exec tools/play.sh" >"$out-play.log" 2>&1 &
play=$!
for _ in $(seq 20); do
  in_debian xwininfo -root -tree -display "$display" 2>/dev/null | grep -q '640x480' && break
  kill -0 "$play" 2>/dev/null || { cat "$out-play.log" >&2; die "tools/play.sh ended without a window"; }
  sleep 1
done
in_debian xwininfo -root -tree -display "$display" | grep '640x480' >&2 || die "no 640x480 window appeared"
sleep 1
screenshot "$root/build/check-fresh-play.png"
stop_debian_processes unibite
wait "$play" 2>/dev/null || true

echo "3. tools/test.sh ..." >&2
if ! as_player sh -c "cd ~/unibite && exec tools/test.sh" >"$out-test.log" 2>&1; then
  tail -n 30 "$out-test.log" >&2
  die "tools/test.sh failed; see $out-test.log"
fi
grep 'tests passed' "$out-test.log" >&2
echo "the README's commands work on a fresh Debian 12 as $who" >&2
