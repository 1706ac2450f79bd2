# The Windows build of the tests (scripts/windows --test runs them under
# wine): the layers whose code differs by system or that the Windows program
# ships, each with the cases that only Windows has (*_windows_test.cpp).
# What tests the POSIX side of the system calls, the scripts, the package
# or the station's process from outside stays in the Linux suite. The
# database tests open real databases on the Linux server through a Windows
# Firebird client that scripts/windows builds for them; the folder their
# scratch databases go to is the server's (STATION_TEST_SERVER_FOLDER).

# Test files that are about the POSIX side alone: iconv's charsets and
# locales, POSIX path limits, the shared library's name and message, its
# loading with dlopen and the client's POSIX signal handlers.
set(posix_only_tests
  http/charset_test.cpp http/charset_fuzz_inputs_test.cpp
  controller/date_time_test.cpp controller/controller_core_test.cpp
  window/missing_client_test.cpp db/client_loading_test.cpp db/scratch_folder_test.cpp)

function(station_windows_tests name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(file ${posix_only_tests})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  set(${name}_sources ${sources} PARENT_SCOPE)
endfunction()

station_windows_tests(json json)
add_executable(json_tests ${json_sources})
target_include_directories(json_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(json_tests PRIVATE station_json GTest::gtest_main)

station_windows_tests(http http)
add_executable(http_tests ${http_sources})
target_include_directories(http_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(http_tests PRIVATE station_http station_test_peer GTest::gtest_main)

station_windows_tests(db db)
add_executable(db_tests ${db_sources})
target_include_directories(db_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(db_tests PRIVATE station_db station_test_db station_test_peer GTest::gtest_main)

station_windows_tests(controller controller)
add_executable(controller_tests ${controller_sources})
target_include_directories(controller_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(controller_tests PRIVATE station_controller station_platform station_test_db station_test_peer
  GTest::gtest_main)
# The event log's message file, which the system's log's test reads beside it.
add_dependencies(controller_tests rfid-scan-autobus-messages)

# The window on Qt's offscreen platform, and on the Windows one
# (window_session_tests, whose main is the session test's) what needs it:
# the end of the session, which needs real windows to send the system's
# messages to, and the fit of the texts, which needs the system's fonts.
set(windows_platform_tests window/session_end_windows_test.cpp window/text_fit_test.cpp)
file(GLOB window_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window/*.cpp)
foreach(file ${posix_only_tests} ${windows_platform_tests})
  list(REMOVE_ITEM window_sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
endforeach()
add_executable(window_tests ${window_sources})
target_link_libraries(window_tests PRIVATE station_window station_test_db station_test_peer GTest::gtest Qt6::Test)

list(TRANSFORM windows_platform_tests PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_executable(window_session_tests ${windows_platform_tests})
target_link_libraries(window_session_tests PRIVATE station_window station_test_db station_test_peer GTest::gtest Qt6::Test)

# The station's start on Windows: where the Firebird client is looked for,
# the lock, and the launcher. Their tests copy programs into folders of
# their own (the search depends on the program's folder, the launcher
# starts the station beside it), so what they copy is linked statically and
# needs nothing beside it. The client search's test has a main of its own
# (its copies run as the child), so it sits in a folder of its own, out of
# the db programs' *_test.cpp.
set(fixture_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
if(NOT fixture_dir)
  set(fixture_dir ${CMAKE_CURRENT_BINARY_DIR})
endif()
# Files in a client's place: one with the client's entry point, one of an
# older Firebird without it, and a 32-bit one.
add_library(client_stub SHARED db/windows/fixtures/client_stub.cpp)
add_library(old_client_stub SHARED db/windows/fixtures/old_client_stub.cpp)
set_target_properties(client_stub old_client_stub PROPERTIES PREFIX "")
target_link_options(client_stub PRIVATE -static)
target_link_options(old_client_stub PRIVATE -static)
add_custom_command(OUTPUT ${fixture_dir}/client_stub32.dll
  COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DLINKER=${CMAKE_LINKER}
          -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/db/windows/fixtures/client_stub.cpp -DOUTPUT=${fixture_dir}/client_stub32.dll
          -P ${CMAKE_CURRENT_SOURCE_DIR}/db/windows/fixtures/build32.cmake
  DEPENDS db/windows/fixtures/client_stub.cpp db/windows/fixtures/build32.cmake)
add_custom_target(client_stub32 DEPENDS ${fixture_dir}/client_stub32.dll)

add_executable(client_search_tests db/windows/client_search_test.cpp)
target_include_directories(client_search_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(client_search_tests PRIVATE station_db GTest::gtest)
target_link_options(client_search_tests PRIVATE -static)
add_dependencies(client_search_tests client_stub old_client_stub client_stub32)

add_executable(station_lock_tests app/station_lock_test.cpp app/station_lock_windows_test.cpp)
target_link_libraries(station_lock_tests PRIVATE station_lock station_test_system GTest::gtest)

# The station the launcher starts, standing in: it writes down its login.
add_executable(login_recorder app/fixtures/login_recorder.cpp)
target_link_libraries(login_recorder PRIVATE station_platform)
target_link_options(login_recorder PRIVATE -static)
add_executable(launcher_tests app/launcher_windows_test.cpp)
target_link_libraries(launcher_tests PRIVATE station_login station_platform GTest::gtest_main)
add_dependencies(launcher_tests login_recorder)

# The comparison of a file's security with the setup's, on descriptors made
# from text; the look-ups of the operators' group and of a service's
# account; the program's folder as the MSI's action makes it; a login file
# put in place while a reader holds the old one.
add_executable(provision_tests provision/system/access_list_windows_test.cpp provision/system/replace_file_windows_test.cpp
  provision/system/program_folder_lock_windows_test.cpp)
target_include_directories(provision_tests PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(provision_tests PRIVATE station_setup_system station_platform station_test_system advapi32
                                              GTest::gtest_main)

# Interrupts held while a password changes, driven through the console
# handler the hold registers (its cases run as children of the program).
add_executable(interrupt_hold_tests provision/system/interrupt_hold_windows_test.cpp)
target_include_directories(interrupt_hold_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(interrupt_hold_tests PRIVATE station_setup_system station_test_system GTest::gtest)

# The check's items through the real Windows client, found as Firebird's
# installer leaves it.
add_executable(check_tests provision/check/station_check_windows_test.cpp)
target_link_libraries(check_tests PRIVATE station_check GTest::gtest_main)

# A Firebird client planted beside the setup command, which leaves a file
# when it is loaded (tests/provision/program/setup_command_wine.sh).
add_library(planted_client SHARED provision/program/fixtures/planted_client.cpp)
set_target_properties(planted_client PROPERTIES PREFIX "")
target_link_options(planted_client PRIVATE -static)
