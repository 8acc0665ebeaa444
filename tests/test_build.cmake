# How test code is compiled. The tests' own code needs neither the optimiser nor full debug
# information: line tables still name the failing line in a backtrace, and the library under
# test keeps the build type's flags. The test support library precompiles GoogleTest and
# nlohmann/json once; every test executable reuses that precompiled header, which needs the
# executables to compile with exactly its flags, so they all take them from it.
function(corvane_test_build_options target)
  target_compile_options(${target} PUBLIC $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  if(CORVANE_PCH)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>
                              <nlohmann/json.hpp> <filesystem> <fstream> <map> <optional>
                              <sstream> <string> <vector>)
  endif()
endfunction()

function(corvane_reuse_test_pch target)
  if(CORVANE_PCH)
    target_precompile_headers(${target} REUSE_FROM corvane_test_support)
  endif()
endfunction()
