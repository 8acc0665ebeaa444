#include "platform/windows/driver_type.h"

#include <algorithm>
#include <array>

#include "platform/windows/win_util.h"
#include "sys/text.h"

namespace corvane::windows {

namespace {

constexpr std::array<std::string_view, 3> kPs2KeyboardIds = {"PNP0303", "PNP030B", "PNP0320"};
constexpr std::array<std::string_view, 5> kPs2MouseIds = {"PNP0F03", "PNP0F0B", "PNP0F0E",
                                                          "PNP0F12", "PNP0F13"};
// The PCI class code of an SMBus controller (serial bus, SMBus).
constexpr std::string_view kSmbusClass = "PCI\\CC_0C0500";

std::string field(const PropertyRecord& record, std::string_view name) {
  const auto it = record.find(name);
  return it == record.end() ? std::string() : to_lower(it->second);
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

template <std::size_t N>
bool holds_any(std::string_view lowered, const std::array<std::string_view, N>& ids) {
  return std::any_of(ids.begin(), ids.end(),
                     [&](std::string_view id) { return contains(lowered, to_lower(id)); });
}

void located_failure(std::uint32_t code, Logger& logger, std::string_view where) {
  debug_line("--> [WINDOWS]: Failed to determine connection protocol! Status code: " +
                 std::to_string(code) + ". — (WMI)\n",
             "red");
  logger.warning("Failed to determine connection protocol of ambiguous device" +
                     std::string(where) + " at status code " + std::to_string(code) +
                     " (WMI) - Non-critical, ignoring",
                 kDriverTypeLogTag);
}

/// The WMI name of the first SMBus controller, lower-cased; "" when there is none or it has no
/// name.
std::string smbus_controller_name(WmiConnection& wmi) {
  for (const auto& entity : wmi.instances("Win32_PnPEntity")) {
    if (!entity) continue;
    const WmiValue ids = entity->get("CompatibleID");
    const auto* list = ids.list();
    if (!list) continue;  // NULL or a single text
    const bool smbus = std::any_of(list->begin(), list->end(), [](const WmiScalar& item) {
      const auto* text = std::get_if<std::string>(&item);
      return text && *text == kSmbusClass;
    });
    if (!smbus) continue;
    const WmiValue name = entity->get("Name");
    return name.text() ? to_lower(*name.text()) : std::string();
  }
  return {};
}

std::string without_blanks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> protocol(std::string_view pnp_id, Logger& logger, WmiConnection& wmi,
                                    CM32& cm32) {
  debug_line("--> [WINDOWS]: Attempting to determine connection protocol...", "yellow");
  DevInst node = 0;
  if (const auto found = cm32.CM_Locate_DevNodeA(node, pnp_id); found.code != kCrSuccess) {
    located_failure(found.code, logger, "");
    return std::nullopt;
  }
  DevInst parent = 0;
  if (const auto found = cm32.CM_Get_Parent(parent, node); found.code != kCrSuccess) {
    located_failure(found.code, logger, " (at parent)");
    return std::nullopt;
  }
  const PropertyRecord device = get_info(node, cm32);
  const PropertyRecord upper = get_info(parent, cm32);
  const auto stored = device.find("name");
  const std::string name = stored == device.end() ? std::string() : stored->second;

  const auto result = [&](std::string_view kind) {
    debug_line("--> [WINDOWS]: Returned " + std::string(kind) + " for " + name + "!\n", "green");
    return std::optional<std::string>(kind);
  };
  if (contains(field(device, "name"), "i2c") || contains(field(upper, "name"), "i2c")) {
    return result("I2C");
  }
  if (contains(field(device, "driver_desc"), "usb") ||
      contains(field(upper, "driver_desc"), "usb")) {
    return result("USB");
  }
  const std::string compatible = field(device, "compatible_ids");
  if (holds_any(compatible, kPs2KeyboardIds)) return result("PS/2");
  if (!holds_any(compatible, kPs2MouseIds)) return std::nullopt;

  // A PS/2 pointing device may really sit on the SMBus (Synaptics and ELAN touchpads in
  // their SMBus mode): the controller's WMI name tells whose driver serves it. WMI keeps the
  // blanks of that name ("ELAN SMBus Driver") where the node name has lost them.
  const std::string controller = smbus_controller_name(wmi);
  const std::string device_name = to_lower(name);
  if ((contains(controller, "synaptics") && contains(device_name, "synaptics")) ||
      (contains(without_blanks(controller), "elans") && contains(device_name, "elans"))) {
    return result("SMBus");
  }
  return result("PS/2");
}

}  // namespace corvane::windows
