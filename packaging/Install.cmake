# SPDX-License-Identifier: MIT
# Installing unibite and packaging it as a Debian package.
#
# The game reads r/ and azuki.ttf relative to its working directory, so the
# program itself lives apart (libexec, or lib/games for Debian) and the
# command is a small launcher that changes to the data directory first; the
# menu entry runs that launcher.
#
# Two layouts: a prefix of one's own (bin/, libexec/unibite/, share/unibite/)
# by default, and with UNIBITE_DEBIAN Debian's layout for games (games/,
# lib/games/unibite/, share/games/unibite/, and the package's own copyright
# file and changelog in share/doc/unibite/). tools/package.sh builds the
# package that way.
include(GNUInstallDirs)

option(UNIBITE_DEBIAN "Install as Debian lays out its games, with the package's documents" OFF)

# Names the menu entry, the icon and the AppStream metainfo.
set(UNIBITE_APP_ID "io.github.unibite.unibite")
# The project's home, on the account that id names: its repository, whose
# issue tracker is where the maintainers are reached, and the gallery's
# shots at a fixed place in its main branch (the README says so).
set(UNIBITE_HOMEPAGE "https://github.com/unibite/unibite")
set(UNIBITE_GALLERY "https://raw.githubusercontent.com/unibite/unibite/main/docs/gallery")
set(UNIBITE_RELEASE_DATE "2025-06-01")
if(UNIBITE_DEBIAN)
  set(unibite_bindir games)
  set(unibite_datadir share/games/unibite)
  set(unibite_gamedir lib/games/unibite)
else()
  set(unibite_bindir ${CMAKE_INSTALL_BINDIR})
  set(unibite_datadir "${CMAKE_INSTALL_DATADIR}/unibite")
  set(unibite_gamedir "${CMAKE_INSTALL_LIBEXECDIR}/unibite")
endif()
set(unibite_docdir "${CMAKE_INSTALL_DATADIR}/doc/unibite")
set(unibite_out "${CMAKE_BINARY_DIR}/packaging")

# The launcher finds the data and the program relative to its own place.
file(RELATIVE_PATH UNIBITE_REL_DATA "/${unibite_bindir}" "/${unibite_datadir}")
file(RELATIVE_PATH UNIBITE_REL_GAME "/${unibite_bindir}" "/${unibite_gamedir}/unibite")
configure_file(${CMAKE_CURRENT_LIST_DIR}/unibite.sh.in ${unibite_out}/unibite @ONLY)
install(PROGRAMS ${unibite_out}/unibite DESTINATION ${unibite_bindir})
install(TARGETS unibite RUNTIME DESTINATION ${unibite_gamedir})
if(UNIBITE_DEBIAN)
  # Stripped as Debian strips its packages' programs: the compilers' notes go
  # too.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${unibite_gamedir}/unibite\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endif()

