#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/logger.h"
#include "sys/file_system.h"

namespace corvane {

/// Where a PCI device sits: its path in the ACPI namespace (e.g. "\_SB_.PCI0.RP05.PXSX") and
/// its UEFI device path text (e.g. "PciRoot(0x0)/Pci(0x1c,0x4)/Pci(0x0,0x0)"). An empty text
/// means that path could not be built; callers store only non-empty ones.
struct DevicePaths {
  std::string pci_path;
  std::string acpi_path;
  bool operator==(const DevicePaths&) const = default;
};

/// The system described a device in a way no path can be built from (a slot name that is not
/// hexadecimal, for instance). Raised to the discovery step, which reports it.
class DevicePathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A device-path number: "0x" and lower-case hexadecimal digits without leading zeros.
std::string pci_number(std::uint64_t value);

/// The (device, function) pair of a PCI slot name such as "0000:02:1c.4", in the number format
/// ("0x1c", "0x4"). Throws DevicePathError when the slot is not "...:DD.F" in hexadecimal.
std::pair<std::string, std::string> _get_valid(std::string_view slot);

/// Linux: both paths of the device whose sysfs directory is `device_path` (for example
/// "/sys/class/drm/card0/device"), from its `firmware_node/path` and `uevent`. Empty when the
/// device has no ACPI companion (logged as an error without a source tag). Throws
/// DevicePathError when the slot name cannot be parsed.
DevicePaths pci_from_acpi_linux(const FileSystem& fs, std::string_view device_path, Logger& logger);

// The Windows (location paths) and macOS (registry walk) constructions share the number format
// and DevicePaths; their text rules join this header with those platforms.

}  // namespace corvane
