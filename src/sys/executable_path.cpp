#include <filesystem>
#include <string>

#include "sys/process.h"

namespace corvane {

std::string executable_path_via(NsGetExecutablePath call) {
  std::uint32_t size = 256;
  std::string buffer(size, '\0');
  if (call(buffer.data(), &size) != 0) {
    // Too small: `size` is now what it takes.
    buffer.assign(size, '\0');
    if (call(buffer.data(), &size) != 0) return {};
  }
  if (const auto end = buffer.find('\0'); end != std::string::npos) buffer.resize(end);
  if (buffer.empty()) return {};
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(buffer, ec);
  return ec ? buffer : canonical.string();
}

}  // namespace corvane
