#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text rules of the Windows USB step: strings in, strings out, so they are tested without
// WMI, device nodes or hubs.

namespace corvane::windows {

/// "xHCI", "EHCI", "OHCI" or "UHCI" for a PCI function whose compatible IDs hold the class
/// code 0C03 with programming interface 30, 20, 10 or 00 ("PCI\CC_0C0330", letter case
/// ignored); absent for any other function, USB4 host routers and device-mode functions
/// included.
std::optional<std::string> usb_controller_type(const std::vector<std::string>& compatible_ids);

/// Bus, device and function from `DEVPKEY_Device_LocationInfo` of a PCI function ("PCI bus 0,
/// device 20, function 0"): its three decimal numbers in that order, whatever words the
/// system's language puts around them; absent unless there are exactly three.
std::optional<std::array<unsigned, 3>> pci_location_numbers(std::string_view location_info);

/// A port named by the firmware: its ACPI name and its path.
struct UsbPortAcpi {
  std::string name;  ///< "HS01"
  std::string path;  ///< "\_SB.PC00.XHCI.RHUB.HS01"
};

/// The port an attached device sits in, from the device's location paths: the first path made
/// of ACPI(…) nodes only (ACPI(_SB_)#ACPI(PC00)#ACPI(XHCI)#ACPI(RHUB)#ACPI(HS01)) names it by
/// its last node, and its path joins "\_SB" (for the node holding "_SB") and "." with each
/// other node's name. Absent when no path is one (a device behind a hub, firmware that
/// describes no ports).
std::optional<UsbPortAcpi> usb_port_acpi(const std::vector<std::string>& location_paths);

/// Whether two hub symbolic link names name the same hub: letter case and a leading "\\?\",
/// "\\.\" or "\??\" are disregarded.
bool same_usb_hub(std::string_view a, std::string_view b);

/// "0x" and the four lower-case hexadecimal digits of a USB ID.
std::string usb_id_text(unsigned id);

}  // namespace corvane::windows
