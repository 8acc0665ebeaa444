#include "sys/file_system.h"

#include "sys/utf8.h"

namespace corvane {

std::optional<std::string> FileSystem::read_text(std::string_view system_path,
                                                 std::error_code* ec) const {
  auto bytes = read_bytes(system_path, ec);
  if (!bytes) return std::nullopt;
  return to_valid_utf8(*bytes);
}

}  // namespace corvane
