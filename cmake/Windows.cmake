# The Windows build (scripts/windows, with cmake/mingw-w64.cmake and the Qt
# and curl it builds): the Firebird client's headers, and where things go in
# the installer's folder (packaging/windows/station.nsi).

# Copied, not searched: the build machine's /usr/include holds them beside
# its own C library's headers, which must never reach the cross compiler.
set(FIREBIRD_HEADERS_FROM /usr/include CACHE PATH "Folder holding ibase.h, iberror.h and firebird/")
set(FIREBIRD_INCLUDE_DIR ${PROJECT_BINARY_DIR}/firebird-headers)
foreach(header ibase.h iberror.h firebird/Interface.h firebird/IdlFbInterfaces.h)
  if(NOT EXISTS ${FIREBIRD_HEADERS_FROM}/${header})
    message(FATAL_ERROR "${FIREBIRD_HEADERS_FROM}/${header} missing: install firebird-dev")
  endif()
  get_filename_component(folder ${header} DIRECTORY)
  file(COPY ${FIREBIRD_HEADERS_FROM}/${header} DESTINATION ${FIREBIRD_INCLUDE_DIR}/${folder})
endforeach()

# The installer's folder holds the program and everything it loads, flat.
set(STATION_PROGRAM_DIR .)
