# SPDX-License-Identifier: MIT
# Read by cpack before it packages anything: the Debian package is made only
# from a build laid out as Debian's games and built with Debian's flags,
# which tools/package.sh configures. A build for a prefix of one's own would
# make a package that puts its program in the wrong places.
if(NOT CPACK_UNIBITE_DEBIAN)
  message(FATAL_ERROR "this build is laid out for a prefix of its own: "
    "build the Debian package with tools/package.sh")
endif()
