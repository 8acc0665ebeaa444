// The USB controllers and their root hubs' ports, from the I/O Kit registry: the PCI functions of
// the USB class, the host controller drivers (and with them the controllers that are no PCI
// function, such as Apple silicon's), the ports under each driver and the device in each port.
#include <charconv>
#include <map>

#include "enrich/fallback_names.h"
#include "platform/macos/device_paths.h"
#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"
#include "platform/macos/usb_rules.h"
#include "platform/usb_map.h"
#include "sys/text.h"

namespace corvane::macos {

namespace {

constexpr std::string_view kUnknownController = "Unknown USB Controller";
constexpr std::string_view kUnknownDevice = "Unknown USB Device";

// The port classes of IOUSBHostFamily that tell a root hub port's protocol; a subclass (the
// Type-C ports, Apple silicon's) conforms to its base.
struct ProtocolClass {
  const char* class_name;
  const char* protocol;
};
constexpr ProtocolClass kProtocolClasses[] = {
    {"AppleUSB30XHCIPort", "USB 3"},        {"AppleUSB30XHCITypeCPort", "USB 3"},
    {"AppleUSB30XHCIARMPort", "USB 3"},     {"AppleUSB20XHCIPort", "USB 2.0"},
    {"AppleUSB20XHCITypeCPort", "USB 2.0"}, {"AppleUSB20XHCIARMPort", "USB 2.0"},
    {"AppleUSBEHCIPort", "USB 2.0"},        {"AppleUSBOHCIPort", "USB 1.1"},
    {"AppleUSBUHCIPort", "USB 1.1"},
};
// The protocols a port says it supports, highest first (IOUSBHostFamilyDefinitions.h,
// kUSBHostPortPropertyProtocolRevision*).
constexpr ProtocolClass kProtocolProperties[] = {{"UsbProtocol (3.x)", "USB 3"},
                                                 {"UsbProtocol (2.0)", "USB 2.0"},
                                                 {"UsbProtocol (1.x)", "USB 1.1"}};
// The registry path of the companion port, under the companion's own protocol.
constexpr const char* kCompanionPaths[] = {
    "UsbProtocolCompanion (3.x)", "UsbProtocolCompanion (2.0)", "UsbProtocolCompanion (1.x)"};

std::optional<std::uint64_t> entry_id(IoRegistry& registry, IoObject entry) {
  std::uint64_t id = 0;
  if (registry.io_registry_entry_get_registry_entry_id(entry, &id) != kIOReturnSuccess) {
    return std::nullopt;
  }
  return id;
}

std::optional<IoOwned> parent_of(IoRegistry& registry, IoObject entry) {
  IoObject parent = 0;
  registry.io_registry_entry_get_parent_entry(entry, "IOService", &parent);
  if (parent == 0) return std::nullopt;
  return IoOwned(registry, parent);
}

// The entry's name as `IORegistryEntryGetName` gives it; "" when it cannot be read.
std::string entry_name(IoRegistry& registry, IoObject entry) {
  IoName name{};
  if (registry.io_registry_entry_get_name(entry, name) != kIOReturnSuccess) return {};
  try {
    return ioname_t_to_str(name);
  } catch (const NameDecodeError&) {
    return {};
  }
}

std::optional<std::uint16_t> hex16(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> integer_property(const NativeMap& properties, std::string_view key) {
  const auto* value = find(properties, key);
  if (value == nullptr || value->integer() == nullptr) return std::nullopt;
  return *value->integer();
}

bool true_property(const NativeMap& properties, std::string_view key) {
  const auto* value = find(properties, key);
  if (value == nullptr) return false;
  if (const auto* truth = value->truth()) return *truth;
  if (const auto* integer = value->integer()) return *integer != 0;
  return false;
}

// "UsbConnectable" set to false: the firmware marks the port as one nothing can be plugged into.
bool marked_not_connectable(const NativeMap& properties) {
  const auto* value = find(properties, "UsbConnectable");
  if (value == nullptr) return false;
  if (const auto* truth = value->truth()) return !*truth;
  if (const auto* integer = value->integer()) return *integer == 0;
  return false;
}

// What a port names as its companion, resolved once every port is known.
struct CompanionNote {
  UsbPortRef port;
  std::string label;
  std::optional<unsigned> number;
  std::string path;
};

}  // namespace

void MacHardwareManager::usb_info() {
  debug_line("--> [USB]: Attempting to fetch list of USB controllers... — (IOKit)", "yellow");
  auto pci_walk = matching_services(registry_, {{"IOProviderClass", "IOPCIDevice"},
                                                {"IOPCIClassMatch", "0x0c030000&0xffff0000"}});
  debug_line("--> [USB]: Successfully obtained list of USB controllers! — (IOKit)", "green");

  std::vector<UsbController> controllers;
  // Registry IDs of the PCI functions and of the host controller drivers, to their controller.
  std::map<std::uint64_t, std::size_t> pci_functions, host_drivers;
  // Registry IDs of the root hub ports, to their place.
  std::map<std::uint64_t, UsbPortRef> ports;
  std::vector<CompanionNote> companions;
  std::map<std::pair<std::size_t, std::size_t>, std::string> labels;

  const auto fail = [this](std::string_view line, std::string_view error, std::string_view record,
                           bool warn = false) {
    if (error.empty()) {
      debug_line(line, "red");
    } else {
      debug_failure(line, error);
    }
    const std::string message =
        std::string(record) + (error.empty() ? "" : "\n\t^^^^^^^^^" + std::string(error));
    if (warn) {
      ctx_.logger.warning(message, kMacLogTag);
    } else {
      ctx_.logger.error(message, kMacLogTag);
    }
  };

  // The PCI functions of the USB class, in registry order.
  while (auto entry = pci_walk.next()) {
    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) continue;
    const auto* code = find(*properties, "class-code");
    if (code == nullptr || code->bytes() == nullptr || code->bytes()->empty()) continue;
    const auto type = usb_controller_type(code->bytes()->front());
    if (!type) continue;

    UsbController controller;
    std::string device, vendor;
    try {
      device = pci_id_from_bytes(bytes_property(*properties, "device-id"));
      vendor = pci_id_from_bytes(bytes_property(*properties, "vendor-id"));
      controller.fields["Device ID"] = device;
      controller.fields["Vendor"] = vendor;
    } catch (const PropertyError& e) {
      fail("--> [USB]: Failed to obtain vendor/device ID of USB controller – ignoring! — (IOKit)",
           e.what(), "Failed to obtain vendor/device id for USB controller (IOKit)");
      device.clear();
      vendor.clear();
    }
    controller.fields["Type"] = *type;
    try {
      const auto paths =
          construct_pcip_osx(registry_, entry->get(), acpi_path_text(*properties), ctx_.logger);
      if (!paths.acpi_path.empty()) controller.fields["ACPI Path"] = paths.acpi_path;
      if (!paths.pci_path.empty()) controller.fields["PCI Path"] = paths.pci_path;
    } catch (const std::exception& e) {
      fail("--> [USB]: Failed to construct paths of USB controller – ignoring! — (IOKit)", e.what(),
           "Failed to construct ACPI/PCI path of USB controller (IOKit)");
    }
    if (const auto* reg = find(*properties, "reg"); reg && reg->bytes()) {
      controller.pci_address = pci_address_from_reg(*reg->bytes());
    }

    std::optional<std::string> name;
    if (!ctx_.offline && !device.empty()) {
      try {
        const auto found = ctx_.pci.get_item(device.substr(2), vendor.substr(2), "pci");
        if (found.device && !found.device->empty()) name = *found.device;
      } catch (const std::exception& e) {
        fail(
            "--> [USB]: Unable to obtain model name of current USB controller – ignoring! — "
            "(IOKit)",
            e.what(), "Failed to obtain model for USB controller (IOKit) – Non-critical, ignoring",
            true);
      }
    }
    if (!name) {
      if (hex16(device) && hex16(vendor)) {
        name = ids::name_in_place_of_fallback(ids::Bus::kPci, vendor.substr(2), device.substr(2),
                                              "USB");
      }
    }
    if (!name) {
      debug_line(
          "--> [USB]: Model name of current USB controller can't be obtained – ignoring! — (IOKit)",
          "red");
      name = std::string(kUnknownController);
    }
    controller.name = *name;
    debug_line("--> [USB]: Successfully parsed information for current USB controller! — (IOKit)",
               "green");
    if (const auto id = entry_id(registry_, entry->get())) pci_functions[*id] = controllers.size();
    controllers.push_back(std::move(controller));
  }

