# SPDX-License-Identifier: MIT
# Where an install puts the programs and the game's data, read before the
# sources are configured: the programs find the data from their own place
# (UNIBITE_DATA_FROM_PROGRAM, a path relative to the programs' folder), so
# they run from whatever folder the player is in and leave it as it is.
#
# Two layouts: a prefix of one's own (bin/, share/unibite/) by default, and
# with UNIBITE_DEBIAN Debian's layout for games (games/, share/games/unibite/,
# and the package's own copyright file and changelog in share/doc/unibite/).
# tools/package.sh builds the package that way.
include(GNUInstallDirs)

option(UNIBITE_DEBIAN "Install as Debian lays out its games, with the package's documents" OFF)

if(UNIBITE_DEBIAN)
  set(unibite_bindir games)
  set(unibite_datadir share/games/unibite)
else()
  set(unibite_bindir ${CMAKE_INSTALL_BINDIR})
  set(unibite_datadir "${CMAKE_INSTALL_DATADIR}/unibite")
endif()
file(RELATIVE_PATH UNIBITE_DATA_FROM_PROGRAM "/${unibite_bindir}" "/${unibite_datadir}")
