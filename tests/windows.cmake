# The test areas that also run as Windows programs (under Wine here). An area runs when it
# needs nothing but the library and the portable test support: the areas that drive the binary
# through POSIX processes (run_binary), serve HTTP over loopback sockets (the libcurl client is
# Linux's), or build sysfs trees of symbolic links and permission bits stay Linux-only.
set(CORVANE_WINDOWS_TEST_AREAS windows macos model cli
    CACHE STRING "Test areas built and run as Windows programs")

add_library(corvane_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_dir.cpp)
target_include_directories(corvane_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvane_test_support PUBLIC corvane_lib GTest::gtest GTest::gmock)
target_compile_definitions(corvane_test_support PUBLIC
  CORVANE_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  CORVANE_BINARY="$<TARGET_FILE:corvane>"
  CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Of the sys area, the file and process functions: its HTTP and file-system-root tests need the
# libcurl client, loopback sockets and symbolic links.
add_executable(corvane_sys_tests ${CMAKE_CURRENT_SOURCE_DIR}/unit/sys/files_test.cpp)
target_link_libraries(corvane_sys_tests PRIVATE corvane_test_support GTest::gtest_main)
add_test(NAME windows_sys COMMAND corvane_sys_tests --gtest_brief=1)

# One test per area: each Wine start costs a second or more, so the executable runs whole.
foreach(area IN LISTS CORVANE_WINDOWS_TEST_AREAS)
  file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/${area}/*.cpp)
  add_executable(corvane_${area}_tests ${area_sources})
  target_link_libraries(corvane_${area}_tests PRIVATE corvane_test_support GTest::gtest_main)
  add_test(NAME windows_${area} COMMAND corvane_${area}_tests --gtest_brief=1)
endforeach()

# The real corvane.exe under Wine. Its help page is compared with the Linux binary's (built by
# `make build`); the offline run expects the dumps from the native layer, or the CPU step's fatal
# report while the native sources are the placeholder that answers no WMI class.
set(CORVANE_LINUX_BINARY ${CMAKE_SOURCE_DIR}/build/corvane
    CACHE FILEPATH "The Linux build's corvane, for the help page comparison")
set(_native_source "")
if(EXISTS ${CMAKE_SOURCE_DIR}/src/platform/windows/native/native_windows.cpp)
  file(READ ${CMAKE_SOURCE_DIR}/src/platform/windows/native/native_windows.cpp _native_source)
endif()
if(_native_source MATCHES "corvane-native-placeholder")
  set(_offline_expect cpu-error)
else()
  set(_offline_expect dumps)
endif()
set(_exe_test ${CMAKE_CURRENT_SOURCE_DIR}/wine/corvane_exe_test.sh)
add_test(NAME windows_exe_help
         COMMAND bash ${_exe_test} help $<TARGET_FILE:corvane> ${CORVANE_LINUX_BINARY})
add_test(NAME windows_exe_offline
         COMMAND bash ${_exe_test} offline $<TARGET_FILE:corvane> ${_offline_expect})
# Both runs use the Wine prefix's %LOCALAPPDATA%\Corvane; the offline run removes it first.
set_tests_properties(windows_exe_help windows_exe_offline PROPERTIES RESOURCE_LOCK wine_appdata)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/src/platform/windows/native/native_windows.cpp)
