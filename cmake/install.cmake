# Where `cmake --install` puts Corvane, and the Debian package (`make deb`) made from the same
# rules by CPack. The version is the project's (project() in CMakeLists.txt): the package, its
# file name and its changelog take it from there.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# `cmake --install` and CPack take the tree as built: `make deb` builds what they need first, and
# CI packages the tree its tests built, without building the rest again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  # Man pages are installed compressed, without a name or time in the gzip header, so the same
  # tree gives the same package.
  set(CORVANE_MAN_GZ ${CMAKE_BINARY_DIR}/man/corvane.1.gz)
  set(CORVANE_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP CORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  else()
    execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cD
                    OUTPUT_VARIABLE CORVANE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(NOT CORVANE_CHANGELOG_DATE)
      string(TIMESTAMP CORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    endif()
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CORVANE_CHANGELOG} @ONLY)
  install(CODE "
    file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/man\")
    execute_process(COMMAND gzip -9n -c \"${CMAKE_SOURCE_DIR}/docs/corvane.1\"
                    OUTPUT_FILE \"${CORVANE_MAN_GZ}\" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND gzip -9n -c \"${CORVANE_CHANGELOG}\"
                    OUTPUT_FILE \"${CORVANE_CHANGELOG}.gz\" COMMAND_ERROR_IS_FATAL ANY)")
  install(FILES ${CORVANE_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/contrib/bash-completion/corvane
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${CORVANE_CHANGELOG}.gz ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# The documents for users; the developers' ones (development.md, speed.md) stay in the source.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/linux.md
              ${CMAKE_SOURCE_DIR}/docs/usb.md
              ${CMAKE_SOURCE_DIR}/docs/dump.md ${CMAKE_SOURCE_DIR}/docs/dump.schema.json
              ${CMAKE_SOURCE_DIR}/docs/xml-dump.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/contrib/ansible
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvane Developers <corvane@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No Homepage: the project has no web page of its own yet.
# Depends is worked out when the package is made, from the built program: dpkg-shlibdeps's
# answer with the C library's version raised to what packed relative relocations need, so that
# libc6 is named once (cmake/debian/depends.cmake). CPack's own dpkg-shlibdeps run would add
# its libc6 beside that one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
if(CORVANE_LINKER_PACKED_RELOCS)
  set(CORVANE_LIBC_AT_LEAST 2.36)
else()
  set(CORVANE_LIBC_AT_LEAST "")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/cpack-project.cmake CONTENT
"set(CORVANE_PROGRAM \"$<TARGET_FILE:corvane>\")
set(CORVANE_LIBC_AT_LEAST \"${CORVANE_LIBC_AT_LEAST}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/debian/depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-project.cmake)
# libcurl is opened by name (libcurl.so.4) at run time, so dpkg-shlibdeps cannot see it. It is
# only needed for the web lookups: without it a run is an offline run, so it is recommended,
# like the CA certificates those HTTPS requests are verified with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "hardware inventory for the console, with JSON, XML and plist dumps
Corvane inventories the hardware of the machine it runs on: CPU, motherboard,
GPU, memory, network, audio, input and storage devices. It adds what a
boot-loader setup needs (SSE level, CPU and GPU codenames, ACPI and PCI device
paths, HD Audio codec, input bus), and shows it as coloured trees in a text
menu or dumps it as TXT, JSON, XML or an Apple property list.

The JSON dump follows a published, versioned JSON Schema, and a machine can be
recorded into a capture file that replays the same report anywhere.")
include(CPack)
