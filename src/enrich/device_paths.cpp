#include "enrich/device_paths.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "core/debugger.h"
#include "core/style.h"
#include "sys/text.h"

namespace corvane {

namespace {

constexpr std::string_view kPciDevices = "/sys/bus/pci/devices";
// Deeper than any real PCI Express topology; only stops a looping tree.
constexpr int kMaxBridgeDepth = 64;

std::optional<std::uint64_t> parse_hex(std::string_view text) {
  // Eight digits fit every PCI domain (the kernel prints them as %04x, VMD uses 5 digits).
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string pci_node(std::string_view slot) {
  const auto [device, function] = _get_valid(slot);
  return "/Pci(" + device + "," + function + ")";
}

/// The slot of the bridge whose directory holds `slot`, searched over the PCI device list in
/// its listing order; in sysfs only the bridge directly above a device holds it.
std::optional<std::string> parent_bridge(const FileSystem& fs,
                                         const std::vector<std::string>& devices,
                                         const std::string& slot) {
  for (const auto& entry : devices) {
    if (entry == slot) continue;
    if (fs.exists(std::string(kPciDevices) + "/" + entry + "/" + slot)) return entry;
  }
  return std::nullopt;
}

std::string read_error(std::string_view path, const std::error_code& ec) {
  return std::string(path) + ": " + ec.message();
}

}  // namespace

std::string pci_number(std::uint64_t value) {
  char buffer[24] = "0x";
  const auto [end, ec] = std::to_chars(buffer + 2, buffer + sizeof buffer, value, 16);
  (void)ec;
  return std::string(buffer, end);
}

std::pair<std::string, std::string> _get_valid(std::string_view slot) {
  const auto colon = slot.rfind(':');
  const auto tail = colon == std::string_view::npos ? slot : slot.substr(colon + 1);
  const auto dot = tail.find('.');
  std::optional<std::uint64_t> device, function;
  if (dot != std::string_view::npos && tail.find('.', dot + 1) == std::string_view::npos) {
    device = parse_hex(tail.substr(0, dot));
    function = parse_hex(tail.substr(dot + 1));
  }
  if (!device || !function) {
    throw DevicePathError("Invalid PCI slot name '" + std::string(slot) + "'");
  }
  return {pci_number(*device), pci_number(*function)};
}

DevicePaths pci_from_acpi_linux(const FileSystem& fs, std::string_view device_path,
                                Logger& logger) {
  const std::string dir(device_path);
  std::error_code ec;
  const std::string node_path = dir + "/firmware_node/path";
  auto acpi = fs.read_text(node_path, &ec);
  std::string error = acpi ? "" : read_error(node_path, ec);
  std::optional<std::string> uevent;
  if (acpi) {
    const std::string uevent_path = dir + "/uevent";
    uevent = fs.read_text(uevent_path, &ec);
    if (!uevent) error = read_error(uevent_path, ec);
  }
  if (!acpi || !uevent) {
    Debugger.log_dbg(color_text(
        "--> [PCI/ACPI]: Failed to construct paths of anonymous device! — (SYS_FS)", "red"));
    logger.error("Failed to construct ACPI/PATH of anonymous device (SYS_FS)\n\t^^^^^^^^^" + error);
    return {};
  }
  const auto acpi_text = trim(*acpi);
  const auto uevent_text = trim(*uevent);
  if (acpi_text.empty() || uevent_text.empty()) return {};

  DevicePaths result;
  result.acpi_path = std::string(acpi_text);

  std::string slot;
  for (std::size_t start = 0; start < uevent_text.size();) {
    auto end = uevent_text.find('\n', start);
    if (end == std::string_view::npos) end = uevent_text.size();
    const auto line = uevent_text.substr(start, end - start);
    start = end + 1;
    if (to_lower(line).find("pci_slot_name") == std::string::npos) continue;
    const auto equals = line.find('=');
    if (equals != std::string_view::npos) {
      auto value = line.substr(equals + 1);
      value = value.substr(0, value.find('='));
      slot = std::string(trim(value));
    }
    break;
  }

  if (!slot.empty()) {
    const auto colon = slot.find(':');
    const auto domain = colon == std::string::npos
                            ? std::nullopt
                            : parse_hex(std::string_view(slot).substr(0, colon));
    if (!domain) {
      throw DevicePathError("Invalid PCI slot name '" + slot + "'");
    }
    // Nodes run from the host bridge down to the device, one per bridge on the way: each
    // bridge directory in sysfs holds the devices directly below it.
    std::vector<std::string> nodes{pci_node(slot)};
    const auto devices = fs.list_dir(kPciDevices, &ec);
    if (ec) throw DevicePathError(read_error(kPciDevices, ec));
    std::vector<std::string> seen{slot};
    std::string current = slot;
    for (int depth = 0; depth < kMaxBridgeDepth; ++depth) {
      const auto parent = parent_bridge(fs, devices, current);
      if (!parent || std::find(seen.begin(), seen.end(), *parent) != seen.end()) break;
      nodes.push_back(pci_node(*parent));
      seen.push_back(*parent);
      current = *parent;
    }
    std::string path = "PciRoot(" + pci_number(*domain) + ")";
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) path += *it;
    result.pci_path = std::move(path);
  }

  Debugger.log_dbg(
      color_text("--> [PCI/ACPI]: Successfully constructed PCI/ACPI path(s)! — (SYS_FS)", "green"));
  return result;
}

}  // namespace corvane
