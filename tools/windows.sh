#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the game for 64-bit Windows into build-win/ with Debian's
# MinGW-w64 (tools/mingw-w64.cmake) and packs build-win/unibite-windows.zip:
# unibite.exe and unibite-replay.exe (statically linked: no DLL beside
# them), r/ with the pictures and sounds, the licence and a short read-me.
# Unpacked anywhere, the game runs from that folder; it needs no installer.
#
#   tools/windows.sh [CMAKE_ARGS...]
#
# Like the browser's build (tools/web.sh), it takes from the desktop build
# (build/, or UNIBITE_BUILD) the pictures, the sounds, the icon and the
# glyphs of the game's texts, rendered there by the desktop's text code in the game's
# working directory (with azuki.ttf when it is in the repository's root).
# UNIBITE_WIN_BUILD names another folder than build-win/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/tools/setup.sh" windows

native=${UNIBITE_BUILD:-$root/build}
win=${UNIBITE_WIN_BUILD:-$root/build-win}
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$native" >/dev/null
fi
cmake --build "$native" -j "$jobs" --target unibite-glyph-bake unibite_art unibite_icon_header \
  unibite_sounds
if [ -f "$root/azuki.ttf" ] && [ ! -e "$native/azuki.ttf" ]; then
  ln -s "$root/azuki.ttf" "$native/azuki.ttf"
fi

# Baked where the game runs; replaced only when it changed, so that an
# unchanged table rebuilds nothing.
mkdir -p "$win"
(cd "$native" && ./unibite-glyph-bake "$win/baked_glyphs.new.cpp") 2> >(grep -v 'cannot install font "azuki.ttf"' >&2)
if cmp -s "$win/baked_glyphs.new.cpp" "$win/baked_glyphs.cpp"; then
  rm "$win/baked_glyphs.new.cpp"
else
  mv "$win/baked_glyphs.new.cpp" "$win/baked_glyphs.cpp"
fi

cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/tools/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DUNIBITE_NATIVE_BUILD="$native" \
  -DUNIBITE_BAKED_GLYPHS="$win/baked_glyphs.cpp" "$@" >/dev/null
cmake --build "$win" -j "$jobs" --target unibite unibite-replay unibite-picture-dump

# The game's folder as a player unpacks it: the programs beside r/.
mkdir -p "$win/r"
cp "$native"/r/*.png "$native"/r/*.wav "$win/r/"
stage=$win/zip
rm -rf "$stage"
mkdir -p "$stage/unibite/r"
cp "$win/unibite.exe" "$win/unibite-replay.exe" "$stage/unibite/"
cp "$win"/r/*.png "$win"/r/*.wav "$stage/unibite/r/"
# Windows' own line ends for the two texts a player opens in Notepad.
sed 's/$/\r/' "$root/LICENSE" >"$stage/unibite/LICENSE.txt"
sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/unibite/README.txt"
rm -f "$win/unibite-windows.zip.new"
(cd "$stage" && python3 - "$win/unibite-windows.zip.new" <<'PY'
import os, sys, zipfile
# Stored in name order with one fixed time, so the same build packs the
# same bytes.
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for folder, dirs, files in os.walk("unibite"):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            info = zipfile.ZipInfo(path, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read())
PY
)
mv "$win/unibite-windows.zip.new" "$win/unibite-windows.zip"
echo "windows: $win/unibite-windows.zip ($(du -k "$win/unibite-windows.zip" | cut -f1) KiB)" >&2
