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
  window/missing_client_test.cpp db/client_loading_test.cpp)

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
target_link_libraries(db_tests PRIVATE station_db station_test_db GTest::gtest_main)

station_windows_tests(controller controller)
add_executable(controller_tests ${controller_sources})
target_include_directories(controller_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(controller_tests PRIVATE station_controller station_test_db station_test_peer GTest::gtest_main)

# The window on Qt's offscreen platform, and the end of the session on the
# Windows one (window_session_tests: it needs real windows to send the
# system's messages to).
file(GLOB window_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window/*.cpp)
list(FILTER window_sources EXCLUDE REGEX "session_end_windows_test\\.cpp$")
foreach(file ${posix_only_tests})
  list(REMOVE_ITEM window_sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
endforeach()
add_executable(window_tests ${window_sources})
target_link_libraries(window_tests PRIVATE station_window station_test_db station_test_peer GTest::gtest Qt6::Test)

add_executable(window_session_tests ${CMAKE_CURRENT_SOURCE_DIR}/window/session_end_windows_test.cpp)
target_link_libraries(window_session_tests PRIVATE station_window station_test_db station_test_peer GTest::gtest Qt6::Test)
