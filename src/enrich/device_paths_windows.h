#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.h"
#include "enrich/device_paths.h"
#include "model/windows_seams.h"

namespace corvane {

/// The WQL query for the `Win32_PnPEntity` of a device instance ID: the ID as a single-quoted
/// literal with every backslash and single quote escaped.
std::string pnp_entity_query(std::string_view instance_id);

/// Windows text rule: both paths from a device's location paths (DEVPKEY_Device_LocationPaths),
/// e.g. "PCIROOT(0)#PCI(1C04)#PCI(0000)" and "ACPI(_SB_)#ACPI(PCI0)#ACPI(RP05)#ACPI(PXSX)".
/// A path with a USB node stops the reading with a warning; an ACPI component that is not
/// KIND(VALUE) ends its path with an error log; a PCI component with an empty value gives an
/// empty result. Throws DevicePathError for a PCI component without "(" or with a value that
/// is not hexadecimal. Log records carry no source tag.
DevicePaths paths_from_location_paths(const std::vector<std::string>& location_paths,
                                      Logger& logger);

/// Windows: both paths of the device with the Plug and Play instance ID `instance_id` (its
/// `PNPDeviceID`), from the location paths that `GetDeviceProperties` of its `Win32_PnPEntity`
/// gives. Empty, with an error log, when the entity or the property cannot be had. Throws
/// DevicePathError as paths_from_location_paths does.
DevicePaths pci_from_acpi_win(WmiConnection& wmi, std::string_view instance_id, Logger& logger);

}  // namespace corvane