  // The host controller drivers: over a PCI function found above, or a controller of their own
  // (Apple silicon's, which has no PCI IDs and no paths).
  auto host_walk = matching_services(registry_, {{"IOProviderClass", "AppleUSBHostController"}});
  while (auto entry = host_walk.next()) {
    const auto id = entry_id(registry_, entry->get());
    if (!id) continue;
    const auto parent = parent_of(registry_, entry->get());
    if (parent && registry_.io_object_conforms_to(parent->get(), "IOPCIDevice")) {
      const auto parent_id = entry_id(registry_, parent->get());
      const auto it = parent_id ? pci_functions.find(*parent_id) : pci_functions.end();
      if (it != pci_functions.end()) host_drivers[*id] = it->second;
      continue;
    }
    UsbController controller;
    // The SoC's device the driver serves ("usb-drd0") names the controller, as its ports are
    // named after it ("usb-drd0-port-hs").
    const std::string name =
        parent ? name_without_location(entry_name(registry_, parent->get())) : std::string();
    controller.name = name.empty() ? std::string(kUnknownController) : name;
    if (registry_.io_object_conforms_to(entry->get(), "AppleUSBXHCI")) {
      controller.fields["Type"] = "xHCI";
    } else if (registry_.io_object_conforms_to(entry->get(), "AppleUSBEHCI")) {
      controller.fields["Type"] = "EHCI";
    } else if (registry_.io_object_conforms_to(entry->get(), "AppleUSBOHCI")) {
      controller.fields["Type"] = "OHCI";
    } else if (registry_.io_object_conforms_to(entry->get(), "AppleUSBUHCI")) {
      controller.fields["Type"] = "UHCI";
    }
    debug_line("--> [USB]: Successfully parsed information for current USB controller! — (IOKit)",
               "green");
    host_drivers[*id] = controllers.size();
    controllers.push_back(std::move(controller));
  }

