# Where the station lives once installed, and how it is packed into a Debian
# package (scripts/package). The version is the project's own.
#
# Installed layout:
#   <prefix>/lib/rfid-scan-autobus/   the station, its launcher, and the link
#                                     RFID-SCAN-AUTOBUS.FDB into the data folder
#                                     (the station opens the file beside it),
#                                     with the empty RFID-SCAN-AUTOBUS.FDB.lock
#   <prefix>/bin/rfid-scan-autobus    the menu's command (link to the launcher)
#   <prefix>/sbin/rfid-scan-autobus-setup
#   /var/lib/rfid-scan-autobus/       the database; made by the setup command,
#                                     never by the package, so that removing the
#                                     package can never take it along
#   /etc/rfid-scan-autobus/credentials  the station's login, made by the setup
#   /etc/rfid-scan-autobus/reader-credentials  the RFID reader's login (root
#                                     only), made by the setup
#   <prefix>/lib/systemd/system/rfid-scan-autobus-check.{service,timer}
#                                     the check for Prometheus' node exporter,
#                                     off until an administrator enables it

set(STATION_PACKAGE_NAME rfid-scan-autobus)
set(STATION_PROGRAM_DIR lib/${STATION_PACKAGE_NAME})
set(STATION_DATA_DIR /var/lib/${STATION_PACKAGE_NAME})
set(STATION_CONFIG_DIR /etc/${STATION_PACKAGE_NAME})
set(STATION_CREDENTIALS_FILE ${STATION_CONFIG_DIR}/credentials)
set(STATION_DATABASE_NAME RFID-SCAN-AUTOBUS.FDB)
set(STATION_GROUP rfid-station)
set(STATION_DB_USER RFID_STATION)
set(STATION_READER_DB_USER RFID_READER)
set(STATION_READER_CREDENTIALS_FILE ${STATION_CONFIG_DIR}/reader-credentials)

# The package's version: the source's (scripts/package gives it, with the
# commit it counts up to, scripts/source-version), or one given by hand, as
# the install test does to build the same tree once more under a higher
# version and install it over the first as an upgrade; either way, a
# version that is not the project's gets a changelog entry of its own on
# top. A build with neither is the project's.
set(STATION_PACKAGE_VERSION "" CACHE STRING "The package's version, when not the project's")
set(STATION_PACKAGE_COMMIT "" CACHE STRING "The commit that STATION_PACKAGE_VERSION counts up to, if it is the source's (uncounted: none could be)")
set(STATION_PACKAGE_DATE "" CACHE STRING "That commit's date, as a changelog writes it")
if(STATION_PACKAGE_VERSION)
  set(_version ${STATION_PACKAGE_VERSION})
else()
  set(_version ${PROJECT_VERSION})
endif()

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_out})

