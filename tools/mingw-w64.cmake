# SPDX-License-Identifier: MIT
# CMake toolchain for the Windows build (tools/windows.sh): Debian's
# MinGW-w64 cross-compiler for 64-bit Windows, its POSIX-threads flavour
# (std::thread and clock_gettime through winpthreads). Everything is linked
# statically, so the programs need no DLL beside them: only Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib's static archive, not its import library.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# GCC 12 at -O3 takes a string built with operator+ for an overlapping
# memcpy (GCC bug 105651), a false alarm that -Werror would stop on.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
