#include "enrich/device_paths_windows.h"

#include <charconv>
#include <stdexcept>

#include "core/debugger.h"
#include "core/style.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

constexpr std::string_view kLocationPaths = "DEVPKEY_Device_LocationPaths";

void line(std::string_view text, std::string_view color) {
  Debugger.log_dbg(color_text(text, color));
}

bool contains_ci(std::string_view text, std::string_view needle) {
  return to_lower(text).find(needle) != std::string::npos;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

/// A location path's number, hexadecimal as Windows writes it, in the device-path format.
std::string hex_number(std::string_view text, std::string_view component) {
  std::uint64_t value = 0;
  const auto [end, ec] = text.empty()
                             ? std::from_chars_result{text.data(), std::errc::invalid_argument}
                             : std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw DevicePathError("'" + to_valid_utf8(text) + "' in location path component '" +
                          to_valid_utf8(component) + "' is not hexadecimal");
  }
  return pci_number(value);
}

/// The list of location path texts that GetDeviceProperties gave, or the reason there is none.
std::vector<std::string> location_paths(WmiConnection& wmi, std::string_view instance_id) {
  const WmiObjects entities = wmi.query(pnp_entity_query(instance_id));
  if (entities.empty() || !entities.front()) {
    throw std::runtime_error("no Win32_PnPEntity for " + to_valid_utf8(instance_id));
  }
  const auto found = entities.front()->get_device_properties({std::string(kLocationPaths)});
  if (found.empty() || !found.front().data) {
    throw std::runtime_error("the device has no " + std::string(kLocationPaths));
  }
  const auto* list = found.front().data->list();
  if (!list) throw std::runtime_error(std::string(kLocationPaths) + " is not a list of texts");
  std::vector<std::string> paths;
  for (const auto& item : *list) {
    const auto* text = std::get_if<std::string>(&item);
    if (!text) throw std::runtime_error(std::string(kLocationPaths) + " holds a non-text");
    paths.push_back(*text);
  }
  return paths;
}

}  // namespace

std::string pnp_entity_query(std::string_view instance_id) {
  std::string literal;
  for (const char c : instance_id) {
    if (c == '\\' || c == '\'') literal += '\\';
    literal += c;
  }
  return "SELECT * FROM Win32_PnPEntity WHERE PNPDeviceID = '" + literal + "'";
}

DevicePaths paths_from_location_paths(const std::vector<std::string>& location_paths,
                                      Logger& logger) {
  DevicePaths result;
  for (const auto& location : location_paths) {
    if (contains_ci(location, "usb")) {
      line("--> [PCI/ACPI]: 'USB' component present in path - non-constructable! — (WMI)\n", "red");
      logger.warning("[USB WARNING]: Non-constructable ACPI/PCI path - ignoring.. (WMI)");
      break;
    }
    std::string path;
    if (contains_ci(location, "acpi")) {
      for (const auto component : split(location, '#')) {
        if (component.find("_SB") != std::string_view::npos) {
          path += "\\_SB";
          continue;
        }
        const auto parts =
            split(component.substr(0, component.empty() ? 0 : component.size() - 1), '(');
        if (parts.size() != 2) {
          line("--> [PCI/ACPI]: Failed to parse path of anonymous device! — (WMI)\n", "red");
          logger.error(
              "Failed to parse ACPI/PCI path of anonymous device (WMI)\n\t^^^^^^^^^"
              "expected KIND(VALUE), got '" +
              to_valid_utf8(component) + "'");
          break;
        }
        if (to_lower(parts[0]) == "pci") break;
        path += ".";
        path += parts[1];
        result.acpi_path = to_valid_utf8(path);
      }
      continue;
    }
    for (const auto component : split(location, '#')) {
      const auto open = component.find('(');
      if (open == std::string_view::npos) {
        throw DevicePathError("location path component '" + to_valid_utf8(component) +
                              "' has no '('");
      }
      // The text between the first "(" and the last character (the closing parenthesis).
      const auto value = component.size() - 1 > open
                             ? component.substr(open + 1, component.size() - 1 - (open + 1))
                             : std::string_view();
      if (value.empty()) return {};
      if (contains_ci(component, "pciroot")) {
        path += "PciRoot(" + hex_number(value, component) + ")";
        continue;
      }
      path += "/Pci(" + hex_number(value.substr(0, 2), component) + "," +
              hex_number(value.substr(std::min<std::size_t>(2, value.size())), component) + ")";
      result.pci_path = path;
    }
  }
  line("--> [PCI/ACPI]: Successfully constructed PCI/ACPI path(s)! — (WMI)\n", "green");
  return result;
}

DevicePaths pci_from_acpi_win(WmiConnection& wmi, std::string_view instance_id, Logger& logger) {
  line("--> [PCI/ACPI]: Attempting to construct PCI/ACPI paths...", "yellow");
  std::vector<std::string> paths;
  try {
    paths = location_paths(wmi, instance_id);
  } catch (const std::exception& e) {
    line("--> [PCI/ACPI]: Failed to retrieve path of anonymous device! — (WMI)\n", "red");
    logger.error(
        std::string("Failed to retrieve ACPI/PCI path of anonymous device (WMI)\n\t^^^^^^^^^") +
        e.what());
    return {};
  }
  if (paths.empty()) return {};
  return paths_from_location_paths(paths, logger);
}

}  // namespace corvane
