#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing unibite need.
# Only missing packages are installed, so a second run costs next to nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config clang-format python3
  # libraries the game links
  libsdl2-dev libx11-dev libpng-dev libfreetype-dev libfontconfig-dev fontconfig
  # the fallback face for Japanese text (digits and the counter word)
  fonts-ipafont-gothic
  # tests and benchmarks
  libgtest-dev libbenchmark-dev libpixman-1-dev libspng-dev
  # the artwork is drawn as SVG and rendered to PNG during the build
  librsvg2-bin
  # the rounded face of the texts on the pictures
  fonts-motoya-l-maruberi
  # the real-window test
  xvfb xdotool x11-utils openbox imagemagick
  # fuzzing and sanitizers
  clang-14 libclang-rt-14-dev
  # packaging checks
  desktop-file-utils appstream debootstrap file
  # web build and browser tests (tools/web.sh, web/tests): Emscripten and
  # headless Chromium; puppeteer-core comes pinned from npm (tools/web.sh npm)
  emscripten chromium
)
# npm for the browser tests' node packages, unless node came with its own.
command -v npm >/dev/null || packages+=(npm)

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
