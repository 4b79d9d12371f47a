#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what it declares and holds:
# the libraries and the Japanese face it needs, and the same tree under /usr.
# Usage: deb_test.sh CPACK BUILD_DIR
set -uo pipefail
cpack=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/common.sh"
trap cleanup EXIT

(cd "$build" && "$cpack" -G DEB -B "$work" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = unibite ] || fail "package is not named unibite"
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
game="$work/root/usr/libexec/unibite/unibite"
[ -x "$game" ] || fail "no /usr/libexec/unibite/unibite in the package"
for lib in $(objdump -p "$game" | awk '/NEEDED/ {print $2}'); do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|64bit/ {print $NF; exit}')
  [ -n "$path" ] || path=$(ldconfig -p | awk -v l="$lib" '$1 == l {print $NF; exit}')
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1)
  [ -z "$owner" ] && owner=$(dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1)
  [ -n "$owner" ] || fail "cannot tell which package holds $lib"
  declares "$owner" || fail "$lib comes from $owner, not in Depends: $depends"
done

for f in usr/bin/unibite usr/share/unibite/r usr/share/metainfo \
         usr/share/applications usr/share/icons/hicolor/16x16/apps; do
  [ -e "$work/root/$f" ] || fail "package lacks /$f"
done
grep -qx 'Exec=/usr/bin/unibite' "$work"/root/usr/share/applications/*.desktop ||
  fail "the packaged menu entry does not run /usr/bin/unibite"
if nm "$game" 2>&1 | grep -q ' T main$'; then
  fail "the packaged program is not stripped"
fi
echo "package $(basename "$deb") declares its dependencies and holds the tree under /usr"