  // The root hub ports: those whose parent is a host controller driver (a hub's ports are
  // behind its device, which is the port's device).
  auto port_walk = matching_services(registry_, {{"IOProviderClass", "AppleUSBHostPort"}});
  while (auto entry = port_walk.next()) {
    const auto id = entry_id(registry_, entry->get());
    const auto parent = parent_of(registry_, entry->get());
    const auto parent_id = parent ? entry_id(registry_, parent->get()) : std::nullopt;
    const auto driver = parent_id ? host_drivers.find(*parent_id) : host_drivers.end();
    if (!id || driver == host_drivers.end()) continue;

    UsbPort port;
    const std::string full_name = entry_name(registry_, entry->get());
    const std::string base = name_without_location(full_name);
    // Only an entry that the firmware left unnamed carries its class's name.
    const bool named =
        !base.empty() && !registry_.io_object_conforms_to(entry->get(), base.c_str());
    if (named) port.acpi_name = base;

    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) {
      const std::string label = named ? base : full_name;
      fail(
          "--> [USB]: Failed to obtain information of USB port " + label + " – ignoring! — (IOKit)",
          "", "Failed to obtain properties of USB port " + label + " (IOKit)");
      continue;
    }

    for (const auto& [class_name, protocol] : kProtocolClasses) {
      if (registry_.io_object_conforms_to(entry->get(), class_name)) {
        port.protocol = protocol;
        break;
      }
    }
    for (const auto& [key, protocol] : kProtocolProperties) {
      if (!port.protocol.empty()) break;
      if (true_property(*properties, key)) port.protocol = protocol;
    }

    const auto* number = find(*properties, "usb-port-number");
    if (number == nullptr) number = find(*properties, "port");
    if (number != nullptr) port.number = registry_number(*number);
    port.hub_number = port.number;
    // Messages name a port by its key; an unnamed one without a number by its registry name.
    const std::string label = named || port.number ? usb_port_key(port) : full_name;
    if (!port.number) {
      fail("--> [USB]: Failed to obtain the number of USB port " + label + " – ignoring! — (IOKit)",
           "", "Failed to obtain port number of USB port " + label + " (IOKit)");
    }

    if (marked_not_connectable(*properties)) {
      port.connection = "Not used";
    } else {
      auto type = integer_property(*properties, "UsbConnector");
      if (!type) type = integer_property(*properties, "usb-port-type");
      if (type) {
        if (const auto said = connector_from_type(*type)) {
          port.connection = said->connection;
          port.connector = said->connector;
        } else {
          fail("--> [USB]: Unknown connector type " + std::to_string(*type) + " of USB port " +
                   label + " – ignoring! — (IOKit)",
               "",
               "Unknown connector type " + std::to_string(*type) + " of USB port " + label +
                   " (IOKit)",
               true);
        }
      } else if (names_usb_c_port(text_or_empty(*properties, "UsbIOPort"))) {
        port.connection = "External";
        port.connector = "Type-C";
      }
    }
    port.acpi_path = acpi_path_from_property(acpi_path_text(*properties));

    const UsbPortRef ref{driver->second, controllers[driver->second].ports.size()};
    CompanionNote note{ref, label, std::nullopt, {}};
    if (const auto* companion = find(*properties, "UsbCompanionPortNumber")) {
      note.number = registry_number(*companion);
    }
    for (const char* key : kCompanionPaths) {
      if (note.number || !note.path.empty()) break;
      note.path = text_or_empty(*properties, key);
    }
    if (note.number || !note.path.empty()) companions.push_back(std::move(note));

