#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "enrich/device_paths.h"
#include "enrich/fallback_names.h"
#include "platform/linux/linux_manager.h"
#include "platform/linux/pci_device.h"
#include "platform/linux/sysfs_util.h"
#include "platform/usb_map.h"
#include "sys/text.h"

namespace corvane::linux {

namespace {

constexpr std::string_view kPciDevices = "/sys/bus/pci/devices";
constexpr SourceDebug kUsbDebug{"SYS_FS/USB"};

// A number written in `base`, the whole text; absent for anything else.
template <typename T>
std::optional<T> parse_number(std::string_view text, int base) {
  T value{};
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// A decimal number such as the kernel's speeds ("1.5", "480"), the whole text.
std::optional<double> parse_decimal(std::string_view text) {
  double value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// The controller type of a PCI class text ("0x0c0330"): the serial-bus class 0x0c, USB
// subclass 0x03, and the programming interface of a host controller. USB4 host routers (0x40)
// and device-mode functions (0xfe) are no host controllers of this list.
std::optional<std::string_view> usb_host_type(std::string_view pci_class) {
  if (!pci_class.starts_with("0x") && !pci_class.starts_with("0X")) return std::nullopt;
  const auto value = parse_number<unsigned>(pci_class.substr(2), 16);
  if (!value || (*value >> 8) != 0x0c03) return std::nullopt;
  switch (*value & 0xff) {
    case 0x00: return "UHCI";
    case 0x10: return "OHCI";
    case 0x20: return "EHCI";
    case 0x30: return "xHCI";
    default: return std::nullopt;
  }
}

// "0000:00:14.0" → {0, 0, 0x14, 0}.
std::optional<std::array<unsigned, 4>> pci_address(std::string_view slot) {
  const auto c1 = slot.find(':');
  const auto c2 = slot.find(':', c1 == std::string_view::npos ? c1 : c1 + 1);
  const auto dot = slot.find('.', c2 == std::string_view::npos ? c2 : c2 + 1);
  if (c1 == std::string_view::npos || c2 == std::string_view::npos ||
      dot == std::string_view::npos) {
    return std::nullopt;
  }
  const auto domain = parse_number<unsigned>(slot.substr(0, c1), 16);
  const auto bus = parse_number<unsigned>(slot.substr(c1 + 1, c2 - c1 - 1), 16);
  const auto device = parse_number<unsigned>(slot.substr(c2 + 1, dot - c2 - 1), 16);
  const auto function = parse_number<unsigned>(slot.substr(dot + 1), 16);
  if (!domain || !bus || !device || !function) return std::nullopt;
  return std::array<unsigned, 4>{*domain, *bus, *device, *function};
}

// N of a root hub's name "usbN"; absent for any other entry.
std::optional<unsigned> root_hub_number(std::string_view entry) {
  if (!entry.starts_with("usb")) return std::nullopt;
  return parse_number<unsigned>(entry.substr(3), 10);
}

// M of a port's name: "usbN-portM", or "portM" on kernels before 4.x named them so.
std::optional<unsigned> port_number(std::string_view entry, unsigned hub) {
  const std::string prefix = "usb" + std::to_string(hub) + "-port";
  if (entry.starts_with(prefix)) return parse_number<unsigned>(entry.substr(prefix.size()), 10);
  if (entry.starts_with("port")) return parse_number<unsigned>(entry.substr(4), 10);
  return std::nullopt;
}

// The root hub's protocol from its speed in Mbit/s as the kernel writes it.
std::string protocol_of_speed(std::string_view speed) {
  const auto value = parse_decimal(speed);
  if (!value) return {};
  if (*value >= 5000) return "USB 3";
  if (*value >= 480) return "USB 2.0";
  if (*value > 0) return "USB 1.1";
  return {};
}

// The same from its bcdUSB version (" 2.00", " 3.10").
std::string protocol_of_version(std::string_view version) {
  if (version.starts_with("1.")) return "USB 1.1";
  if (version.starts_with("2.")) return "USB 2.0";
  if (version.starts_with("3.")) return "USB 3";
  return {};
}

// Documentation/ABI/testing/sysfs-bus-usb: connect_type.
std::string connection_text(std::string_view connect_type) {
  if (connect_type == "hotplug") return "External";
  if (connect_type == "hardwired") return "Internal";
  if (connect_type == "not used") return "Not used";
  return {};  // "unknown"
}

// "046d" (idVendor, idProduct) → "0x046d"; absent for text of any other form.
std::optional<std::string> usb_id(std::string_view text) {
  if (text.size() != 4 || !parse_number<std::uint16_t>(text, 16)) return std::nullopt;
  return "0x" + to_lower(text);
}

// One port as gathered, with where it sits, so that `peer` links can name it.
struct PortSeen {
  std::string resolved;        // the port's own directory, links followed
  std::string peer;            // where its `peer` link leads, "" without one
  std::string peer_link_path;  // the link, for the failure text
};

/// A failure of the USB step: a red line and an error record naming what could not be obtained.
void report_failure(Logger& logger, std::string_view what, std::string_view error,
                    bool skipping = false) {
  kUsbDebug.failed("--> [USB]: Failed to obtain " + std::string(what) +
                       (skipping ? " – skipping!" : " – ignoring!"),
                   error);
  logger.error("Failed to obtain " + std::string(what) + " (SYS_FS/USB)\n\t^^^^^^^^^" +
                   std::string(error),
               kLinuxLogTag);
}

/// A file's text, trimmed; a failure is reported unless the file is simply absent and
/// `optional` says that is allowed.
std::optional<std::string> read_field(const FileSystem& fs, Logger& logger,
                                      const std::string& path, std::string_view what,
                                      bool optional) {
  std::error_code ec;
  auto text = fs.read_text(path, &ec);
  if (!text) {
    if (!(optional && ec == std::errc::no_such_file_or_directory)) {
      report_failure(logger, what, path + ": " + ec.message());
    }
    return std::nullopt;
  }
  return std::string(trim(*text));
}

}  // namespace

void LinuxHardwareManager::usb_info() {
  const auto& fs = sources_.fs;
  Logger& logger = ctx_.logger;

  // A failure of one item: the red line, the log record, and the item goes on without it.
  const auto failed = [&](std::string_view what, std::string_view error, bool skipping = false) {
    report_failure(logger, what, error, skipping);
  };
  const auto read = [&](const std::string& path, std::string_view what, bool optional = false) {
    return read_field(fs, logger, path, what, optional);
  };

  std::error_code list_ec;
  const auto functions = fs.list_dir(kPciDevices, &list_ec);
  if (list_ec || !fs.is_dir(kPciDevices)) {
    const std::string error =
        std::string(kPciDevices) + ": " +
        (list_ec ? list_ec.message() : std::make_error_code(std::errc::not_a_directory).message());
    kUsbDebug.failed("--> [USB]: PCI devices are not enumerated – ignoring!", error);
    logger.error("Failed to enumerate PCI devices for USB controllers (SYS_FS/USB)\n\t^^^^^^^^^" +
                     error,
                 kLinuxLogTag);
    return;
  }

  std::vector<UsbController> controllers;
  std::vector<std::vector<PortSeen>> seen;
  for (const auto& address : functions) {
    const std::string dir = std::string(kPciDevices) + "/" + address;
    std::error_code class_ec;
    const auto class_text = fs.read_text(dir + "/class", &class_ec);
    if (!class_text) {
      // Without its class nothing says the function is a USB controller: it is left out.
      failed("class of PCI device " + address, dir + "/class: " + class_ec.message(),
             /*skipping=*/true);
      continue;
    }
    const auto pci_class = std::string(trim(*class_text));
    const auto type = usb_host_type(pci_class);
    if (!type) continue;

    UsbController controller;
    controller.pci_address = pci_address(address);
    kUsbDebug.line("--> [USB]: Attempting to obtain device/vendor IDs of current USB controller...",
                   "yellow");
    std::string error;
    const auto ids = read_pci_ids(fs, dir, error);
    if (ids) {
      controller.name = lookup_pci_name(
          ctx_.pci, ctx_.offline, logger, *ids, "Unknown USB Controller",
          {.tag = "USB",
           .offline = "--> [USB]: Cannot obtain model of current USB controller - machine is "
                      "offline – ignoring! — (SYS_FS/USB)",
           .attempt =
               "--> [USB]: Attempting to obtain model of current USB controller... — (SYS_FS/USB)",
           .success = "",
           .failure = {"--> [USB]: Failed to obtain model of current USB controller – ignoring! "
                       "— (SYS_FS/USB)"},
           .warning = "Failed to obtain model for USB controller (SYS_FS/USB) – Non-critical, "
                      "ignoring"});
      controller.fields["Device ID"] = ids->device;
      controller.fields["Vendor"] = ids->vendor;
    } else {
      failed("IDs of USB controller " + address, error);
      controller.name = "Unknown USB Controller";
    }
    controller.fields["Type"] = std::string(*type);
    try {
      add_paths(controller.fields, pci_from_acpi_linux(fs, dir, logger));
    } catch (const std::exception& e) {
      debug_failure(
          "--> [USB]: Failed during PCI/ACPI path construction – ignoring! — (SYS_FS/USB)",
          e.what());
      logger.error(std::string("Failed during ACPI/PCI path construction (SYS_FS/USB)\n\t^^^^^^^^^") +
                   e.what());
    }

    // The root hubs, by bus number: an xHCI controller has a USB 2 and a USB 3 one.
    std::error_code hubs_ec;
    std::vector<unsigned> hubs;
    for (const auto& entry : fs.list_dir(dir, &hubs_ec)) {
      if (const auto n = root_hub_number(entry)) hubs.push_back(*n);
    }
    std::sort(hubs.begin(), hubs.end());
    if (hubs.empty()) {
      failed("root hubs of USB controller " + address,
             dir + ": " + (hubs_ec ? hubs_ec.message() : "no usbN entry (no driver bound)"));
    }

    std::vector<PortSeen> ports_seen;
    for (const unsigned hub : hubs) {
      const std::string hub_name = "usb" + std::to_string(hub);
      const std::string hub_dir = dir + "/" + hub_name;
      std::string protocol;
      if (const auto speed = read(hub_dir + "/speed", "speed of root hub " + hub_name)) {
        protocol = protocol_of_speed(*speed);
      }
      if (protocol.empty()) {
        if (const auto version = read(hub_dir + "/version", "version of root hub " + hub_name)) {
          protocol = protocol_of_version(*version);
        }
      }

      const std::string iface = hub_dir + "/" + std::to_string(hub) + "-0:1.0";
      std::error_code ports_ec;
      const auto entries = fs.list_dir(iface, &ports_ec);
      if (ports_ec) {
        failed("ports of root hub " + hub_name, iface + ": " + ports_ec.message());
        continue;
      }
      for (const auto& entry : entries) {
        const auto m = port_number(entry, hub);
        if (!m) continue;
        const std::string port_dir = iface + "/" + entry;
        const std::string port_name = hub_name + "-port" + std::to_string(*m);
        UsbPort port;
        port.protocol = protocol;
        port.hub_number = *m;
        PortSeen where;
        where.resolved = fs.resolve(port_dir).value_or(port_dir);

        // The port's ACPI node: its path and its _ADR, the raw port number.
        if (!fs.exists(port_dir + "/firmware_node")) {
          failed("ACPI node of port " + port_name,
                 port_dir + "/firmware_node: " +
                     std::make_error_code(std::errc::no_such_file_or_directory).message());
        } else {
          if (auto path = read(port_dir + "/firmware_node/path", "ACPI path of port " + port_name)) {
            if (!path->empty()) {
              const auto dot = path->rfind('.');
              port.acpi_name = dot == std::string::npos ? *path : path->substr(dot + 1);
              port.acpi_path = std::move(*path);
            }
          }
          if (const auto adr =
                  read(port_dir + "/firmware_node/adr", "ACPI address of port " + port_name)) {
            const std::string_view text = *adr;
            const bool hex = text.starts_with("0x") || text.starts_with("0X");
            port.number = parse_number<unsigned>(hex ? text.substr(2) : text, hex ? 16 : 10);
            if (!port.number) {
              failed("ACPI address of port " + port_name,
                     port_dir + "/firmware_node/adr: not a number: " + *adr);
            }
          }
        }

        if (const auto connect =
                read(port_dir + "/connect_type", "connection type of port " + port_name)) {
          port.connection = connection_text(*connect);
        }

        std::error_code link_ec;
        if (fs.read_link(port_dir + "/peer", &link_ec)) {
          where.peer_link_path = port_dir + "/peer";
          if (const auto peer = fs.resolve(port_dir + "/peer")) {
            where.peer = *peer;
          } else {
            failed("companion of port " + port_name,
                   where.peer_link_path + ": the link leads nowhere");
          }
        }

        // The kernel links a Type-C port to its connector (drivers/usb/core/port.c).
        if (fs.read_link(port_dir + "/connector", &link_ec)) port.connector = "Type-C";

        // The attached device: the port's `device` link, or the device N-M whose `port` link
        // leads back here (kernels that link only that way).
        std::optional<std::string> device_dir;
        if (fs.read_link(port_dir + "/device", &link_ec)) {
          if (fs.resolve(port_dir + "/device")) {
            device_dir = port_dir + "/device";
          } else {
            failed("device of port " + port_name, port_dir + "/device: the link leads nowhere");
          }
        } else {
          const std::string child = hub_dir + "/" + std::to_string(hub) + "-" + std::to_string(*m);
          const auto back = fs.resolve(child + "/port");
          if (back && *back == where.resolved) device_dir = child;
        }
        if (device_dir) port.device = read_attached(*device_dir, port_name);

        controller.ports.push_back(std::move(port));
        ports_seen.push_back(std::move(where));
      }
    }
    controllers.push_back(std::move(controller));
    seen.push_back(std::move(ports_seen));
  }

  // Companions, now that every port of every controller is known: the halves of a Type-C
  // socket can sit on two controllers.
  std::map<std::string, UsbPortRef> by_place;
  for (std::size_t c = 0; c < seen.size(); ++c) {
    for (std::size_t p = 0; p < seen[c].size(); ++p) by_place.emplace(seen[c][p].resolved, UsbPortRef{c, p});
  }
  for (std::size_t c = 0; c < seen.size(); ++c) {
    for (std::size_t p = 0; p < seen[c].size(); ++p) {
      const auto& where = seen[c][p];
      if (where.peer.empty()) continue;
      if (const auto it = by_place.find(where.peer); it != by_place.end()) {
        controllers[c].ports[p].companion = it->second;
      } else {
        failed("companion of port " + usb_port_key(controllers[c].ports[p]),
               where.peer_link_path + ": " + where.peer + " is no port of a USB controller");
      }
    }
  }

  Report category = usb_category(std::move(controllers));
  if (!category.empty()) info["USB"] = std::move(category);
}

UsbAttached LinuxHardwareManager::read_attached(const std::string& dir,
                                                const std::string& port_name) {
  const auto& fs = sources_.fs;
  Logger& logger = ctx_.logger;
  const auto failed = [&](std::string_view what, std::string_view error) {
    report_failure(logger, what, error);
  };
  const auto read = [&](const std::string& file, std::string_view what, bool optional) {
    return read_field(fs, logger, dir + "/" + file, what, optional);
  };

  UsbAttached device;
  const std::string of = " of device on port " + port_name;
  std::optional<std::string> vendor_text = read("idVendor", "vendor ID" + of, false);
  std::optional<std::string> product_text = read("idProduct", "product ID" + of, false);
  if (vendor_text) {
    if (auto id = usb_id(*vendor_text)) {
      device.vendor = *id;
    } else {
      failed("vendor ID" + of, dir + "/idVendor: not a USB ID: " + *vendor_text);
    }
  }
  if (product_text) {
    if (auto id = usb_id(*product_text)) {
      device.product_id = *id;
    } else {
      failed("product ID" + of, dir + "/idProduct: not a USB ID: " + *product_text);
    }
  }
  // Many devices carry no product string; its absence is no failure.
  const auto own_name = read("product", "product string" + of, true);
  if (const auto speed = read("speed", "speed" + of, false)) {
    if (const auto value = parse_decimal(*speed)) device.speed = usb_speed_text(*value);
  }

  const bool have_ids = !device.vendor.empty() && !device.product_id.empty();
  if (have_ids && ctx_.offline) {
    kUsbDebug.line(
        "--> [USB]: Cannot obtain model of USB device - machine is offline – ignoring!", "red");
  } else if (have_ids) {
    kUsbDebug.line("--> [USB]: Attempting to obtain model of USB device...", "yellow");
    try {
      const auto found = ctx_.pci.get_item(without_hex_prefix(device.product_id),
                                           without_hex_prefix(device.vendor), "usb");
      if (found.device) device.name = *found.device;
    } catch (const std::exception& e) {
      kUsbDebug.failed("--> [USB]: Failed to obtain model of USB device – ignoring!", e.what());
      logger.warning("Failed to obtain model for USB device (SYS_FS/USB) – Non-critical, ignoring",
                     kLinuxLogTag);
    }
  }
  if (device.name.empty() && have_ids) {
    if (auto known = ids::name_in_place_of_fallback(ids::Bus::kUsb, without_hex_prefix(device.vendor),
                                                    without_hex_prefix(device.product_id), "USB")) {
      device.name = std::move(*known);
    }
  }
  if (device.name.empty() && own_name && !own_name->empty()) device.name = *own_name;
  if (device.name.empty()) device.name = "Unknown USB Device";
  return device;
}

}  // namespace corvane::linux
