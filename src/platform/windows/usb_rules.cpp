#include "platform/windows/usb_rules.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "sys/text.h"

namespace corvane::windows {

namespace {

/// A node's text between its first "(" and its closing ")"; absent when it is not "KIND(…)".
std::optional<std::string_view> node_value(std::string_view node, std::string_view kind) {
  if (node.size() < kind.size() + 2 || node.back() != ')' ||
      to_lower(node.substr(0, kind.size())) != kind || node[kind.size()] != '(') {
    return std::nullopt;
  }
  return node.substr(kind.size() + 1, node.size() - kind.size() - 2);
}

std::string_view strip_hub_prefix(std::string_view name) {
  for (const std::string_view prefix : {"\\\\?\\", "\\\\.\\", "\\??\\"}) {
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  }
  return name;
}

}  // namespace

std::optional<std::string> usb_controller_type(const std::vector<std::string>& compatible_ids) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pci\\cc_0c0330", "xHCI"},
      {"pci\\cc_0c0320", "EHCI"},
      {"pci\\cc_0c0310", "OHCI"},
      {"pci\\cc_0c0300", "UHCI"}};
  for (const auto& id : compatible_ids) {
    const std::string lower = to_lower(id);
    for (const auto& [code, type] : kTypes) {
      if (lower == code) return std::string(type);
    }
  }
  return std::nullopt;
}

std::optional<std::array<unsigned, 3>> pci_location_numbers(std::string_view location_info) {
  std::array<unsigned, 3> numbers{};
  std::size_t found = 0;
  for (std::size_t i = 0; i < location_info.size();) {
    if (!std::isdigit(static_cast<unsigned char>(location_info[i]))) {
      ++i;
      continue;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(location_info.data() + i,
                                           location_info.data() + location_info.size(), value);
    if (ec != std::errc() || found == numbers.size()) return std::nullopt;
    numbers[found++] = value;
    i = static_cast<std::size_t>(end - location_info.data());
  }
  if (found != numbers.size()) return std::nullopt;
  return numbers;
}

std::optional<UsbPortAcpi> usb_port_acpi(const std::vector<std::string>& location_paths) {
  for (const auto& location : location_paths) {
    std::string path;
    std::string last;
    bool acpi_only = !location.empty();
    std::string_view rest = location;
    while (acpi_only && !rest.empty()) {
      const auto hash = rest.find('#');
      const std::string_view node = rest.substr(0, hash);
      rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash + 1);
      const auto value = node_value(node, "acpi");
      if (!value || value->empty()) {
        acpi_only = false;
        continue;
      }
      if (value->find("_SB") != std::string_view::npos) {
        path += "\\_SB";
      } else {
        path += ".";
        path += *value;
      }
      last = std::string(*value);
    }
    // A path of the root node alone names no port.
    if (acpi_only && last.find("_SB") == std::string::npos) return UsbPortAcpi{last, path};
  }
  return std::nullopt;
}

bool same_usb_hub(std::string_view a, std::string_view b) {
  return to_lower(strip_hub_prefix(a)) == to_lower(strip_hub_prefix(b));
}

std::string usb_id_text(unsigned id) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%04x", id & 0xFFFFU);
  return buffer;
}

}  // namespace corvane::windows
