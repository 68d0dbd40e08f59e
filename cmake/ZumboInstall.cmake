# Install layout and the Debian package. Destinations are relative, so the
# same rules serve `cmake --install build --prefix ~/.local` and the package
# (prefix /usr).
#
#   bin/zumbo
#   share/zumbo/samples/0..2/               the demo banks
#   share/applications/org.example.Zumbo.desktop
#   share/icons/hicolor/<n>x<n>/apps/org.example.Zumbo.png, scalable/apps/...svg
#   share/metainfo/org.example.Zumbo.metainfo.xml
#   share/xsessions/zumbo-toddler.desktop   a log-in that runs `zumbo --toddler`
#   share/wayland-sessions/zumbo-toddler-kiosk.desktop   the same in the cage kiosk
#   share/man/man1/zumbo.1.gz
#   share/doc/zumbo/copyright, changelog.gz
#
# The program finds the demo banks at <its folder>/../share/zumbo/samples.

include(GNUInstallDirs)

# One id for the desktop entry, the icon and the AppStream data. The
# project's own addresses live under example.org (see ZUMBO_FORUM_URL), so
# the id is that domain reversed.
set(ZUMBO_APP_ID org.example.Zumbo)
set(resources ${PROJECT_SOURCE_DIR}/resources)

install(TARGETS zumbo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET demo_banks)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/samples/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zumbo/samples
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

install(FILES ${resources}/${ZUMBO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${resources}/${ZUMBO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${resources}/zumbo-toddler.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/xsessions)
install(FILES ${resources}/zumbo-toddler-kiosk.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/wayland-sessions)
foreach(size 16 32 48 64 128 256)
  install(FILES ${resources}/zumbo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${ZUMBO_APP_ID}.png)
endforeach()
install(FILES ${resources}/zumbo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ZUMBO_APP_ID}.svg)

# Manual page and changelog compressed as Debian wants them (-n: no time
# stamp, so the bytes do not depend on the build).
set(compressed ${CMAKE_BINARY_DIR}/install)
add_custom_command(
  OUTPUT ${compressed}/zumbo.1.gz ${compressed}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
  COMMAND gzip -9n -c ${resources}/zumbo.1 > ${compressed}/zumbo.1.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${compressed}/changelog.gz
  DEPENDS ${resources}/zumbo.1 ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(install_docs ALL DEPENDS ${compressed}/zumbo.1.gz ${compressed}/changelog.gz)
install(FILES ${compressed}/zumbo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${compressed}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: scripts/package runs cpack on a tree configured for it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zumbo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zumbo developers")
set(CPACK_PACKAGE_CONTACT "The Zumbo developers <${ZUMBO_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard drum machine for small children")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zumbo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZUMBO_FORUM_URL})
# Qt finds its X11 platform plugin at run time: no library links it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The kiosk session runs the program in cage, on its XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-comic-neue, cage, xwayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis is the summary above; this is the long description under it.
set(CPACK_PACKAGE_DESCRIPTION
  "Zumbo turns the keyboard into a drum machine. Twenty-six pads laid out like
a QWERTY keyboard play the samples of the active sound bank the instant a
letter is pressed, and the digit keys switch among ten banks. Three demo
banks come with it; your own banks are folders of WAV, Ogg Vorbis or MP3
files named after the letters, in ~/.local/share/zumbo/samples.
.
Toddler mode locks the machine on a black full-screen backdrop so that a
small child can bash the keys safely. An X session entry starts Zumbo alone,
in toddler mode, for a child's own log-in, and a Wayland session entry does
the same in the cage kiosk compositor.")
include(CPack)