    ports[*id] = ref;
    labels[{ref.controller, ref.port}] = label;
    controllers[ref.controller].ports.push_back(std::move(port));
  }

  // The device in each port: the port's child.
  auto device_walk = matching_services(registry_, {{"IOProviderClass", "IOUSBHostDevice"}});
  while (auto entry = device_walk.next()) {
    const auto parent = parent_of(registry_, entry->get());
    const auto parent_id = parent ? entry_id(registry_, parent->get()) : std::nullopt;
    const auto at = parent_id ? ports.find(*parent_id) : ports.end();
    if (at == ports.end()) continue;
    auto& port = controllers[at->second.controller].ports[at->second.port];
    if (port.device) continue;
    const std::string& label = labels[{at->second.controller, at->second.port}];
    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) {
      fail("--> [USB]: Failed to obtain information of USB device on port " + label +
               " – ignoring! — (IOKit)",
           "", "Failed to obtain properties of USB device on port " + label + " (IOKit)");
      continue;
    }

    UsbAttached device;
    const auto vendor = integer_property(*properties, "idVendor");
    const auto product = integer_property(*properties, "idProduct");
    const bool ids = vendor && product && *vendor >= 0 && *vendor <= 0xffff && *product >= 0 &&
                     *product <= 0xffff;
    if (ids) {
      device.vendor = usb_id_text(static_cast<unsigned>(*vendor));
      device.product_id = usb_id_text(static_cast<unsigned>(*product));
    } else {
      const std::string error = !vendor    ? "'idVendor' is missing or not a number"
                                : !product ? "'idProduct' is missing or not a number"
                                           : "the IDs are not 16-bit numbers";
      fail("--> [USB]: Failed to obtain vendor/product ID of USB device on port " + label +
               " – ignoring! — (IOKit)",
           error,
           "Failed to obtain vendor/product id for USB device on port " + label + " (IOKit)");
    }

    // "Device Speed" first: the two properties count on different scales.
    std::optional<double> mbit;
    if (const auto speed = integer_property(*properties, "Device Speed")) {
      mbit = mbit_from_device_speed(*speed);
    } else if (const auto speed = integer_property(*properties, "USBSpeed")) {
      mbit = mbit_from_usb_speed(*speed);
    }
    if (mbit) device.speed = usb_speed_text(*mbit);

    std::optional<std::string> name;
    if (ids && !ctx_.offline) {
      try {
        const auto found =
            ctx_.pci.get_item(device.product_id.substr(2), device.vendor.substr(2), "usb");
        if (found.device && !found.device->empty()) name = *found.device;
      } catch (const std::exception& e) {
        fail("--> [USB]: Unable to obtain model name of USB device on port " + label +
                 " – ignoring! — (IOKit)",
             e.what(), "Failed to obtain model for USB device (IOKit) – Non-critical, ignoring",
             true);
      }
    }
    if (!name && ids) {
      name = ids::name_in_place_of_fallback(ids::Bus::kUsb, device.vendor.substr(2),
                                            device.product_id.substr(2), "USB");
    }
    if (!name) {
      std::string own = text_or_empty(*properties, "USB Product Name");
      if (trim(own).empty()) own = text_or_empty(*properties, "kUSBProductString");
      if (!trim(own).empty()) name = std::string(trim(own));
    }
    device.name = name.value_or(std::string(kUnknownDevice));
    port.device = std::move(device);
  }

  // Companions, now that every port is known: by number on the same controller, or by the
  // companion's registry path.
  for (const auto& note : companions) {
    std::optional<UsbPortRef> found;
    std::string named;
    if (note.number) {
      named = "number " + std::to_string(*note.number);
      const auto& same = controllers[note.port.controller].ports;
      for (std::size_t i = 0; i < same.size(); ++i) {
        if (i != note.port.port && same[i].number == note.number) {
          found = UsbPortRef{note.port.controller, i};
          break;
        }
      }
    } else {
      named = note.path;
      if (const IoObject target = registry_.io_registry_entry_from_path(note.path.c_str())) {
        const IoOwned owned(registry_, target);
        const auto id = entry_id(registry_, owned.get());
        const auto it = id ? ports.find(*id) : ports.end();
        if (it != ports.end()) found = it->second;
      }
    }
    if (found) {
      controllers[note.port.controller].ports[note.port.port].companion = found;
    } else {
      fail(
          "--> [USB]: Companion of USB port " + note.label + " names no port – ignoring! — (IOKit)",
          named, "Companion of USB port " + note.label + " names no port (IOKit)", true);
    }
  }

  info["USB"] = usb_category(std::move(controllers));
}

}  // namespace corvane::macos
