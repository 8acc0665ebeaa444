#include "sys/files.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "sys/windows/wide.h"

namespace corvane {

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(win32::widen(path).c_str(), win32::widen(mode).c_str());
}

std::error_code replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING) != 0) {
    return {};
  }
  return {static_cast<int>(GetLastError()), std::system_category()};
}

void remove_file(const std::string& path) { _wremove(win32::widen(path).c_str()); }

}  // namespace corvane
