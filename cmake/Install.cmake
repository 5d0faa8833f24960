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
foreach(page orvtolk.1 orvtolk-switcher-sim.1 orvtolk-panel-client.1 orvtolkd.8)
  string(REGEX REPLACE ".*\\." "" _section ${page})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${_gen}/man/${page} @ONLY)
  list(APPEND _compressed ${_gen}/man/${page}.gz)
  add_custom_command(OUTPUT ${_gen}/man/${page}.gz
    COMMAND gzip -9nkf ${_gen}/man/${page}
    DEPENDS ${_gen}/man/${page} VERBATIM)
  install(FILES ${_gen}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${_gen}/doc/changelog @ONLY)
list(APPEND _compressed ${_gen}/doc/changelog.gz)
add_custom_command(OUTPUT ${_gen}/doc/changelog.gz
  COMMAND gzip -9nkf ${_gen}/doc/changelog
  DEPENDS ${_gen}/doc/changelog VERBATIM)
add_custom_target(orv_install_files ALL DEPENDS ${_compressed})

# The service: its unit (disabled until the administrator enables it), its
# system user (systemd-sysusers; the package's postinst creates it), and an
# example drop-in with a site's device and ports. The unit names the
# programs' folder, so it is written when it is installed, for the prefix
# installed to; under /usr it goes where this system's systemd looks for
# packaged units.
find_package(PkgConfig QUIET)
set(_pkg_unitdir "")
if(PkgConfig_FOUND)
  pkg_get_variable(_pkg_unitdir systemd systemdsystemunitdir)
endif()
install(CODE "
  set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(_unitdir \"\${_prefix}/lib/systemd/system\")
  if(_prefix STREQUAL \"/usr\" AND NOT \"${_pkg_unitdir}\" STREQUAL \"\")
    set(_unitdir \"${_pkg_unitdir}\")
  endif()
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/systemd/orvtolkd.service.in\" _unit)
  string(REPLACE \"@ORV_BINDIR@\" \"\${_prefix}/${CMAKE_INSTALL_BINDIR}\" _unit \"\${_unit}\")
  string(REPLACE \"@ORV_DOCDIR@\" \"\${_prefix}/${CMAKE_INSTALL_DATADIR}/doc/orvtolk\" _unit \"\${_unit}\")
  file(WRITE \"\$ENV{DESTDIR}\${_unitdir}/orvtolkd.service\" \"\${_unit}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${_unitdir}/orvtolkd.service\")")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/orvtolk.sysusers
        DESTINATION lib/sysusers.d RENAME orvtolk.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/orvtolkd-site.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvtolk/examples)

set(_doc ${CMAKE_INSTALL_DATADIR}/doc/orvtolk)
install(FILES ${PROJECT_SOURCE_DIR}/docs/manual.md ${PROJECT_SOURCE_DIR}/docs/ember.md
              ${PROJECT_SOURCE_DIR}/packaging/copyright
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

The package also holds the service orvtolkd, which runs the link, the
panel service and the activity log without a screen under systemd
(disabled until enabled), a switcher simulator (orvtolk-switcher-sim) and a
command-line panel client (orvtolk-panel-client).")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvintercom.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SQLite driver is a plugin that Qt loads at run time, unseen by dpkg-shlibdeps.
# The service's user is made by systemd-sysusers, or by adduser where it is missing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/systemd/postinst ${PROJECT_SOURCE_DIR}/packaging/systemd/postrm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack strips the programs; scripts/package puts their debug symbols,
# split off the same build, in the package orvtolk-dbgsym (CPack's own
# dbgsym package lists its files under absolute paths in md5sums, which
# dpkg and lintian refuse).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
