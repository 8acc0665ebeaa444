#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane {

// Files named by the user or the program's own directories: the paths are UTF-8 everywhere in
// the program and become the system's own form only here (on Windows, wide paths: the narrow
// C library calls would read them in the ANSI code page).

/// The path named by UTF-8 text. (std::filesystem::path's `char` constructor reads the text
/// in the ANSI code page on Windows; its `char8_t` one reads UTF-8 everywhere.)
inline std::filesystem::path path_of(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

/// A path as UTF-8 text.
inline std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

/// `std::fopen` of a UTF-8 path; errno is set on failure.
std::FILE* open_file(const std::string& path, const char* mode);

/// Moves `from` over `to` in one step, replacing `to` when it exists.
std::error_code replace_file(const std::string& from, const std::string& to);

/// Removes a file; a missing file is no error.
void remove_file(const std::string& path);

}  // namespace corvane
