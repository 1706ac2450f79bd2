# The Windows build (scripts/windows, with cmake/mingw-w64.cmake and the Qt
# and curl it builds): the Firebird client's headers, where things go in
# the program's folder, and the version the programs, the DLL and the MSI
# carry.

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

# The program's folder holds it and everything it loads, flat.
set(STATION_PROGRAM_DIR .)

# The version of the program's version information, which is also its MSI's:
# scripts/windows gives every build a version of its own (a.b.c), so that two
# builds never install side by side.
set(STATION_PACKAGE_VERSION "" CACHE STRING "The Windows program's and its MSI's version a.b.c, when not the project's")
if(STATION_PACKAGE_VERSION)
  if(NOT STATION_PACKAGE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "STATION_PACKAGE_VERSION is not a.b.c: ${STATION_PACKAGE_VERSION}")
  endif()
  set(STATION_VERSION ${STATION_PACKAGE_VERSION})
else()
  set(STATION_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
endif()
string(REPLACE "." "," STATION_VERSION_FIELDS "${STATION_VERSION},0")

# Every program and DLL of ours carries the version information, from one
# template: a publisher rule of AppLocker reads the product's name and the
# file's version there, and a file without it is matched by its hash alone.
function(station_version_info target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(STATION_FILE_TYPE 1)
    set(default_prefix "")
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(STATION_FILE_TYPE 2)
    set(default_prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
  else()
    message(FATAL_ERROR "station_version_info: ${target} is neither a program nor a DLL")
  endif()
  get_target_property(prefix ${target} PREFIX)
  if(prefix MATCHES "-NOTFOUND$")
    set(prefix "${default_prefix}")
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(STATION_INTERNAL_NAME ${name})
  set(STATION_ORIGINAL_FILENAME ${prefix}${name}${suffix})
  set(STATION_FILE_DESCRIPTION ${description})
  configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
endfunction()