# The rendered pictures and sounds, whatever the build put into <build>/r,
# and the player's own font file when there is one beside the sources.
install(CODE "set(unibite_images_from \"${CMAKE_BINARY_DIR}/r\")
  set(unibite_images_to \"\${CMAKE_INSTALL_PREFIX}/${unibite_datadir}/r\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_images.cmake)
install(FILES ${CMAKE_SOURCE_DIR}/azuki.ttf DESTINATION ${unibite_datadir} OPTIONAL)

# The menu entry names the launcher by its full installed path, which is only
# known at install time (CPack installs under its own prefix).
install(CODE "set(UNIBITE_APP_ID \"${UNIBITE_APP_ID}\")
  set(UNIBITE_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${unibite_bindir}/unibite\")
  # Exec takes the path quoted where it has spaces and the like.
  string(REPLACE \"%\" \"%%\" UNIBITE_EXEC \"\${UNIBITE_LAUNCHER}\")
  if(UNIBITE_EXEC MATCHES \"[\\\"`$\\\\]\")
    message(WARNING \"the menu entry cannot name \${UNIBITE_LAUNCHER}: install to a plainer prefix\")
  elseif(UNIBITE_EXEC MATCHES \"[^A-Za-z0-9/._+%-]\")
    set(UNIBITE_EXEC \"\\\"\${UNIBITE_EXEC}\\\"\")
  endif()
  # Written straight into place: a copy kept in the build would be shared by
  # installs into two places at once (CPack's and another).
  set(unibite_entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${UNIBITE_APP_ID}.desktop\")
  message(STATUS \"Installing: \${unibite_entry}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/unibite.desktop.in\" \"\${unibite_entry}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unibite_entry}\")")

configure_file(${CMAKE_CURRENT_LIST_DIR}/unibite.metainfo.xml.in
  ${unibite_out}/${UNIBITE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${unibite_out}/${UNIBITE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, compressed as Debian installs them (gzip -9n: no name or
# time in the header, so every build makes the same bytes).
find_program(UNIBITE_GZIP gzip REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/unibite.6.in ${unibite_out}/unibite.6 @ONLY)
set(unibite_man ${unibite_out}/unibite.6.gz)
add_custom_command(OUTPUT ${unibite_man}
  COMMAND ${UNIBITE_GZIP} -9n -c ${unibite_out}/unibite.6 > ${unibite_man}
  DEPENDS ${unibite_out}/unibite.6 VERBATIM)
install(FILES ${unibite_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The licences: the package's machine-readable copyright file and its
# changelog where Debian wants them, or LICENSE in a prefix of one's own.
# The maintainers are a role, reached through the issue tracker; the address
# is that account's, which takes no mail. A distribution sets its own.
set(CPACK_PACKAGE_CONTACT "unibite maintainers <unibite@users.noreply.github.com>" CACHE STRING
  "Maintainer of the Debian package")
if(UNIBITE_DEBIAN)
  # The changelog's date in the form Debian's changelogs use.
  execute_process(COMMAND date -u -R -d "${UNIBITE_RELEASE_DATE} 12:00"
    OUTPUT_VARIABLE UNIBITE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${unibite_out}/changelog @ONLY)
  set(unibite_changelog ${unibite_out}/changelog.gz)
  add_custom_command(OUTPUT ${unibite_changelog}
    COMMAND ${UNIBITE_GZIP} -9n -c ${unibite_out}/changelog > ${unibite_changelog}
    DEPENDS ${unibite_out}/changelog VERBATIM)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${unibite_changelog}
    DESTINATION ${unibite_docdir})
else()
  set(unibite_changelog)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${unibite_docdir})
endif()
add_custom_target(unibite_docs ALL DEPENDS ${unibite_man} ${unibite_changelog})

# Icons for the hicolor theme, rendered from the artwork's icon.
set(unibite_icon_svg ${CMAKE_SOURCE_DIR}/r/icon.svg)
find_program(UNIBITE_RSVG_CONVERT rsvg-convert REQUIRED)
set(unibite_icon_pngs)
foreach(size 16 24 32 48 64 128 256)
  set(png ${unibite_out}/icons/${size}x${size}/${UNIBITE_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${unibite_out}/icons/${size}x${size}
    COMMAND ${UNIBITE_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${unibite_icon_svg}
    DEPENDS ${unibite_icon_svg} VERBATIM)
  list(APPEND unibite_icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(unibite_icons ALL DEPENDS ${unibite_icon_pngs})
install(FILES ${unibite_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${UNIBITE_APP_ID}.svg)

# cpack -G DEB: the same tree under /usr. The libraries come from
# dpkg-shlibdeps; the Japanese faces stand in when azuki.ttf is absent.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME unibite)
set(CPACK_PACKAGE_VENDOR unibite)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small arcade game: bite the sea urchins")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A character fills a 640 x 480 window; an item is served under a cloche that\nrises and falls in a fixed rhythm. Press Z while the cloche is up to bite:\nsea urchins score, anything else ends the round.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${UNIBITE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-motoya-l-maruberi, fonts-ipafont-gothic")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_UNIBITE_DEBIAN ${UNIBITE_DEBIAN})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
include(CPack)
