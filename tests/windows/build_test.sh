#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows.build: cross-builds build-win/ and its zip with tools/windows.sh
# from the Linux build BUILD, warnings as errors, and checks that the
# programs need no DLL but Windows' own. Skipped (status 77) without
# MinGW-w64.
#
#   build_test.sh ROOT BUILD
set -euo pipefail
root=$1
build=$2
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "windows: skipped: MinGW-w64 is not installed (tools/setup.sh test installs it)"
  exit 77
fi
UNIBITE_BUILD=$build "$root/tools/windows.sh" -DUNIBITE_WERROR=ON
win=${UNIBITE_WIN_BUILD:-$root/build-win}
# Windows' own DLLs only: a static build names nothing of MinGW's.
for exe in "$win"/*.exe; do
  foreign=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|ole32|oleaut32|msvcrt|winmm|shell32|advapi32|imm32|dwmapi|shcore)\.dll$' || true)
  if [ -n "$foreign" ]; then
    echo "windows: $(basename "$exe") needs DLLs that Windows does not have: $foreign" >&2
    exit 1
  fi
done
python3 -m zipfile -l "$win/unibite-windows.zip"
