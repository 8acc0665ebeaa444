// The "USB" category on Windows: the PCI USB host controllers from WMI, their root hubs' ports
// from the hub I/O controls, and the devices in them from their device nodes.
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "enrich/device_paths_windows.h"
#include "enrich/fallback_names.h"
#include "platform/usb_map.h"
#include "platform/windows/usb_rules.h"
#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"
#include "sys/text.h"

namespace corvane::windows {

namespace {

constexpr std::string_view kLocationInfo = "DEVPKEY_Device_LocationInfo";

// DEVPKEY_Device_LocationPaths and DEVPKEY_Device_BusReportedDeviceDesc (devpkey.h).
const DEVPROPKEY kLocationPathsKey{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 37};
const DEVPROPKEY kBusReportedDescKey{
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 4};

/// The texts of a property buffer: a list's members, or a text alone; NULs end each.
std::vector<std::string> buffer_texts(const std::vector<std::uint8_t>& buffer) {
  std::vector<std::string> texts;
  const std::string decoded = utf16le_to_utf8(buffer);
  std::size_t start = 0;
  while (start < decoded.size()) {
    const auto end = std::min(decoded.find('\0', start), decoded.size());
    if (end == start) break;  // the list's final NUL
    texts.push_back(decoded.substr(start, end - start));
    start = end + 1;
  }
  return texts;
}

/// The compatible IDs of a `Win32_PnPEntity`; none when the property is missing, NULL or a
/// single text (Windows gives a list for every PCI function).
std::vector<std::string> compatible_ids(const WmiObject& entity) {
  std::vector<std::string> ids;
  try {
    const WmiValue value = entity.get("CompatibleID");
    if (const auto* list = value.list()) {
      for (const auto& item : *list) {
        if (const auto* text = std::get_if<std::string>(&item)) ids.push_back(*text);
      }
    }
  } catch (const WmiError&) {
    // Not on this instance: not a PCI function.
  }
  return ids;
}

/// Domain, bus, device, function from the entity's location information (domain 0: Windows
/// names no segment there); absent when it has none that reads so.
std::optional<std::array<unsigned, 4>> pci_address(const WmiObject& entity) {
  try {
    const auto found = entity.get_device_properties({std::string(kLocationInfo)});
    if (found.empty() || !found.front().data) return std::nullopt;
    const auto* text = found.front().data->text();
    if (text == nullptr) return std::nullopt;
    const auto numbers = pci_location_numbers(*text);
    if (!numbers) return std::nullopt;
    return std::array<unsigned, 4>{0, (*numbers)[0], (*numbers)[1], (*numbers)[2]};
  } catch (const WmiError&) {
    return std::nullopt;
  }
}

std::string speed_text(const UsbConnectionInfo& connection, bool super_speed_plus) {
  switch (connection.speed) {
    case 0:
      return usb_speed_text(1.5);
    case 1:
      return usb_speed_text(12);
    case 2:
      return usb_speed_text(480);
    case 3:
      return usb_speed_text(super_speed_plus ? 10000 : 5000);
    default:
      return {};
  }
}

std::string hex4(unsigned id) { return usb_id_text(id).substr(2); }

}  // namespace

void WindowsHardwareManager::usb_info() {
  const auto listed = list_step(
      "Win32_PnPEntity", {"--> [USB]: Attempting to fetch list of USB controllers... — (WMI)",
                          "--> [USB]: Failed to obtain list of USB controllers – critical! — (WMI)",
                          "--> [USB]: Successfully obtained list of USB controllers! — (WMI)",
                          "Failed to obtain list of USB controllers (WMI)"});
  if (!listed) return;

  std::vector<UsbController> controllers;
  std::vector<UsbHubRecord> hubs;
  for (const auto& entity : *listed) {
    if (!entity) continue;
    // Every device of the machine is an entity; the controllers are the PCI functions of
    // class 0C03 with a host interface.
    const auto type = usb_controller_type(compatible_ids(*entity));
    if (!type) continue;

    debug_line("--> [USB]: Attempting to fetch identifier of current USB controller... — (WMI)",
               "yellow");
    std::string pnp_id;
    try {
      pnp_id = get_text(*entity, "PNPDeviceID").value_or("");
    } catch (const std::exception& e) {
      debug_failure(
          "--> [USB]: Failed to obtain identifier of current USB controller – ignoring! — (WMI)",
          e.what());
      ctx_.logger.warning(
          std::string("Failed to obtain USB controller (WMI)\n\t^^^^^^^^^") + e.what(), kWinLogTag);
      continue;
    }
    if (pnp_id.empty()) continue;
    debug_line("--> [USB]: Successfully obtained identifier of current USB controller! — (WMI)",
               "green");

    const auto ids = gpu_ids(pnp_id);
    if (!ids) {
      debug_line(
          "--> [USB]: Failed to obtain Device/Vendor ID(s) of current USB controller – "
          "critical! — (WMI)",
          "red");
      ctx_.logger.warning("[POST]: Failed to obtain USB controller (WMI)", kWinLogTag);
      continue;
    }

    UsbController controller;
    controller.name = usb_controller_name(*ids);
    controller.fields["Device ID"] = ids->device;
    controller.fields["Vendor"] = ids->vendor;
    controller.fields["Type"] = *type;
    try {
      const DevicePaths paths = pci_from_acpi_win(*c_, pnp_id, ctx_.logger);
      if (!paths.acpi_path.empty()) controller.fields["ACPI Path"] = paths.acpi_path;
      if (!paths.pci_path.empty()) controller.fields["PCI Path"] = paths.pci_path;
    } catch (const std::exception& e) {
      debug_failure(
          "--> [USB]: Failed to construct PCI/ACPI paths for current USB controller – "
          "ignoring! — (WMI)",
          e.what());
      ctx_.logger.warning(
          std::string("Failed to construct PCI/ACPI paths for USB controller\n\t^^^^^^^^^") +
              e.what(),
          kWinLogTag);
    }
    controller.pci_address = pci_address(*entity);
    hubs.push_back(usb_ports(pnp_id, *type, controller.ports));
    debug_line("--> [USB]: Successfully parsed information for current USB controller! — (WMI)",
               "green");
    controllers.push_back(std::move(controller));
  }

  // Companions last: a connector may name a port on a hub read later.
  for (std::size_t c = 0; c < controllers.size(); ++c) {
    for (std::size_t p = 0; p < controllers[c].ports.size(); ++p) {
      const auto& wanted = hubs[c].companions[p];
      if (wanted.port == 0) continue;
      for (std::size_t other = 0; other < hubs.size(); ++other) {
        if (hubs[other].name.empty() || !same_usb_hub(hubs[other].name, wanted.hub)) continue;
        const auto& ports = controllers[other].ports;
        for (std::size_t q = 0; q < ports.size(); ++q) {
          if (ports[q].hub_number == wanted.port)
            controllers[c].ports[p].companion = UsbPortRef{other, q};
        }
      }
    }
  }
  info["USB"] = usb_category(std::move(controllers));
}

std::string WindowsHardwareManager::usb_controller_name(const PnpIds& ids) {
  std::optional<std::string> name;
  if (ctx_.offline) {
    debug_line("--> [USB]: Model name of current USB controller unavailable – ignoring! — (WMI)",
               "red");
  } else {
    try {
      const PciName found = ctx_.pci.get_item(ids.device.substr(2), ids.vendor.substr(2), "pci");
      if (found.device && !found.device->empty()) name = *found.device;
    } catch (const std::exception& e) {
      debug_failure(
          "--> [USB]: Model name of current USB controller can't be obtained – ignoring! — (WMI)",
          e.what());
      ctx_.logger.warning(
          "Failed to obtain model for USB controller (WMI) – Non-critical, ignoring", kWinLogTag);
    }
  }
  if (!name) {
    name = corvane::ids::name_in_place_of_fallback(corvane::ids::Bus::kPci, ids.vendor.substr(2),
                                                   ids.device.substr(2), "USB");
  }
  return name.value_or("Unknown USB Controller");
}

WindowsHardwareManager::UsbHubRecord WindowsHardwareManager::usb_ports(
    const std::string& controller_id, const std::string& type, std::vector<UsbPort>& ports) {
  UsbHubRecord record;
  if (backends_.hubs == nullptr) return record;
  const auto failed = [&](const std::string& what, const std::string& error) {
    debug_failure("--> [USB]: Failed to " + what + " – ignoring! — (USB)", error);
    ctx_.logger.warning(
        "Failed to " + what + " of USB controller " + controller_id + " (USB)\n\t^^^^^^^^^" + error,
        kWinLogTag);
  };

  std::unique_ptr<UsbHub> hub;
  unsigned count = 0;
  try {
    hub = backends_.hubs->open_root_hub(controller_id);
    record.name = hub->name();
  } catch (const UsbHubError& e) {
    failed("open the root hub", e.what());
    return record;
  }
  try {
    count = hub->port_count();
  } catch (const UsbHubError& e) {
    failed("obtain the port count", e.what());
    return record;
  }
  debug_line("--> [USB]: Attempting to read " + std::to_string(count) +
                 " port(s) of the root hub... — (USB)",
             "yellow");

  for (unsigned number = 1; number <= count; ++number) {
    const std::string port_text = "port " + std::to_string(number);
    UsbPort port;
    port.hub_number = number;
    port.number = number;
    UsbHubRecord::Companion companion;

    std::optional<UsbConnectionInfo> connection;
    try {
      connection = hub->connection(number);
    } catch (const UsbHubError& e) {
      failed("obtain the connection information of " + port_text, e.what());
    }
    std::optional<UsbPortProtocols> protocols;
    try {
      protocols = hub->protocols(number);
    } catch (const UsbHubError& e) {
      failed("obtain the protocols of " + port_text, e.what());
    }
    std::optional<UsbConnectorInfo> connector;
    try {
      connector = hub->connector(number);
    } catch (const UsbHubError& e) {
      failed("obtain the connector properties of " + port_text, e.what());
    }

    if (protocols && protocols->usb300) {
      port.protocol = "USB 3";
    } else if (protocols && protocols->usb200) {
      port.protocol = "USB 2.0";
    } else if (protocols && protocols->usb110) {
      port.protocol = "USB 1.1";
    } else if (!protocols && type == "EHCI") {
      port.protocol = "USB 2.0";
    } else if (!protocols && (type == "OHCI" || type == "UHCI")) {
      port.protocol = "USB 1.1";
    }

    const bool attached = connection && connection->status == 1;
    if (connection && connection->status > 1) {
      failed("enumerate the device in " + port_text,
             "connection status " + std::to_string(connection->status));
    }
    if (attached) {
      port.device = usb_device(*hub, number, *connection, protocols && protocols->super_speed_plus,
                               port, failed);
    }

    if (connector) {
      if (connector->user_connectable) {
        port.connection = "External";
      } else if (attached || !port.acpi_name.empty()) {
        port.connection = "Internal";
      }
      if (connector->type_c) port.connector = "Type-C";
      companion = {connector->companion_port, connector->companion_hub};
    }
    ports.push_back(std::move(port));
    record.companions.push_back(std::move(companion));
  }
  return record;
}

UsbAttached WindowsHardwareManager::usb_device(UsbHub& hub, unsigned number,
                                               const UsbConnectionInfo& connection,
                                               bool super_speed_plus, UsbPort& port,
                                               const UsbFailure& failed) {
  const std::string port_text = "port " + std::to_string(number);
  UsbAttached device;
  device.vendor = usb_id_text(connection.vendor);
  device.product_id = usb_id_text(connection.product);
  device.speed = speed_text(connection, super_speed_plus);

  // The device's node: its location paths name the port, its bus-reported description is the
  // product string the device gave.
  std::optional<DevInst> node;
  std::string node_id;
  try {
    const UsbDriverKey key = hub.driver_key(number);
    node_id = key.node;
    if (node_id.empty()) {
      failed("find the device node of the device in " + port_text,
             "no device node has the driver key " + key.key);
    }
  } catch (const UsbHubError& e) {
    failed("obtain the driver key of the device in " + port_text, e.what());
  }
  if (!node_id.empty()) {
    DevInst found = 0;
    const StatusRecord located = cm32_.CM_Locate_DevNodeA(found, node_id);
    if (located.success) {
      node = found;
    } else {
      failed("locate the device node of the device in " + port_text,
             "status code " + std::to_string(located.code));
    }
  }
  if (node) {
    const StatusRecord paths = cm32_.CM_Get_DevNode_PropertyW(*node, kLocationPathsKey);
    if (paths.success && paths.data) {
      if (const auto named = usb_port_acpi(buffer_texts(paths.data->buff))) {
        port.acpi_name = named->name;
        port.acpi_path = named->path;
      }
    } else {
      failed("obtain the location paths of the device in " + port_text,
             "status code " + std::to_string(paths.code));
    }
  }

  std::optional<std::string> name;
  if (!ctx_.offline) {
    try {
      const PciName found =
          ctx_.pci.get_item(hex4(connection.product), hex4(connection.vendor), "usb");
      if (found.device && !found.device->empty()) name = *found.device;
    } catch (const std::exception& e) {
      debug_failure("--> [USB]: Model name of the device in " + port_text +
                        " can't be obtained – ignoring! — (USB)",
                    e.what());
      ctx_.logger.warning("Failed to obtain model for USB device (USB) – Non-critical, ignoring",
                          kWinLogTag);
    }
  }
  if (!name) {
    name = corvane::ids::name_in_place_of_fallback(corvane::ids::Bus::kUsb,
                                                   hex4(connection.vendor),
                                                   hex4(connection.product), "USB");
  }
  if (!name && node) {
    const StatusRecord described = cm32_.CM_Get_DevNode_PropertyW(*node, kBusReportedDescKey);
    if (described.success && described.data) {
      const auto texts = buffer_texts(described.data->buff);
      // Devices pad their strings; the blanks say nothing.
      if (!texts.empty() && !trim(texts.front()).empty()) name = std::string(trim(texts.front()));
    }
    if (!name) {
      failed("obtain the name of the device in " + port_text,
             "the device reported no product string");
    }
  }
  device.name = name.value_or("Unknown USB Device");
  return device;
}

}  // namespace corvane::windows
