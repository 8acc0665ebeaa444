#include "platform/macos/usb_rules.h"

#include <cstdio>

namespace corvane::macos {

std::optional<std::string> usb_controller_type(std::uint8_t programming_interface) {
  switch (programming_interface) {
    case 0x00:
      return "UHCI";
    case 0x10:
      return "OHCI";
    case 0x20:
      return "EHCI";
    case 0x30:
      return "xHCI";
    default:
      return std::nullopt;
  }
}

std::optional<std::array<unsigned, 4>> pci_address_from_reg(const ByteString& reg) {
  if (reg.size() < 4) return std::nullopt;
  const std::uint32_t hi =
      static_cast<std::uint32_t>(reg[0]) | (static_cast<std::uint32_t>(reg[1]) << 8) |
      (static_cast<std::uint32_t>(reg[2]) << 16) | (static_cast<std::uint32_t>(reg[3]) << 24);
  return std::array<unsigned, 4>{0, (hi >> 16) & 0xff, (hi >> 11) & 0x1f, (hi >> 8) & 0x7};
}

std::string name_without_location(std::string_view name) {
  return std::string(name.substr(0, name.find('@')));
}

std::optional<unsigned> registry_number(const NativeValue& value) {
  std::uint64_t number = 0;
  if (const auto* bytes = value.bytes()) {
    if (bytes->empty() || bytes->size() > 8) return std::nullopt;
    for (std::size_t i = bytes->size(); i-- > 0;) number = (number << 8) | (*bytes)[i];
  } else if (const auto* integer = value.integer()) {
    if (*integer < 0) return std::nullopt;
    number = static_cast<std::uint64_t>(*integer);
  } else {
    return std::nullopt;
  }
  if (number > 0xffffffffU) return std::nullopt;
  return static_cast<unsigned>(number);
}

std::optional<PortConnector> connector_from_type(std::int64_t type) {
  // ACPI 6.5, 9.14 _UPC: 0 Type A, 3 USB 3 Standard-A, 8 Type-C USB 2.0 only, 9 Type-C with
  // switch, 10 Type-C without switch, 255 proprietary (an internal device or header).
  switch (type) {
    case 0:
    case 3:
      return PortConnector{"External", "Type-A"};
    case 8:
    case 9:
    case 10:
      return PortConnector{"External", "Type-C"};
    case 255:
      return PortConnector{"Internal", ""};
    default:
      return std::nullopt;
  }
}

bool names_usb_c_port(std::string_view path) {
  const auto slash = path.find_last_of("/:");
  const auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name_without_location(last).starts_with("Port-USB-C");
}

std::optional<double> mbit_from_device_speed(std::int64_t value) {
  // IOKit/usb/USB.h: kUSBDeviceSpeedLow 0, Full 1, High 2, Super 3, SuperPlus 4, SuperPlusBy2 5.
  static constexpr double kMbit[] = {1.5, 12, 480, 5000, 10000, 20000};
  if (value < 0 || value > 5) return std::nullopt;
  return kMbit[value];
}

std::optional<double> mbit_from_usb_speed(std::int64_t value) {
  // IOKit/usb/IOUSBHostFamilyDefinitions.h, tIOUSBHostConnectionSpeed: None 0, Full 1, Low 2,
  // High 3, Super 4, SuperPlus 5, SuperPlusBy2 6.
  static constexpr double kMbit[] = {12, 1.5, 480, 5000, 10000, 20000};
  if (value < 1 || value > 6) return std::nullopt;
  return kMbit[value - 1];
}

std::string usb_id_text(unsigned id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", id & 0xffffU);
  return text;
}

}  // namespace corvane::macos
