#include "sys/files.h"

#include <cerrno>

namespace corvane {

std::FILE* open_file(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::error_code replace_file(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

void remove_file(const std::string& path) { std::remove(path.c_str()); }

}  // namespace corvane
