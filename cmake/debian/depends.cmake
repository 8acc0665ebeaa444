# Run by cpack (CPACK_PROJECT_CONFIG_FILE) once the program is built: the package's Depends,
# one entry per package. dpkg-shlibdeps names what the program's symbols need; a program linked
# with packed relative relocations also needs a C library that reads them (the version node
# GLIBC_ABI_DT_RELR, glibc 2.36), which dpkg-shlibdeps, going by symbols only, does not see.
# That need raises the version of the libc6 entry dpkg-shlibdeps gives, where it is lower,
# instead of standing beside it as a second libc6.
# Set by the including file: CORVANE_PROGRAM (the built program), CORVANE_LIBC_AT_LEAST (the
# C library version the relocations need, empty when the program has none).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(CORVANE_SHLIBDEPS dpkg-shlibdeps)
if(NOT CORVANE_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps is needed to make the package (apt-get install dpkg-dev)")
endif()
# dpkg-shlibdeps wants a source package around it: an empty debian/control is enough.
set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND "${CORVANE_SHLIBDEPS}" --ignore-missing-info -O "${CORVANE_PROGRAM}"
                WORKING_DIRECTORY "${work}"
                OUTPUT_VARIABLE shlibdeps_output ERROR_VARIABLE shlibdeps_error
                RESULT_VARIABLE shlibdeps_status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT shlibdeps_status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps ${CORVANE_PROGRAM}: ${shlibdeps_error}")
endif()
string(REGEX REPLACE "^.*Depends=" "" depends "${shlibdeps_output}")

if(CORVANE_LIBC_AT_LEAST)
  set(wanted "libc6 (>= ${CORVANE_LIBC_AT_LEAST})")
  if(depends MATCHES "(^|, )(libc6 \\(>= ([^)]+)\\))")
    set(found "${CMAKE_MATCH_2}")
    execute_process(COMMAND dpkg --compare-versions "${CMAKE_MATCH_3}" lt "${CORVANE_LIBC_AT_LEAST}"
                    RESULT_VARIABLE not_lower)
    if(not_lower EQUAL 0)
      string(REPLACE "${found}" "${wanted}" depends "${depends}")
    endif()
  elseif(depends MATCHES "(^|, )libc6(,|$)")
    string(REGEX REPLACE "(^|, )libc6(,|$)" "\\1${wanted}\\2" depends "${depends}")
  elseif(depends)
    set(depends "${wanted}, ${depends}")
  else()
    set(depends "${wanted}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
