# The libraries of the Windows build. Debian ships them for Linux only, so they come from what
# Debian has: PCRE2 and pugixml built here from Debian's source packages (fetched by
# scripts/windows-deps), fmt and nlohmann-json used header-only from Debian's headers, and
# GoogleTest from Debian's own source tree. Nothing is fetched from anywhere else.
set(CORVANE_WINDOWS_DEPS_DIR ${CMAKE_SOURCE_DIR}/build-windows-deps
    CACHE PATH "Where scripts/windows-deps put Debian's source packages")
set(_deps_src ${CMAKE_BINARY_DIR}/_deps/src)
set(_deps_include ${CMAKE_BINARY_DIR}/_deps/include)

# Unpacks Debian's source package `name` (with Debian's patches) once into _deps/src/<name>.
function(corvane_unpack_debian_source name)
  if(EXISTS ${_deps_src}/${name}/CMakeLists.txt)
    return()
  endif()
  file(GLOB dsc ${CORVANE_WINDOWS_DEPS_DIR}/${name}_*.dsc)
  if(NOT dsc)
    message(FATAL_ERROR "No Debian source package of ${name} in ${CORVANE_WINDOWS_DEPS_DIR}: "
                        "run scripts/windows-deps (as root) first")
  endif()
  list(GET dsc 0 dsc)
  file(MAKE_DIRECTORY ${_deps_src})
  file(REMOVE_RECURSE ${_deps_src}/${name})
  execute_process(COMMAND dpkg-source --no-check -x ${dsc} ${_deps_src}/${name}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-source could not unpack ${dsc}: ${err}")
  endif()
endfunction()

# Debian's headers are copied, never put on the include path whole: /usr/include holds glibc's
# headers too, which must not reach a Windows build.
function(corvane_copy_headers)
  foreach(item IN LISTS ARGN)
    if(IS_DIRECTORY /usr/include/${item})
      file(COPY /usr/include/${item} DESTINATION ${_deps_include})
    elseif(EXISTS /usr/include/${item})
      file(COPY /usr/include/${item} DESTINATION ${_deps_include})
    else()
      message(FATAL_ERROR "/usr/include/${item} is missing: run scripts/windows-deps")
    endif()
  endforeach()
endfunction()

corvane_unpack_debian_source(pcre2)
corvane_unpack_debian_source(pugixml)
corvane_copy_headers(fmt nlohmann)

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(BUILD_STATIC_LIBS ON CACHE BOOL "" FORCE)
set(PCRE2_BUILD_PCRE2GREP OFF CACHE BOOL "" FORCE)
set(PCRE2_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(PCRE2_SHOW_REPORT OFF CACHE BOOL "" FORCE)
set(PCRE2_SUPPORT_JIT OFF CACHE BOOL "" FORCE)
add_subdirectory(${_deps_src}/pcre2 ${CMAKE_BINARY_DIR}/_deps/pcre2 EXCLUDE_FROM_ALL SYSTEM)
add_subdirectory(${_deps_src}/pugixml ${CMAKE_BINARY_DIR}/_deps/pugixml EXCLUDE_FROM_ALL SYSTEM)

add_library(corvane_windows_fmt INTERFACE)
target_include_directories(corvane_windows_fmt SYSTEM INTERFACE ${_deps_include})
target_compile_definitions(corvane_windows_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS corvane_windows_fmt)
add_library(corvane_windows_json INTERFACE)
target_include_directories(corvane_windows_json SYSTEM INTERFACE ${_deps_include})
add_library(nlohmann_json::nlohmann_json ALIAS corvane_windows_json)
add_library(corvane_windows_pcre2 INTERFACE)
target_link_libraries(corvane_windows_pcre2 INTERFACE pcre2-8-static)
add_library(PkgConfig::PCRE2 ALIAS corvane_windows_pcre2)

if(CORVANE_TESTS)
  # Debian's httplib.h declares what its Linux library defines; the source package's header is
  # the whole library, which the WinHTTP tests serve their answers with.
  corvane_unpack_debian_source(cpp-httplib)
  add_library(corvane_windows_httplib INTERFACE)
  target_include_directories(corvane_windows_httplib SYSTEM INTERFACE ${_deps_src}/cpp-httplib)
  target_link_libraries(corvane_windows_httplib INTERFACE ws2_32 crypt32)
  add_library(PkgConfig::HTTPLIB ALIAS corvane_windows_httplib)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
