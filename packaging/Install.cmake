# Installing unibite and packaging it as a Debian package.
#
# The game reads r/ and azuki.ttf relative to its working directory, so the
# program itself lives in libexec and bin/unibite is a small launcher that
# changes to the data directory first; the menu entry runs that launcher.
include(GNUInstallDirs)

# Names the menu entry, the icon and the AppStream metainfo.
set(UNIBITE_APP_ID "io.github.unibite.unibite")
set(UNIBITE_RELEASE_DATE "2025-06-01")
set(unibite_datadir "${CMAKE_INSTALL_DATADIR}/unibite")
set(unibite_gamedir "${CMAKE_INSTALL_LIBEXECDIR}/unibite")
set(unibite_out "${CMAKE_BINARY_DIR}/packaging")

# The launcher finds the data and the program relative to its own place.
file(RELATIVE_PATH UNIBITE_REL_DATA "/${CMAKE_INSTALL_BINDIR}" "/${unibite_datadir}")
file(RELATIVE_PATH UNIBITE_REL_GAME "/${CMAKE_INSTALL_BINDIR}" "/${unibite_gamedir}/unibite")
configure_file(${CMAKE_CURRENT_LIST_DIR}/unibite.sh.in ${unibite_out}/unibite @ONLY)
install(PROGRAMS ${unibite_out}/unibite DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS unibite RUNTIME DESTINATION ${unibite_gamedir})

# The rendered pictures, whatever the build put into <build>/r, and the
# player's own font file when there is one beside the sources.
install(CODE "set(unibite_images_from \"${CMAKE_BINARY_DIR}/r\")
  set(unibite_images_to \"\${CMAKE_INSTALL_PREFIX}/${unibite_datadir}/r\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_images.cmake)
install(FILES ${CMAKE_SOURCE_DIR}/azuki.ttf DESTINATION ${unibite_datadir} OPTIONAL)

# The menu entry names the launcher by its full installed path, which is only
# known at install time (CPack installs under its own prefix).
install(CODE "set(UNIBITE_APP_ID \"${UNIBITE_APP_ID}\")
  set(UNIBITE_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/unibite\")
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
# dpkg-shlibdeps; the Japanese face stands in when azuki.ttf is absent.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME unibite)
set(CPACK_PACKAGE_VENDOR unibite)
set(CPACK_PACKAGE_CONTACT "unibite developers <unibite@example.invalid>" CACHE STRING
  "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small arcade game: bite the sea urchins")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A character fills a 640 x 480 window; an item is served under a cloche that\nrises and falls in a fixed rhythm. Press Z while the cloche is up to bite:\nsea urchins score, anything else ends the round.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-motoya-l-maruberi, fonts-ipafont-gothic")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
