#pragma once
#include <cstdio>
#include <string>
#include <system_error>

namespace corvane {

// Files named by the user or the program's own directories: the paths are UTF-8 everywhere in
// the program and become the system's own form only here (on Windows, wide paths: the narrow
// C library calls would read them in the ANSI code page).

/// `std::fopen` of a UTF-8 path; errno is set on failure.
std::FILE* open_file(const std::string& path, const char* mode);

/// Moves `from` over `to` in one step, replacing `to` when it exists.
std::error_code replace_file(const std::string& from, const std::string& to);

/// Removes a file; a missing file is no error.
void remove_file(const std::string& path);

}  // namespace corvane
