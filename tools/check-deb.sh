#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries the Debian package on a fresh Debian 12: installs it with dpkg and
# apt-get -f install, checks that the programs' libraries are all there,
# starts the command of its menu entry as an ordinary user under an X server
# for a few seconds and takes a screenshot; then that user records a round
# in their home folder, verifies it with unibite-replay and plays it, and
# apt-get purge must leave nothing of the package behind.
# Usage (as root): tools/check-deb.sh [PACKAGE.deb]
# Without a package, builds one (tools/package.sh). Writes build/check-deb.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/clean-debian.sh"
enter_namespace "$@"
trap drop_debian EXIT

if [ $# -ge 1 ]; then
  deb=$(readlink -f "$1")
else
  deb=$("$root/tools/package.sh")
fi
[ -f "$deb" ] || die "no package $deb"
echo "package: $deb"

new_debian
cp "$deb" "$croot/tmp/unibite.deb"
in_debian apt-get update -qq
# dpkg alone stops at the missing dependencies; apt-get -f brings them in.
in_debian dpkg -i /tmp/unibite.deb >/dev/null 2>&1 || true
in_debian apt-get -f install -y -qq --no-install-recommends >/dev/null
in_debian dpkg-query -W -f='${Status} ${Version}\n' unibite | grep -q 'install ok installed' ||
  die "unibite did not install"
if in_debian ldd /usr/games/unibite /usr/games/unibite-replay | grep 'not found'; then
  die "the installed programs lack libraries"
fi
echo "installed: $(in_debian dpkg-query -W -f='${Package} ${Version}' unibite)"

# What the check itself needs, after the package's own dependencies.
in_debian apt-get install -y -qq --no-install-recommends xvfb x11-apps >/dev/null
in_debian useradd -m player

entry=$(ls "$croot"/usr/share/applications/*.desktop)
command=$(sed -n 's/^Exec=//p' "$entry")
echo "menu entry: ${entry#"$croot"}, command: $command"
start_x
in_debian runuser -u player -- env HOME=/home/player DISPLAY="$display" sh -c "cd && exec $command" \
  2>"$cache/game.err" &
game_pid=$!
sleep 3
kill -0 "$game_pid" 2>/dev/null || { cat "$cache/game.err" >&2; die "the game ended at once"; }
screenshot "$root/build/check-deb.png"
stop_debian_processes unibite
wait "$game_pid" 2>/dev/null || true
if [ -s "$cache/game.err" ]; then
  echo "the game said:" && sed 's/^/  /' "$cache/game.err"
fi
echo "the game ran from its menu entry; screenshot: build/check-deb.png"

# A round in the player's home folder: recorded (ended as a desktop session
# ends it), verified and played again.
as_player() {
  in_debian runuser -u player -- env HOME=/home/player DISPLAY="$display" SDL_AUDIODRIVER=dummy \
    sh -c 'cd && exec "$@"' player "$@"
}
as_player /usr/games/unibite --record round.rec 2>"$cache/record.err" &
game_pid=$!
sleep 3
stop_debian_processes unibite
wait "$game_pid" || { cat "$cache/record.err" >&2; die "recording a round failed"; }
[ -s "$croot/home/player/round.rec" ] || die "no round.rec in the player's home folder"
as_player /usr/games/unibite-replay --keys round.rec --verify | grep '^verified: ' ||
  die "the recording does not verify"
as_player timeout 30 /usr/games/unibite --play round.rec || die "the recording does not play"
echo "the player recorded, verified and played a round in their home folder"

# Purged, the package leaves none of its files or folders behind.
in_debian dpkg-query -L unibite >"$cache/unibite.files"
in_debian apt-get purge -y -qq unibite >/dev/null
left=$(while IFS= read -r f; do
  [ "$f" = /. ] && continue
  [ -e "$croot$f" ] || [ -L "$croot$f" ] || continue
  # Folders the system or other packages own stay.
  [ -d "$croot$f" ] && in_debian dpkg-query -S "$f" >/dev/null 2>&1 && continue
  echo "$f"
done <"$cache/unibite.files")
[ -z "$left" ] || die "apt-get purge left behind: $left"
echo "apt-get purge left nothing behind"
