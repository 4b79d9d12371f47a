#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks the result: the tree
# (both programs, with the pictures and sounds as the build rendered them),
# the menu entry and the metainfo pass their validators, the game started
# through the menu entry's command (and through a moved copy of the tree)
# stays in the folder it was started in and finds every picture and sound
# the build rendered, and a player who cannot write into the tree records,
# verifies and plays a round in a folder of their own.
# Usage: install_test.sh CMAKE BUILD_DIR
set -uo pipefail
cmake=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/common.sh"
trap cleanup EXIT

prefix="$work/first place/usr"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# The tree.
for program in unibite unibite-replay; do
  [ -x "$prefix/bin/$program" ] && [ -f "$prefix/share/man/man6/$program.6.gz" ] ||
    fail "no bin/$program with its manual page"
done
# The pictures and the sounds, each exactly as the build rendered it.
for kind in png:pictures wav:sounds; do
  ext=${kind%%:*}
  built=0
  for file in "$build"/r/*."$ext"; do
    [ -e "$file" ] || continue
    cmp -s "$file" "$prefix/share/unibite/r/$(basename "$file")" ||
      fail "$(basename "$file") not installed as built"
    built=$((built + 1))
  done
  installed=$(find "$prefix/share/unibite/r" -name "*.$ext" | wc -l)
  [ "$installed" -eq "$built" ] || fail "$installed ${kind#*:} installed, the build has $built"
done
for f in share/doc/unibite/LICENSE; do
  [ -f "$prefix/$f" ] || fail "no $f"
done

entries=("$prefix"/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] || fail "expected one menu entry"
entry=${entries[0]}
id=$(basename "$entry" .desktop)
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo named after the entry ($id)"

desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
# Pedantic: not even a hint may be given. AppStream before 1.0 (Debian 12
# has 0.16) does not know the <developer> of 1.0 yet, and says only that.
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "appstreamcli rejects $metainfo"; }
known='^$'
appstreamcli --version | grep -Eq 'version: 0\.' && known=': unknown-tag developer$'
grep '^[IPWE]: ' "$work/as.log" | grep -Ev "$known" >&2 &&
  { cat "$work/as.log" >&2; fail "appstreamcli finds fault with $metainfo"; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $id.desktop"

icon=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon" = "$id" ] || fail "entry's icon is '$icon', expected '$id'"
hicolor="$prefix/share/icons/hicolor"
[ -f "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"
for size in 16 32 48 128 256; do
  png="$hicolor/${size}x$size/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x$size icon"
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')
  [ "$dims" = "${size}x$size" ] || fail "${size}x$size icon is $dims"
done

start_xvfb
exec_line=$(sed -n 's/^Exec=//p' "$entry")
eval "set -- $exec_line"
check_game "$prefix/bin/unibite" "$@"

# A moved tree, started through a symbolic link to its command.
moved="$work/moved/elsewhere"
mkdir -p "$work/moved" "$work/bin"
mv "$prefix" "$moved"
ln -s "$moved/bin/unibite" "$work/bin/unibite"
check_game "$moved/bin/unibite" "$work/bin/unibite"
check_player "$work/bin/unibite" "$moved/bin/unibite-replay" "$moved"

echo "installed tree, menu entry, metainfo and icons are good; the game finds its files from anywhere and a player records and plays in a folder of their own"
