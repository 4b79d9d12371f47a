#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package. The package gets a build of its own (build-deb/
# unless BUILD_DIR is given), configured as Debian builds its packages: the
# compiler and linker flags of dpkg-buildflags with every hardening feature
# on (fortify, stack protector, relro, bindnow, PIE), no tests or benchmarks,
# and the install laid out as Debian's games (UNIBITE_DEBIAN). Prints the
# package's path.
#
#   tools/package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-deb}")
"$root/tools/setup.sh" play

# dpkg-buildflags maps the source path it is run in to "." in the debugging
# information, so it runs in the source tree. CMake has no CPPFLAGS: the
# preprocessor's flags (_FORTIFY_SOURCE) go with the compilers'.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flag() { (cd "$root" && dpkg-buildflags --get "$1"); }
cppflags=$(flag CPPFLAGS)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DUNIBITE_DEBIAN=ON \
  -DUNIBITE_TESTS=OFF -DUNIBITE_BENCH=OFF -DUNIBITE_FUZZ=OFF -DUNIBITE_SANITIZE=OFF \
  -DCMAKE_C_FLAGS="$(flag CFLAGS) $cppflags" -DCMAKE_CXX_FLAGS="$(flag CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/unibite_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/unibite_*.deb)
[ -f "${debs[0]}" ] || { echo "package: cpack made no package in $build" >&2; exit 1; }
echo "${debs[0]}"
