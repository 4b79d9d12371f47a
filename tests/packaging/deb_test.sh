#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package as tools/package.sh does (in a build of its own,
# with Debian's hardening flags) and checks what it declares and holds: the
# libraries and the Japanese faces it needs, every picture and sound of the build, Debian's layout for games with
# the copyright file, changelog and manual page, no error, warning or
# hardening remark from lintian, the packaged game started from anywhere
# finding all of its files, and a player recording, verifying and playing a
# round with the packaged commands in a folder of their own.
# Usage: deb_test.sh SOURCE_DIR PACKAGE_BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/common.sh"
trap cleanup EXIT

deb=$("$source_dir/tools/package.sh" "$build" 2>"$work/package.log") ||
  { cat "$work/package.log" >&2; fail "tools/package.sh failed"; }
[ -f "$deb" ] || fail "tools/package.sh named no package: '$deb'"

[ "$(dpkg-deb -f "$deb" Package)" = unibite ] || fail "package is not named unibite"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "package is not in the games section"
depends=$(dpkg-deb -f "$deb" Depends)
# Whether Depends names package $1 (alternatives and versions aside).
declares() {
  tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$1"
}
for need in libsdl2-2.0-0 libpng16-16 libc6 fonts-motoya-l-maruberi fonts-ipafont-gothic; do
  declares "$need" || fail "Depends lacks $need: $depends"
done
# Every library the program links must come from a declared package.
dpkg-deb -x "$deb" "$work/root"
game="$work/root/usr/games/unibite"
replay="$work/root/usr/games/unibite-replay"
[ -x "$game" ] && [ -x "$replay" ] || fail "no /usr/games/unibite and unibite-replay in the package"
for lib in $(objdump -p "$game" "$replay" | awk '/NEEDED/ {print $2}' | sort -u); do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|64bit/ {print $NF; exit}')
  [ -n "$path" ] || path=$(ldconfig -p | awk -v l="$lib" '$1 == l {print $NF; exit}')
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1)
  [ -z "$owner" ] && owner=$(dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1)
  [ -n "$owner" ] || fail "cannot tell which package holds $lib"
  declares "$owner" || fail "$lib comes from $owner, not in Depends: $depends"
done

for f in usr/games/unibite usr/share/games/unibite/r usr/share/metainfo \
         usr/share/applications usr/share/icons/hicolor/16x16/apps \
         usr/share/doc/unibite/copyright usr/share/doc/unibite/changelog.gz \
         usr/share/man/man6/unibite.6.gz usr/share/man/man6/unibite-replay.6.gz; do
  [ -e "$work/root/$f" ] || fail "package lacks /$f"
done
# The build's pictures and sounds, all of them, are in the package's data.
for kind in png wav; do
  [ "$(find "$work/root/usr/share/games/unibite/r" -name "*.$kind" | wc -l)" -eq \
    "$(find "$build/r" -maxdepth 1 -name "*.$kind" | wc -l)" ] ||
    fail "the package lacks some of the build's r/*.$kind"
done
grep -qx 'Exec=/usr/games/unibite' "$work"/root/usr/share/applications/*.desktop ||
  fail "the packaged menu entry does not run /usr/games/unibite"
for program in "$game" "$replay"; do
  if nm "$program" 2>&1 | grep -q ' T main$'; then
    fail "the packaged $(basename "$program") is not stripped"
  fi
done
# The changelog names the package's version (lintian reads only its form).
version=$(dpkg-deb -f "$deb" Version)
zcat "$work/root/usr/share/doc/unibite/changelog.gz" | head -n1 | grep -qF "unibite ($version)" ||
  fail "the changelog's first entry is not for version $version"

# lintian, with the informational tags shown: the hardening tags
# (hardening-no-fortify-functions, hardening-no-bindnow ...) are among them.
lintian --display-info --pedantic "$deb" >"$work/lintian.log" 2>"$work/lintian.err"
status=$?
if [ "$status" -ne 0 ] || grep -Eq '^[EW]: |hardening-' "$work/lintian.log"; then
  cat "$work/lintian.log" "$work/lintian.err" >&2
  fail "lintian finds fault with the package (status $status)"
fi

# The packaged game, started from / and through a symbolic link, finds its
# files; a player's round in a folder of their own.
start_xvfb
check_game "$game" "$game"
ln -s "$game" "$work/unibite"
check_game "$game" "$work/unibite"
check_player "$work/unibite" "$replay" "$work/root"

echo "package $(basename "$deb") declares its dependencies, is laid out as Debian's games and passes lintian"
sed 's/^/  lintian: /' "$work/lintian.log"
