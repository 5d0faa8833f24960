# The installed tree beside the executables (each installs itself where it
# is built, under the name orv_install_program gives it): the menu entry,
# the AppStream metainfo, the icons, the man pages and the manual; and the
# Debian package that CPack makes of it (scripts/package).
set(ORV_APP_ID org.orvintercom.orvtolk)
set(_gen ${CMAKE_BINARY_DIR}/install-files)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${ORV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${ORV_APP_ID}.metainfo.xml
               ${_gen}/${ORV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_gen}/${ORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvtolk.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Man pages and the changelog, compressed as Debian wants them (gzip -9n:
# no name or time inside, so a rebuild gives the same bytes).
set(_compressed)
foreach(page orvtolk orvtolk-switcher-sim orvtolk-panel-client)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${_gen}/man/${page}.1 @ONLY)
  list(APPEND _compressed ${_gen}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${_gen}/man/${page}.1.gz
    COMMAND gzip -9nkf ${_gen}/man/${page}.1
    DEPENDS ${_gen}/man/${page}.1 VERBATIM)
  install(FILES ${_gen}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${_gen}/doc/changelog @ONLY)
list(APPEND _compressed ${_gen}/doc/changelog.gz)
add_custom_command(OUTPUT ${_gen}/doc/changelog.gz
  COMMAND gzip -9nkf ${_gen}/doc/changelog
  DEPENDS ${_gen}/doc/changelog VERBATIM)
add_custom_target(orv_install_files ALL DEPENDS ${_compressed})

set(_doc ${CMAKE_INSTALL_DATADIR}/doc/orvtolk)
install(FILES ${PROJECT_SOURCE_DIR}/docs/manual.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${_gen}/doc/changelog.gz
        DESTINATION ${_doc})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvtolk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orv Intercom")
set(CPACK_PACKAGE_CONTACT "Orv Intercom <support@orvintercom.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator and configuration program of the Orv intercom matrix")
# The long description; CPack puts the summary above it as the synopsis,
# indents its lines and turns the empty line into " .".
set(CPACK_PACKAGE_DESCRIPTION
  "orvtolk talks to the Orv intercom matrix (the Switcher) over one RS-232
line. It shows the live crosspoint map, input gains and output module
tally, makes and breaks crosspoints, keeps the switcher's configuration
(labels, station buttons, optos, relays, inhibits) in a database that it
retrieves from the switcher and sends back, and serves software control
panels over TCP.

The package also holds a switcher simulator (orvtolk-switcher-sim) and a
command-line panel client (orvtolk-panel-client).")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvintercom.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SQLite driver is a plugin that Qt loads at run time, unseen by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