# The changelog has to describe the version being built; a version raised
# here without a changelog entry would ship a package that contradicts itself.
file(STRINGS ${_pkg}/changelog _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^${STATION_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog must start with an entry for ${STATION_PACKAGE_NAME} ${PROJECT_VERSION}, not: ${_top}")
endif()

# Compressed the way Debian wants them: best compression, no name or time
# stamp in the header, so the same text always gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(station_gzip source target)
  execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
if(_version STREQUAL PROJECT_VERSION)
  station_gzip(${_pkg}/changelog ${_out}/changelog.gz)
else()
  file(READ ${_pkg}/changelog _changelog)
  # Signed like the top entry, at the time of the build (later than it).
  string(REGEX MATCH "\n -- [^>]*>" _signer "${_changelog}")
  if(STATION_PACKAGE_COMMIT STREQUAL "uncounted")
    string(TIMESTAMP _now "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(_entry "  * Built from a tree whose history could not be counted
    (scripts/source-version): numbered below every counted build.")
  elseif(STATION_PACKAGE_COMMIT)
    # Dated by the commit, so that every build of it gives the same bytes.
    set(_now "${STATION_PACKAGE_DATE}")
    set(_entry "  * Built from commit ${STATION_PACKAGE_COMMIT}: ${PROJECT_VERSION}, then
    the number of commits in its history.")
  else()
    string(TIMESTAMP _now "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(_entry "  * Test build of ${PROJECT_VERSION} under a higher version (scripts/package
    --version), for installing over ${PROJECT_VERSION} as an upgrade.")
  endif()
  file(WRITE ${_out}/changelog "${STATION_PACKAGE_NAME} (${_version}) bookworm; urgency=medium

${_entry}
${_signer}  ${_now}

${_changelog}")
  execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -c ${_out}/changelog OUTPUT_FILE ${_out}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pkg}/changelog)
endif()
station_gzip(${_pkg}/rfid-scan-autobus.1 ${_out}/rfid-scan-autobus.1.gz)
station_gzip(${_pkg}/rfid-scan-autobus-setup.8 ${_out}/rfid-scan-autobus-setup.8.gz)

# The links are made here and installed as links.
file(CREATE_LINK ${STATION_DATA_DIR}/${STATION_DATABASE_NAME} ${_out}/${STATION_DATABASE_NAME} SYMBOLIC)
file(CREATE_LINK ../${STATION_PROGRAM_DIR}/rfid-scan-autobus ${_out}/rfid-scan-autobus SYMBOLIC)

# The file whose lock keeps a second station off the database (app/StationLock.h)
# lies beside that link. Operators cannot make files there, so it is shipped,
# empty; they only ever open it for reading. Anyone who can open it can hold
# the lock and keep every operator out, so it is root's alone as shipped and
# the postinst gives it to the operators' group (dpkg-statoverride).
file(CONFIGURE OUTPUT ${_out}/${STATION_DATABASE_NAME}.lock CONTENT "")

install(FILES ${_out}/${STATION_DATABASE_NAME} DESTINATION ${STATION_PROGRAM_DIR})
install(FILES ${_out}/${STATION_DATABASE_NAME}.lock DESTINATION ${STATION_PROGRAM_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES ${_out}/rfid-scan-autobus DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
        RENAME ${STATION_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/scripts/tscansioni.sql DESTINATION share/${STATION_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/resources/rfid-scan-autobus.desktop DESTINATION share/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/hicolor DESTINATION share/icons)
install(FILES ${_pkg}/copyright ${_out}/changelog.gz ${_pkg}/README.Debian DESTINATION share/doc/${STATION_PACKAGE_NAME})
# What an administrator connects to the station: the bus service's forwarder
# and the reader's connection.
install(FILES ${_pkg}/examples/rfid-bus-service.socket ${_pkg}/examples/rfid-bus-service.service
              ${_pkg}/examples/reader.conf.example DESTINATION share/doc/${STATION_PACKAGE_NAME}/examples)
install(FILES ${_out}/rfid-scan-autobus.1.gz DESTINATION share/man/man1)
install(FILES ${_out}/rfid-scan-autobus-setup.8.gz DESTINATION share/man/man8)
# The check for Prometheus' node exporter, every five minutes once an
# administrator enables its timer; the package enables nothing.
install(FILES ${_pkg}/rfid-scan-autobus-check.service ${_pkg}/rfid-scan-autobus-check.timer
        DESTINATION lib/systemd/system)

# Packing builds only the three programs it ships (scripts/package names
# them), not the tests, tools and benchmarks of a development build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${STATION_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${_version})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CONTACT "RFID Scan Autobus maintainers <maintainers@users.noreply.c-seed-34b360e3.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "station that sends RFID card scans to the bus service")
# CPack puts the summary first and indents the rest as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION "An RFID reader writes every card it reads into a local Firebird database.
The operator picks a bus and a line and presses one button: every pending
scan goes to the bus service, each answered scan is marked handled, and the
window shows how many cards were valid and how many were not.

After installing, run rfid-scan-autobus-setup as root once to create the
database and the station's own database login.")
# Computed from the binaries; the rest is what they reach other than by
# linking: the database client (named even though the station and the
# setup load it at run time, so that it stays declared), the group tools of
# the setup command, isql for the administrator (the package's removal
# names the SQL that drops its two logins), and the server. The server is a dependency, not a
# recommendation: the station and the setup command reach only the server
# on this PC (127.0.0.1:3050), which creates and opens the database as its
# own user; without it the package cannot work at all, and a recommendation
# is left out wherever recommendations are off (apt-get
# --no-install-recommends, minimal installs).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, firebird3.0-server, firebird3.0-utils, passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_pkg}/preinst;${_pkg}/postinst;${_pkg}/prerm;${_pkg}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
