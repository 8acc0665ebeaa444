#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/macos/ioreg.h"

namespace corvane::macos {

/// Text and number rules of the USB step: they take registry values and give the category's
/// texts, without the registry.

/// "Type" of a PCI USB controller from its programming interface (the low byte of its class
/// code): 0x00 UHCI, 0x10 OHCI, 0x20 EHCI, 0x30 xHCI. Absent for any other interface (USB4 host
/// routers 0x40, device-mode functions 0xFE), which are not host controllers.
std::optional<std::string> usb_controller_type(std::uint8_t programming_interface);

/// Domain, bus, device and function of a PCI device from its "reg" property: the first cell is
/// the configuration address of the Open Firmware PCI binding (bus in bits 16 to 23, device in
/// 11 to 15, function in 8 to 10), little-endian; the registry names no domain, so it is 0.
/// Absent for fewer than four bytes.
std::optional<std::array<unsigned, 4>> pci_address_from_reg(const ByteString& reg);

/// An entry's name without its location: "HS01@14100000" → "HS01".
std::string name_without_location(std::string_view name);

/// A port number as the registry holds it: a little-endian byte string of one to eight bytes
/// ("port", "usb-port-number") or an integer. Absent for anything else, or a value that does not
/// fit 32 bits.
std::optional<unsigned> registry_number(const NativeValue& value);

/// What an ACPI connector type (`_UPC`, as "UsbConnector" or "usb-port-type" hold it) says of a
/// port: "Connection" and "Connector" ("" where it says nothing). Absent for a value that is no
/// connector type of this table.
struct PortConnector {
  std::string connection;
  std::string connector;
};
std::optional<PortConnector> connector_from_type(std::int64_t type);

/// Whether a registry path ("UsbIOPort") ends in a USB-C port service:
/// ".../AppleHPMARMSPMI/AppleHPMDeviceHALType3@C/Port-USB-C@1".
bool names_usb_c_port(std::string_view path);

/// Speeds in Mbit/s of an attached device, each property by its own scale; absent for a value
/// outside it.
/// "Device Speed": kUSBDeviceSpeedLow (0) to kUSBDeviceSpeedSuperPlusBy2 (5), IOKit/usb/USB.h.
std::optional<double> mbit_from_device_speed(std::int64_t value);
/// "USBSpeed": tIOUSBHostConnectionSpeed, IOKit/usb/IOUSBHostFamilyDefinitions.h, where 0 is
/// no device, 1 full speed and 2 low speed.
std::optional<double> mbit_from_usb_speed(std::int64_t value);

/// "0x" and four lower-case hexadecimal digits: 0x05ac.
std::string usb_id_text(unsigned id);

}  // namespace corvane::macos
