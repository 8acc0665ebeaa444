# The test areas that also run as Windows programs (under Wine here). An area runs when it
# needs nothing but the library and the portable test support: the areas that drive the binary
# through POSIX processes (run_binary), serve HTTP over loopback sockets (the libcurl client is
# Linux's), or build sysfs trees of symbolic links and permission bits stay Linux-only.
set(CORVANE_WINDOWS_TEST_AREAS windows macos model cli
    CACHE STRING "Test areas built and run as Windows programs")

add_library(corvane_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_dir.cpp)
target_include_directories(corvane_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvane_test_support PUBLIC corvane_lib GTest::gtest GTest::gmock)
corvane_test_build_options(corvane_test_support)
target_compile_definitions(corvane_test_support PUBLIC
  CORVANE_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  CORVANE_BINARY="$<TARGET_FILE:corvane>"
  CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Of the sys area, the file and process functions: its HTTP and file-system-root tests need the
# libcurl client, loopback sockets and symbolic links.
add_executable(corvane_sys_tests ${CMAKE_CURRENT_SOURCE_DIR}/unit/sys/files_test.cpp)
target_link_libraries(corvane_sys_tests PRIVATE corvane_test_support GTest::gtest_main)
corvane_test_executable(corvane_sys_tests)
add_test(NAME windows_sys COMMAND corvane_sys_tests --gtest_brief=1)

# One test per area: each Wine start costs a second or more, so the executable runs whole.
foreach(area IN LISTS CORVANE_WINDOWS_TEST_AREAS)
  file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/${area}/*.cpp)
  # The macOS binding's tests open the stand-in framework as a shared object: Linux only.
  list(FILTER area_sources EXCLUDE REGEX "/unit/macos/native_[^/]*\\.cpp$")
  add_executable(corvane_${area}_tests ${area_sources})
  target_link_libraries(corvane_${area}_tests PRIVATE corvane_test_support GTest::gtest_main)
  corvane_test_executable(corvane_${area}_tests)
  add_test(NAME windows_${area} COMMAND corvane_${area}_tests --gtest_brief=1)
endforeach()

# The real corvane.exe under Wine. Its help page is compared with the Linux binary's (built by
# `make build`); the offline run expects the four dumps from Wine's own WMI.
set(CORVANE_LINUX_BINARY ${CMAKE_SOURCE_DIR}/build/corvane
    CACHE FILEPATH "The Linux build's corvane, for the help page comparison")
set(_exe_test ${CMAKE_CURRENT_SOURCE_DIR}/wine/corvane_exe_test.sh)
add_test(NAME windows_exe_help
         COMMAND bash ${_exe_test} help $<TARGET_FILE:corvane> ${CORVANE_LINUX_BINARY})
add_test(NAME windows_exe_offline
         COMMAND bash ${_exe_test} offline $<TARGET_FILE:corvane>)
add_test(NAME windows_exe_roundtrip
         COMMAND bash ${_exe_test} roundtrip $<TARGET_FILE:corvane> ${CORVANE_LINUX_BINARY})
# The runs use the Wine prefix's %LOCALAPPDATA%\Corvane; the offline run removes it first.
set_tests_properties(windows_exe_help windows_exe_offline windows_exe_roundtrip PROPERTIES RESOURCE_LOCK wine_appdata)

# The WinHTTP client against servers in its own process, as a Windows program.
add_executable(corvane_winhttp_tests ${CMAKE_CURRENT_SOURCE_DIR}/windows/winhttp_client_test.cpp)
target_link_libraries(corvane_winhttp_tests PRIVATE corvane_lib GTest::gtest_main
                      PkgConfig::HTTPLIB winhttp ws2_32)
# A client that ignored its bound would wait on the silent server for good: the time-out
# turns that into a failure.
add_test(NAME windows_winhttp COMMAND corvane_winhttp_tests --gtest_brief=1)
set_tests_properties(windows_winhttp PROPERTIES TIMEOUT 300)

# The Windows native layer (COM/WMI, cfgmgr32, CPUID) against the system the tests run on:
# Wine's own WMI in CI.
file(GLOB NATIVE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows_native/*.cpp)
add_executable(corvane_windows_native_tests ${NATIVE_SOURCES})
target_link_libraries(corvane_windows_native_tests PRIVATE corvane_lib GTest::gtest
                      GTest::gtest_main ole32 oleaut32 wbemuuid cfgmgr32 uuid)
add_test(NAME windows_native COMMAND corvane_windows_native_tests --gtest_brief=1)
