# SPDX-License-Identifier: MIT
# Installing unibite and packaging it as a Debian package.
#
# The programs, unibite and unibite-replay, go where commands go (bin/, or
# games/ in Debian's layout) and find the game's data from their own place
# (packaging/Layout.cmake sets both layouts), so they start in whatever
# folder the player is in and read and write the player's files there. The
# menu entry runs unibite itself.
set(UNIBITE_APP_ID "io.github.unibite.unibite")
# The project's home, on the account that id names: its repository, whose
# issue tracker is where the maintainers are reached, and the gallery's
# shots at a fixed place in its main branch (the README says so).
set(UNIBITE_HOMEPAGE "https://github.com/unibite/unibite")
set(UNIBITE_GALLERY "https://raw.githubusercontent.com/unibite/unibite/main/docs/gallery")
set(UNIBITE_RELEASE_DATE "2025-06-01")
set(unibite_docdir "${CMAKE_INSTALL_DATADIR}/doc/unibite")
set(unibite_out "${CMAKE_BINARY_DIR}/packaging")

install(TARGETS unibite unibite-replay RUNTIME DESTINATION ${unibite_bindir})
if(UNIBITE_DEBIAN)
  # Stripped as Debian strips its packages' programs: the compilers' notes go
  # too.
  foreach(program unibite unibite-replay)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${unibite_bindir}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endforeach()
endif()

# The rendered pictures and sounds, whatever the build put into <build>/r,
# and the player's own font file when there is one beside the sources.
install(CODE "set(unibite_images_from \"${CMAKE_BINARY_DIR}/r\")
  set(unibite_images_to \"\${CMAKE_INSTALL_PREFIX}/${unibite_datadir}/r\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_images.cmake)
install(FILES ${CMAKE_SOURCE_DIR}/azuki.ttf DESTINATION ${unibite_datadir} OPTIONAL)

# The menu entry names the game by its full installed path, which is only
# known at install time (CPack installs under its own prefix).
install(CODE "set(UNIBITE_APP_ID \"${UNIBITE_APP_ID}\")
  set(UNIBITE_COMMAND \"\${CMAKE_INSTALL_PREFIX}/${unibite_bindir}/unibite\")
  # Exec takes the path quoted where it has spaces and the like.
  string(REPLACE \"%\" \"%%\" UNIBITE_EXEC \"\${UNIBITE_COMMAND}\")
  if(UNIBITE_EXEC MATCHES \"[\\\"`$\\\\]\")
    message(WARNING \"the menu entry cannot name \${UNIBITE_COMMAND}: install to a plainer prefix\")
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

# The manual pages, compressed as Debian installs them (gzip -9n: no name or
# time in the header, so every build makes the same bytes).
find_program(UNIBITE_GZIP gzip REQUIRED)
set(unibite_mans)
foreach(page unibite unibite-replay)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${page}.6.in ${unibite_out}/${page}.6 @ONLY)
  add_custom_command(OUTPUT ${unibite_out}/${page}.6.gz
    COMMAND ${UNIBITE_GZIP} -9n -c ${unibite_out}/${page}.6 > ${unibite_out}/${page}.6.gz
    DEPENDS ${unibite_out}/${page}.6 VERBATIM)
  list(APPEND unibite_mans ${unibite_out}/${page}.6.gz)
endforeach()
install(FILES ${unibite_mans} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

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
add_custom_target(unibite_docs ALL DEPENDS ${unibite_mans} ${unibite_changelog})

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
