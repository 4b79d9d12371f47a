#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages unibite needs, in three tiers:
#
#   tools/setup.sh play   what building and playing the game need (the play
#                         command, and tools/package.sh for the package)
#   tools/setup.sh web    that and Emscripten: what building the browser's
#                         site and serving it need (tools/web.sh, web.sh serve)
#   tools/setup.sh board  the play tier and the libraries of the score board
#                         service (unibite-board), for those who run one
#   tools/setup.sh test   all of that and everything the tests, benchmarks,
#                         fuzzing and packaging checks need (the default)
#
# Only missing packages are installed, so a second run costs next to nothing.
set -euo pipefail

tier=${1:-test}

play=(
  # build
  build-essential cmake pkg-config python3
  # libraries the game links
  libsdl2-dev libsdl2-mixer-dev libx11-dev libpng-dev libfreetype-dev libfontconfig-dev
  fontconfig
  # the faces for the Japanese text (digits and the counter word) when there
  # is no azuki.ttf: the rounded one of the pictures' lettering, then a gothic
  fonts-motoya-l-maruberi fonts-ipafont-gothic
  # the artwork is drawn as SVG and rendered to PNG during the build
  librsvg2-bin
  # cpack's Debian generator looks at the files it packs with file(1)
  file
)
web=(
  # the browser's build (tools/web.sh); the site is served by python3's
  # own web server
  emscripten
)
board=(
  # the score board service: HTTP, SQLite, PostgreSQL's client, ICU for the
  # names, libcrypto for the rounds' hashes
  libcpp-httplib-dev libsqlite3-dev libpqxx-dev libicu-dev libssl-dev
)
test=(
  # the score board's tests start a PostgreSQL server of their own
  postgresql
  # the format test
  clang-format
  # tests and benchmarks
  libgtest-dev libbenchmark-dev libpixman-1-dev libspng-dev
  # the small test fonts of the bad-input corpus
  python3-fonttools
  # the real-window tests and the gallery's window shot (xvfb-run needs xauth,
  # which xvfb only recommends)
  xvfb xauth xdotool x11-utils openbox imagemagick
  # the German layout of the real-window test, and the game under a Wayland
  # compositor
  x11-xkb-utils weston
  # fuzzing and sanitizers
  clang-14 libclang-rt-14-dev
  # packaging checks
  desktop-file-utils appstream lintian debootstrap
  # the browser tests (web/tests): headless Chromium; puppeteer-core comes
  # pinned from npm (tools/web.sh npm)
  chromium
)
# npm for the browser tests' node packages, unless node came with its own.
command -v npm >/dev/null || test+=(npm)

case $tier in
  play) packages=("${play[@]}") ;;
  web) packages=("${play[@]}" "${web[@]}") ;;
  board) packages=("${play[@]}" "${board[@]}") ;;
  test) packages=("${play[@]}" "${web[@]}" "${board[@]}" "${test[@]}") ;;
  *)
    echo "usage: tools/setup.sh [play|web|board|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# sudo drops the environment, so the front end is passed on its command line.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing packages ${missing[*]}; install them as root (apt-get install), or install sudo" >&2
    exit 1
  fi
  as_root=(sudo DEBIAN_FRONTEND=noninteractive)
fi
echo "setup: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
