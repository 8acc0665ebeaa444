#include <charconv>

#include "enrich/device_paths_windows.h"
#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"
#include "sys/text.h"

namespace corvane::windows {

namespace {

/// Realtek codecs are named from their device ID: "0x0892" gives "Realtek ALC892" (lower-case
/// hexadecimal without leading zeros, so "0x0B00" gives "Realtek ALCb00"). Absent when the ID
/// is not hexadecimal.
std::optional<std::string> realtek_name(std::string_view device) {
  const auto digits = device.substr(2);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  char buffer[16];
  const auto [last, ok] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  (void)ok;
  return "Realtek ALC" + std::string(buffer, last);
}

}  // namespace

void WindowsHardwareManager::audio_info() {
  const auto listed =
      list_step("Win32_SoundDevice",
                {"--> [Audio]: Attempting to obtain list of Audio controllers... — (WMI)",
                 "--> [Audio]: Failed to obtain list of Audio controllers – critical! — (WMI)",
                 "--> [Audio]: Successfully obtained list of Audio controllers! — (WMI)",
                 "Failed to obtain list of Sound devices (WMI)"});
  if (!listed) return;
  const WmiObjects& devices = *listed;

  info["Audio"] = Report::array();
  for (const auto& device : devices) {
    debug_line("--> [Audio]: Attempting to fetch identifier of current Audio controller... — (WMI)",
               "yellow");
    std::string pnp_id;
    try {
      if (!device) throw std::runtime_error("no instance");
      pnp_id = get_text(*device, "PNPDeviceID").value_or("");
    } catch (const std::exception& e) {
      debug_failure("--> [Audio]: Failed to obtain identifier of current Audio controller! — (WMI)",
                    e.what());
      ctx_.logger.error(std::string("Failed to obtain Sound device (WMI)\n\t^^^^^^^^^") + e.what(),
                        kWinLogTag);
      continue;
    }
    if (pnp_id.empty()) continue;
    debug_line("--> [Audio]: Successfully obtained identifier of current Audio controller! — (WMI)",
               "green");

    const auto ids = pci_or_usb_ids(pnp_id);
    if (!ids) {
      debug_line("--> [Audio]: Failed to obtain Audio controller – critical! — (WMI)", "red");
      ctx_.logger.warning("[POST]: Failed to obtain Sound device (WMI)", kWinLogTag);
      continue;
    }

    std::optional<std::string> name;  // a Realtek codec's or a looked-up device name
    const auto realtek = to_lower(ids->vendor).find("10ec") != std::string::npos
                             ? realtek_name(ids->device)
                             : std::nullopt;
    if (realtek) {
      name = *realtek;
    } else if (ctx_.offline) {
      debug_line("--> [Audio]: Model name of current Audio controller – unavailable! — (WMI)",
                 "red");
    } else {
      try {
        const PciName found =
            ctx_.pci.get_item(ids->device.substr(2), ids->vendor.substr(2), "pci");
        if (found.device && !found.device->empty()) name = *found.device;
      } catch (const std::exception& e) {
        debug_failure(
            "--> [Audio]: Unable to obtain model name for Audio controller – ignoring! — (WMI)",
            e.what());
        ctx_.logger.warning(
            "Failed to obtain model for Sound device (WMI) – Non-critical, ignoring", kWinLogTag);
      }
    }
    // An HD Audio codec's IDs (HDAUDIO\FUNC_01&VEN_8086&DEV_2812) are no PCI IDs, and the PCI
    // list would name another device for some (8086:2812 is an ICH8 LPC controller there): a
    // codec without a looked-up name keeps the fallback.
    if (!name && to_lower(pnp_id).starts_with("hdaudio\\")) name = "Unknown Sound Device";
    if (!name) name = listed_name_or(*ids, "Unknown Sound Device", "Audio");

    Report fields = Report::object();
    fields["Device ID"] = ids->device;
    fields["Vendor"] = ids->vendor;
    try {
      const DevicePaths paths = pci_from_acpi_win(*c_, pnp_id, ctx_.logger);
      add_win_paths(fields, paths.pci_path, paths.acpi_path);
    } catch (const std::exception& e) {
      debug_failure(
          "--> [Audio]: Failed to construct PCI/ACPI paths for current Audio controller – "
          "ignoring! — (WMI)",
          e.what());
      ctx_.logger.warning(
          std::string("Failed to construct PCI/ACPI paths for Sound device\n\t^^^^^^^^^") +
              e.what(),
          kWinLogTag);
    }
    info["Audio"].push_back(make_entry(*name, std::move(fields)));
  }
}

}  // namespace corvane::windows
