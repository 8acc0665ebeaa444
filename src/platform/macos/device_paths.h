#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.h"
#include "enrich/device_paths.h"
#include "model/io_registry.h"

namespace corvane {

/// The log source tag of the device-path builder.
inline constexpr std::string_view kDevicePathsLogTag = "pci_root";

/// Text rule: the `Pci(D,F)` node of a PCI device's location in the IOService plane ("1c,4",
/// "2"), D and F in the number format (a missing function is 0x0). Absent when a part is not
/// hexadecimal (the empty location included).
std::optional<std::string> pci_node_from_location(std::string_view location);

/// Text rule: the "PCI Path" of the nodes gathered walking up (the device's own first): the
/// nodes in reverse order joined with "/". Empty for no nodes.
std::string pci_path_from_nodes(const std::vector<std::string>& nodes);

/// Text rule: the "ACPI Path" of an "acpi-path" property such as
/// "IOACPIPlane:/_SB/PCI0@0/RP05@1c0004/PXSX@0" ("\_SB.PCI0.RP05.PXSX"); empty for "".
std::string acpi_path_from_property(std::string_view acpi);

/// Text rule: a host bridge's "_UID" text read as a decimal number, as Python's int() reads it
/// (blanks around, a sign, digits); absent otherwise.
std::optional<long long> uid_from_text(std::string_view text);

/// `construct_pcip_osx`: both paths of the registry entry `parent_entry` (the caller's: it is
/// neither released nor kept), walking up the IOService plane, and `acpi`, the entry's
/// "acpi-path" text ("" when it has none). Throws DevicePathError when a host bridge's "_UID"
/// cannot be read as an integer; every entry it obtained is given back all the same.
DevicePaths construct_pcip_osx(IoRegistry& registry, IoObject parent_entry, std::string_view acpi,
                               Logger& logger);

}  // namespace corvane
