#include "platform/usb_map.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace corvane {

namespace {

// USB 1.1 and USB 2.0 ports are the controller's USB 2 side, listed before its USB 3 side; a
// port of unknown protocol comes last.
int protocol_rank(std::string_view protocol) {
  if (protocol == "USB 1.1" || protocol == "USB 2.0") return 0;
  if (protocol == "USB 3") return 1;
  return 2;
}

// The indices of `ports` in the order they are listed.
std::vector<std::size_t> port_order(const std::vector<UsbPort>& ports) {
  std::vector<std::size_t> order(ports.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const bool all_numbered =
      std::all_of(ports.begin(), ports.end(), [](const UsbPort& p) { return p.number.has_value(); });
  if (all_numbered) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return *ports[a].number < *ports[b].number;
    });
    return order;
  }
  // A port without a hub number goes after those of its protocol that have one.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& pa = ports[a];
    const auto& pb = ports[b];
    const int ra = protocol_rank(pa.protocol);
    const int rb = protocol_rank(pb.protocol);
    if (ra != rb) return ra < rb;
    if (pa.hub_number.has_value() != pb.hub_number.has_value()) return pa.hub_number.has_value();
    return pa.hub_number.has_value() && *pa.hub_number < *pb.hub_number;
  });
  return order;
}

// Where another controller's port is: its ACPI path, else its PCI path, else nothing.
std::string controller_place(const UsbController& controller) {
  for (const char* key : {"ACPI Path", "PCI Path"}) {
    const auto it = controller.fields.find(key);
    if (it != controller.fields.end() && it->is_string() && !it->get<std::string>().empty()) {
      return it->get<std::string>();
    }
  }
  return {};
}

Report device_map(const UsbAttached& device) {
  Report out = Report::object();
  out["Name"] = device.name;
  if (!device.vendor.empty()) out["Vendor"] = device.vendor;
  if (!device.product_id.empty()) out["Product ID"] = device.product_id;
  if (!device.speed.empty()) out["Speed"] = device.speed;
  return out;
}

}  // namespace

std::string usb_port_key(const UsbPort& port) {
  if (!port.acpi_name.empty()) return port.acpi_name;
  std::string key = port.protocol.empty() ? "USB" : port.protocol;
  key += " Port";
  if (port.hub_number) key += " " + std::to_string(*port.hub_number);
  return key;
}

std::string usb_speed_text(double mbit_per_s) {
  static constexpr std::pair<double, std::string_view> kSpeeds[] = {
      {1.5, "1.5 Mbit/s"}, {12, "12 Mbit/s"},   {480, "480 Mbit/s"},
      {5000, "5 Gbit/s"},  {10000, "10 Gbit/s"}, {20000, "20 Gbit/s"},
  };
  for (const auto& [speed, text] : kSpeeds) {
    if (std::fabs(mbit_per_s - speed) < 1e-6) return std::string(text);
  }
  return {};
}

Report usb_category(std::vector<UsbController> controllers) {
  // The keys first, on the controllers as given, so that companions can name them: a key met
  // twice on one controller (firmware that gives two ports one name) gets " (2)", " (3)", …
  // in listing order, so that no port hides another in the map.
  std::vector<std::vector<std::size_t>> orders;
  std::vector<std::vector<std::string>> keys;
  orders.reserve(controllers.size());
  keys.reserve(controllers.size());
  for (const auto& controller : controllers) {
    orders.push_back(port_order(controller.ports));
    std::vector<std::string> own(controller.ports.size());
    std::vector<std::string> taken;
    for (const std::size_t i : orders.back()) {
      const std::string base = usb_port_key(controller.ports[i]);
      std::string key = base;
      for (int n = 2; std::find(taken.begin(), taken.end(), key) != taken.end(); ++n) {
        key = base + " (" + std::to_string(n) + ")";
      }
      taken.push_back(key);
      own[i] = key;
    }
    keys.push_back(std::move(own));
  }

  std::vector<std::size_t> listed(controllers.size());
  std::iota(listed.begin(), listed.end(), std::size_t{0});
  std::stable_sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
    const auto& pa = controllers[a].pci_address;
    const auto& pb = controllers[b].pci_address;
    if (pa.has_value() != pb.has_value()) return pa.has_value();
    return pa.has_value() && *pa < *pb;
  });

  std::vector<std::string> places;
  places.reserve(controllers.size());
  for (const auto& controller : controllers) places.push_back(controller_place(controller));

  Report out = Report::array();
  for (const std::size_t c : listed) {
    auto& controller = controllers[c];
    Report fields = std::move(controller.fields);
    if (!fields.is_object()) fields = Report::object();
    Report ports = Report::object();
    for (const std::size_t p : orders[c]) {
      const auto& port = controller.ports[p];
      Report value = Report::object();
      if (port.number) value["Number"] = std::to_string(*port.number);
      if (!port.protocol.empty()) value["Protocol"] = port.protocol;
      if (port.companion) {
        const auto& ref = *port.companion;
        // A reference that names no port, or the port itself, is left out.
        const bool names_port = ref.controller < controllers.size() &&
                                ref.port < controllers[ref.controller].ports.size() &&
                                !(ref.controller == c && ref.port == p);
        if (names_port) {
          std::string text = keys[ref.controller][ref.port];
          if (ref.controller != c) {
            // With neither path the key stands alone: a display name is no place.
            if (!places[ref.controller].empty()) text += " on " + places[ref.controller];
          }
          value["Companion"] = text;
        }
      }
      if (!port.connection.empty()) value["Connection"] = port.connection;
      if (!port.connector.empty()) value["Connector"] = port.connector;
      if (!port.acpi_path.empty()) value["ACPI Path"] = port.acpi_path;
      if (port.device) value["Device"] = device_map(*port.device);
      ports[keys[c][p]] = std::move(value);
    }
    if (!ports.empty()) fields["Ports"] = std::move(ports);
    out.push_back(make_entry(controller.name, std::move(fields)));
  }
  return out;
}

}  // namespace corvane
