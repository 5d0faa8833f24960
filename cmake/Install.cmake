# The installed tree beside the executables (each installs itself where it
# is built, under the name orv_install_program gives it, in its component),
# and the two Debian packages CPack makes of it (scripts/package): orvtolkd,
# the service for a rack machine (its unit and system user, the simulator
# and the panel client, their man pages and the API documents), which
# needs no window system, and orvtolk, the desktop program (menu entry,
# AppStream metainfo, icons, man page and manual).
set(ORV_APP_ID org.orvintercom.orvtolk)
set(_gen ${CMAKE_BINARY_DIR}/install-files)
# Folders the install makes are 0755 whatever the umask of the one who
# installs (files are 0644 or 0755 by CMake's own rule), so the packages do
# not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${ORV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT orvtolk)
# The release's date, as the changelog's newest entry gives it, for the metainfo.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) " _ "${_trailer}")
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _months "${CMAKE_MATCH_2}" _month)
if(_month LESS 0)
  message(FATAL_ERROR "packaging/changelog: no date in the newest entry's trailer: ${_trailer}")
endif()
math(EXPR _month "${_month} + 1" OUTPUT_FORMAT DECIMAL)
if(_month LESS 10)
  set(_month "0${_month}")
endif()
set(ORV_RELEASE_DATE "${CMAKE_MATCH_3}-${_month}-${CMAKE_MATCH_1}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/${ORV_APP_ID}.metainfo.xml
               ${_gen}/${ORV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_gen}/${ORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT orvtolk)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvtolk.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT orvtolk)

# Man pages and the changelog, compressed as Debian wants them (gzip -9n:
# no name or time inside, so a rebuild gives the same bytes).
set(_compressed)
foreach(entry orvtolk.1:orvtolk orvtolk-switcher-sim.1:orvtolkd orvtolk-panel-client.1:orvtolkd
              orvtolkd.8:orvtolkd)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 page)
  list(GET entry 1 component)
  string(REGEX REPLACE ".*\\." "" _section ${page})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${_gen}/man/${page} @ONLY)
  list(APPEND _compressed ${_gen}/man/${page}.gz)
  add_custom_command(OUTPUT ${_gen}/man/${page}.gz
    COMMAND gzip -9nkf ${_gen}/man/${page}
    DEPENDS ${_gen}/man/${page} VERBATIM)
  install(FILES ${_gen}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section}
          COMPONENT ${component})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${_gen}/doc/changelog COPYONLY)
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
# packaged units, 0644 whatever the umask.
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
  string(REPLACE \"@ORV_DOCDIR@\" \"\${_prefix}/${CMAKE_INSTALL_DATADIR}/doc/orvtolkd\" _unit \"\${_unit}\")
  file(WRITE \"${_gen}/unit/orvtolkd.service\" \"\${_unit}\")
  file(INSTALL \"${_gen}/unit/orvtolkd.service\" DESTINATION \"\${_unitdir}\"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)"
  COMPONENT orvtolkd)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/orvtolk.sysusers
        DESTINATION lib/sysusers.d RENAME orvtolk.conf COMPONENT orvtolkd)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/orvtolkd-site.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvtolkd/examples COMPONENT orvtolkd)

# Each package's documentation folder holds its copyright and changelog.
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/docs/ember.md ${PROJECT_SOURCE_DIR}/docs/mqtt.md
              ${PROJECT_SOURCE_DIR}/packaging/copyright ${_gen}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvtolkd COMPONENT orvtolkd)
install(FILES ${PROJECT_SOURCE_DIR}/docs/manual.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${_gen}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvtolk COMPONENT orvtolk)

# The Debian packages, one a component, from the source package orvtolk.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvtolk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orv Intercom")
set(CPACK_PACKAGE_CONTACT "Orv Intercom <support@orvintercom.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orvtolk orvtolkd)
set(CPACK_DEBIAN_PACKAGE_SOURCE orvtolk)
set(CPACK_DEBIAN_ORVTOLK_PACKAGE_NAME orvtolk)
set(CPACK_DEBIAN_ORVTOLKD_PACKAGE_NAME orvtolkd)
# The first line is the synopsis; CPack indents the rest and turns the empty
# line into " .".
set(CPACK_DEBIAN_ORVTOLK_DESCRIPTION
  "operator and configuration program of the Orv intercom matrix
orvtolk talks to the Orv intercom matrix (the Switcher) over one RS-232
line. It shows the live crosspoint map, input gains and output module
tally, makes and breaks crosspoints, keeps the switcher's configuration
(labels, station buttons, optos, relays, inhibits) in a database that it
retrieves from the switcher and sends back, and serves software control
panels over TCP.

The service for a machine without a screen is in the package orvtolkd.")
set(CPACK_DEBIAN_ORVTOLKD_DESCRIPTION
  "service of the Orv intercom matrix, for a machine without a screen
orvtolkd runs the link to the Orv intercom matrix (the Switcher) over one
RS-232 line, the panel service, the web API, the Ember+ provider and the
activity log without a window system, under systemd (disabled until
enabled). The package also holds a switcher simulator
(orvtolk-switcher-sim) and a command-line panel client
(orvtolk-panel-client).

The desktop program is in the package orvtolk.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_ORVTOLKD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvintercom.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SQLite driver is a plugin that Qt loads at run time, unseen by
# dpkg-shlibdeps. The service's user is made by systemd-sysusers, or by
# adduser where it is missing.
set(CPACK_DEBIAN_ORVTOLK_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_ORVTOLKD_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_ORVTOLK_PACKAGE_SUGGESTS "orvtolkd")
# Up to 2.12.0 one package orvtolk held the service's files too: the new
# orvtolkd takes them over from it on an upgrade.
set(CPACK_DEBIAN_ORVTOLKD_PACKAGE_REPLACES "orvtolk (<< 2.13.0~)")
set(CPACK_DEBIAN_ORVTOLKD_PACKAGE_BREAKS "orvtolk (<< 2.13.0~)")
set(CPACK_DEBIAN_ORVTOLKD_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/systemd/postinst ${PROJECT_SOURCE_DIR}/packaging/systemd/prerm
    ${PROJECT_SOURCE_DIR}/packaging/systemd/postrm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack strips the programs; scripts/package puts the debug symbols of each
# package's programs, split off the same build, in its -dbgsym package
# (CPack's own dbgsym package lists its files under absolute paths in
# md5sums, which dpkg and lintian refuse).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
