#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/report.h"

namespace corvane {

/// The "USB" category as every system's step hands it over: controllers with their root hubs'
/// ports, gathered first and turned into Report entries in one place, so that ordering, port keys
/// and companions read the same on Linux, Windows and macOS.

/// The device attached to a port; every text already in its Report form.
struct UsbAttached {
  std::string name;        // lookup, else the built-in list, else its own string, else fallback
  std::string vendor;      // "0x046d", or "" when unknown
  std::string product_id;  // "0xc52b", or "" when unknown
  std::string speed;       // "480 Mbit/s", or "" when unknown
};

/// Which port another port names as its companion: the controller's and the port's index in the
/// vectors handed to `usb_category`.
struct UsbPortRef {
  std::size_t controller = 0;
  std::size_t port = 0;
};

struct UsbPort {
  std::string acpi_name;                // "HS01", "SS03", "PRT2"; "" when the firmware has none
  std::string protocol;                 // "USB 1.1", "USB 2.0", "USB 3", or "" when unknown
  std::optional<unsigned> hub_number;   // its number on its root hub (the unnamed key's number)
  std::optional<unsigned> number;       // the raw number as the controller counts it ("Number")
  std::optional<UsbPortRef> companion;  // the port of the other protocol on the same connector
  std::string connection;               // "External", "Internal", "Not used", or ""
  std::string connector;                // "Type-C", "Type-A" (macOS), or ""
  std::string acpi_path;                // the port's full ACPI path, or ""
  std::optional<UsbAttached> device;
};

struct UsbController {
  std::string name;  // display name
  /// "Device ID", "Vendor", "Type", "ACPI Path", "PCI Path", each present when known and in this
  /// order; "Ports" is added by `usb_category`.
  Report fields = Report::object();
  /// Domain, bus, device and function, for the order of the list; absent where a controller has
  /// no PCI address (Apple silicon), and then after those that have one, in the order given.
  std::optional<std::array<unsigned, 4>> pci_address;
  std::vector<UsbPort> ports;
};

/// The key a port is listed under: its ACPI name, else "<protocol> Port <hub number>" ("USB 2.0
/// Port 3", "USB 3 Port 1"); "USB" stands for an unknown protocol and the number is left out when
/// unknown ("USB Port 2", "USB 3 Port").
std::string usb_port_key(const UsbPort& port);

/// "1.5 Mbit/s", "12 Mbit/s", "480 Mbit/s", "5 Gbit/s", "10 Gbit/s", "20 Gbit/s" from a speed in
/// Mbit/s; "" for any other value.
std::string usb_speed_text(double mbit_per_s);

/// The category's list: controllers in PCI address order, each with its "Ports" map (ordered by
/// raw number where every port has one, else USB 2 ports first, each by hub number), companions
/// given as the other port's key, followed by " on " and the other controller's ACPI path (or PCI
/// path) when it belongs to another controller (the key alone when that controller has neither).
/// A reference that names no port, or the port itself, is left out. A key that two ports of one
/// controller would share is given " (2)", " (3)", … from its second port on, in listed order;
/// companions name the port by that key. "Ports" is left out of a controller without ports; a
/// device's "Vendor", "Product ID" and "Speed" are left out when empty.
Report usb_category(std::vector<UsbController> controllers);

}  // namespace corvane
