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

# A test executable: the support library's precompiled header, and its files compiled in
# batches where unity builds are on (their unnamed-namespace names must then differ).
function(corvane_test_executable target)
  if(CORVANE_PCH)
    target_precompile_headers(${target} REUSE_FROM corvane_test_support)
  endif()
  if(CORVANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
