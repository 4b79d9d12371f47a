#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the game for the browser into build-web/site/: static files only
# (the page, its scripts, the WebAssembly module, the pictures and sounds,
# the icons, the manifest and the service worker), to be copied to any
# static web host as they are. Every file but the page, the manifest and the
# service worker lies in a folder named by the build's content hash
# (tools/web_site.py), so that a deploy replaces the last one whole.
#
#   tools/web.sh                 build the site
#   tools/web.sh serve [PORT]    build it, then serve it on 127.0.0.1:PORT
#                                (8000) to play it locally
#   tools/web.sh npm             install the browser tests' node packages
#                                (puppeteer-core, pinned by web/package-lock.json)
#   tools/web.sh measure         build it, then measure the page's size, its
#                                time to playable and its busy share in a
#                                played round (web/tests/measure.mjs)
#
# The browser's build takes from the desktop build (build/) its pictures,
# sounds and icons and the glyphs of the game's texts, rendered there by the
# desktop's text code in the game's working directory (with azuki.ttf when it
# is in the repository's root); a desktop build made here leaves out the
# tests and benchmarks, whose libraries building the site does not need.
# Building and serving need the set-up's web tier (the play tier and
# Emscripten), measuring and the tests' node packages its test tier. Extra
# arguments after "build" go to the browser build's CMake configure step.
# UNIBITE_BOARD_URL=http://HOST:PORT names a score board for the page's
# opt-in client (web/board.js) in the site's board.json; without it the page
# has no board until a player sets one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command=${1:-build}
[ $# -gt 0 ] && shift
case "$command" in
  build | serve | measure | npm) ;;
  *) echo "web: unknown command \"$command\" (build, serve [PORT], npm or measure)" >&2; exit 2 ;;
esac
port=8000
if [ "$command" = serve ] && [ $# -gt 0 ]; then
  port=$1
  shift
fi

case "$command" in
  build | serve) "$root/tools/setup.sh" web ;;
  *) "$root/tools/setup.sh" test ;;
esac

# npm ci only when the lock changed since the last install.
npm_install() {
  if ! cmp -s "$root/web/package-lock.json" "$root/web/node_modules/.unibite-lock" 2>/dev/null; then
    (cd "$root/web" && npm ci --no-audit --no-fund >/dev/null)
    cp "$root/web/package-lock.json" "$root/web/node_modules/.unibite-lock"
  fi
}
if [ "$command" = npm ]; then
  npm_install
  exit 0
fi

native=${UNIBITE_BUILD:-$root/build}
web=$root/build-web
site=$web/site
jobs=$(nproc)

if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$native" -DUNIBITE_TESTS=OFF -DUNIBITE_BENCH=OFF >/dev/null
fi
cmake --build "$native" -j "$jobs" --target unibite-glyph-bake unibite_art unibite_icon_header \
  unibite_sounds unibite_web_icons
if [ -f "$root/azuki.ttf" ] && [ ! -e "$native/azuki.ttf" ]; then
  ln -s "$root/azuki.ttf" "$native/azuki.ttf"
fi

# Baked where the game runs; the table is replaced only when it changed, so
# an unchanged one does not rebuild the module.
mkdir -p "$web"
(cd "$native" && ./unibite-glyph-bake "$web/baked_glyphs.new.cpp") 2> >(grep -v 'cannot install font "azuki.ttf"' >&2)
if cmp -s "$web/baked_glyphs.new.cpp" "$web/baked_glyphs.cpp"; then
  rm "$web/baked_glyphs.new.cpp"
else
  mv "$web/baked_glyphs.new.cpp" "$web/baked_glyphs.cpp"
fi

# Debian's Emscripten finds its node modules there.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$root" -B "$web" -DUNIBITE_NATIVE_BUILD="$native" \
  -DUNIBITE_BAKED_GLYPHS="$web/baked_glyphs.cpp" "$@" >/dev/null
cmake --build "$web" -j "$jobs" --target unibite

# The site's files as the page sees them, then laid out under the build's
# name.
files=$web/files
rm -rf "$files"
mkdir -p "$files/r"
cp "$root"/web/*.html "$root"/web/*.js "$root/web/unibite.webmanifest" "$web/unibite.js" \
  "$web/unibite.wasm" "$native/r/icon/icon-192.png" "$native/r/icon/icon-512.png" "$files/"
cp "$root/LICENSE" "$files/LICENSE.txt"
cp "$native"/r/*.png "$native"/r/*.wav "$files/r/"
if [ -n "${UNIBITE_BOARD_URL:-}" ]; then
  python3 -c 'import json, sys; print(json.dumps({"url": sys.argv[1]}))' "$UNIBITE_BOARD_URL" \
    >"$files/board.json"
fi
# The page's key map, which the desktop build writes from r/keys.tsv.
cp "$web/generated/web/keymap.js" "$files/"
# The pictures the page decodes before the game starts: the game's folder r/.
(cd "$files" && printf '%s\n' r/*.png | python3 -c \
  'import json, sys; print(json.dumps([l.strip() for l in sys.stdin if l.strip()]))' >pictures.json)
build=$(python3 "$root/tools/web_site.py" "$files" "$site")
echo "web: the site is in $site (build $build)" >&2

if [ "$command" = measure ]; then
  npm_install
  exec node "$root/web/tests/measure.mjs"
fi
if [ "$command" = serve ]; then
  echo "web: serving it on http://127.0.0.1:$port/ (Ctrl+C ends)" >&2
  exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
fi
