#include "platform/linux/input_devices.h"

#include "sys/text.h"

namespace corvane::linux {

InputDeviceList parse_input_devices(std::string_view text) {
  InputDeviceList list;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Blank lines only separate the devices' blocks; every line is looked at the same way.
    if (to_lower(line).find("sysfs") == std::string::npos) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      list.malformed.emplace_back(line);
      continue;
    }
    std::string_view value = line.substr(eq + 1);
    value = value.substr(0, value.find('='));
    list.paths.push_back("/sys" + std::string(trim(value)));
  }
  return list;
}

std::optional<std::string> ps2_port(std::string_view path) {
  constexpr std::string_view kInput = "/input";
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] < '0' || path[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < path.size() && path[end] >= '0' && path[end] <= '9') ++end;
    if (path.substr(end, kInput.size()) == kInput) return std::string(path.substr(i, end - i));
    i = end;
  }
  return std::nullopt;
}

}  // namespace corvane::linux
