#include "platform/macos/device_paths.h"

#include <algorithm>
#include <charconv>

#include "core/debugger.h"
#include "core/style.h"
#include "platform/macos/ioreg.h"
#include "sys/text.h"

namespace corvane {

namespace {

constexpr const char* kPlane = "IOService";
// Deeper than any real registry; only stops a parent chain that loops.
constexpr int kMaxWalk = 256;

std::optional<std::uint64_t> parse_hex(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string signed_number(long long value) {
  if (value < 0) return "-" + pci_number(static_cast<std::uint64_t>(-(value + 1)) + 1);
  return pci_number(static_cast<std::uint64_t>(value));
}

/// The host bridge's "_UID" as an integer: a number unchanged, a text read as a decimal
/// number, a missing property as 0.
long long read_uid(const std::optional<macos::NativeValue>& uid) {
  if (!uid) return 0;
  if (const auto* number = uid->integer()) return *number;
  if (const auto* text = uid->text()) {
    if (const auto value = uid_from_text(*text)) return *value;
    throw DevicePathError("invalid literal for int() with base 10: '" + *text + "'");
  }
  throw DevicePathError("_UID of the host bridge is not a number");
}

}  // namespace

std::optional<std::string> pci_node_from_location(std::string_view location) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto comma = location.find(',', start);
    parts.push_back(location.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::vector<std::string> numbers;
  for (const auto part : parts) {
    const auto value = parse_hex(part);
    if (!value) return std::nullopt;
    numbers.push_back(pci_number(*value));
  }
  numbers.push_back("0x0");
  return "Pci(" + numbers[0] + "," + numbers[1] + ")";
}

std::string pci_path_from_nodes(const std::vector<std::string>& nodes) {
  std::string path;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (!path.empty()) path += "/";
    path += *it;
  }
  return path;
}

std::string acpi_path_from_property(std::string_view acpi) {
  if (acpi.empty()) return {};
  const auto first = acpi.find(':');
  if (first == std::string_view::npos) return {};
  auto tail = acpi.substr(first + 1);
  tail = tail.substr(0, tail.find(':'));
  std::string path;
  std::size_t start = 0;
  bool first_piece = true;
  while (true) {
    const auto slash = tail.find('/', start);
    const auto piece = tail.substr(start, slash - start);
    if (!first_piece) {
      path += to_lower(piece).find("sb") != std::string::npos ? "\\" : ".";
      path += piece.substr(0, piece.find('@'));
    }
    first_piece = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return path;
}

std::optional<long long> uid_from_text(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

DevicePaths construct_pcip_osx(IoRegistry& registry, IoObject parent_entry, std::string_view acpi,
                               Logger& logger) {
  DevicePaths result;
  std::vector<std::string> nodes;
  // The entries met on the way up are ours; the starting one stays the caller's.
  macos::IoOwned held;
  IoObject current = parent_entry;
  for (int depth = 0; current != 0 && depth < kMaxWalk; ++depth) {
    if (registry.io_object_conforms_to(current, "IOPCIDevice")) {
      IoName location{};
      registry.io_registry_entry_get_location_in_plane(current, kPlane, location);
      std::optional<std::string> node;
      try {
        node = pci_node_from_location(macos::ioname_t_to_str(location));
      } catch (const macos::NameDecodeError&) {
        node.reset();
      }
      if (!node) {
        Debugger.log_dbg(color_text("--> [PCI/ACPI]: Failed! Ignoring! — (IOKit)", "red"));
        logger.warning(
            "Failed to construct PCI path for ambiguous PCI device (IOKit) – Non-critical, "
            "ignoring.",
            kDevicePathsLogTag);
        break;
      }
      nodes.push_back(*node);
    } else if (registry.io_object_conforms_to(current, "IOACPIPlatformDevice")) {
      const long long uid = read_uid(macos::entry_property(registry, current, "_UID"));
      nodes.push_back("PciRoot(" + signed_number(uid) + ")");
      break;
    } else if (!registry.io_object_conforms_to(current, "IOPCIBridge")) {
      nodes.clear();
      Debugger.log_dbg(
          color_text("--> [PCI/ACPI]: Invalid! Unable to construct path! — (IOKit)", "red"));
      logger.warning("Invalid PCI device – unable to construct PCI path (IOKit)",
                     kDevicePathsLogTag);
      break;
    }
    IoObject parent = 0;
    registry.io_registry_entry_get_parent_entry(current, kPlane, &parent);
    held = macos::IoOwned(registry, parent);
    current = parent;
  }
  result.pci_path = pci_path_from_nodes(nodes);
  result.acpi_path = acpi_path_from_property(acpi);
  Debugger.log_dbg(
      color_text("--> [PCI/ACPI]: Successfully constructed PCI/ACPI path(s)! — (IOKit)", "green"));
  return result;
}

}  // namespace corvane
