#include <algorithm>
#include <tuple>

#include "platform/macos/device_paths.h"
#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"

namespace corvane::macos {

namespace {

/// True for a `DigitalAudioCapabilities` value that is present and neither empty nor zero.
bool truthy(const NativeValue* value) {
  if (value == nullptr) return false;
  if (const auto* number = value->integer()) return *number != 0;
  if (const auto* real = value->real()) return *real != 0;
  if (const auto* truth = value->truth()) return *truth;
  if (const auto* text = value->text()) return !text->empty();
  if (const auto* bytes = value->bytes()) return !bytes->empty();
  if (const auto* map = value->map()) return !map->empty();
  if (const auto* list = value->list()) return !list->empty();
  return false;
}

/// A codec's (vendor, device) IDs from `IOHDACodecVendorID`: its lower-case hexadecimal digits
/// without leading zeros, the first four for the vendor and the rest for the device.
std::pair<std::string, std::string> codec_ids(const NativeMap& properties) {
  const auto* value = find(properties, "IOHDACodecVendorID");
  if (value == nullptr) throw PropertyError("'IOHDACodecVendorID' is missing");
  const auto* number = value->integer();
  if (number == nullptr || *number < 0) {
    throw PropertyError("'IOHDACodecVendorID' is not a non-negative integer");
  }
  const std::string hex = pci_number(static_cast<std::uint64_t>(*number)).substr(2);
  const auto split = std::min<std::size_t>(4, hex.size());
  return {"0x" + hex.substr(0, split), "0x" + hex.substr(split)};
}

}  // namespace

void MacHardwareManager::audio_info(bool pci) {
  if (apple()) return;
  debug_line("--> [Audio]: Attempting to fetch list of Audio controllers... — (IOKit)", "yellow");
  auto walk = pci ? matching_services(registry_, {{"IOProviderClass", "IOPCIDevice"},
                                                  {"IOPCIClassMatch", "0x04000000&0xff000000"}})
                  : matching_services(registry_, {{"IOProviderClass", "IOHDACodecDevice"}});
  debug_line("--> [Audio]: Successfully obtained list of Audio controllers! — (IOKit)", "green");
  if (!pci || !info["Audio"].is_array()) info["Audio"] = Report::array();

  while (auto entry = walk.next()) {
    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) continue;
    if (!pci && truthy(find(*properties, "DigitalAudioCapabilities"))) {
      debug_line("--> [Audio]: Invalid HDA codec device – ignoring! — (IOKit)", "red");
      continue;
    }
    std::string device, vendor;
    try {
      if (pci) {
        device = pci_id_from_bytes(bytes_property(*properties, "device-id"));
        vendor = pci_id_from_bytes(bytes_property(*properties, "vendor-id"));
      } else {
        std::tie(vendor, device) = codec_ids(*properties);
      }
    } catch (const PropertyError& e) {
      debug_failure(
          "--> [Audio]: Failed to obtain vendor/device ID of HDA codec device – critical! — "
          "(IOKit)",
          e.what());
      ctx_.logger.error(
          std::string(
              "Failed to obtain vendor/device id of HDA codec device (IOKit)\n\n\t^^^^^^^^^") +
              e.what(),
          kMacLogTag);
      continue;
    }
    Report fields = Report::object();
    fields["Device ID"] = device;
    fields["Vendor"] = vendor;

    // Where the step has no looked-up name ("N/A" offline or after a failed lookup, the empty
    // name after a lookup that found none), the built-in PCI ID list names a PCI sound
    // controller. A codec's IDs are no PCI IDs, and the PCI list would name another device for
    // some (8086:2812 is an ICH8 LPC controller there): a codec keeps what the step gives it.
    const auto listed_or = [&](std::string_view fallback) {
      return pci ? listed_name_or(vendor, device, fallback, "Audio") : std::string(fallback);
    };
    std::string name;
    if (ctx_.offline) {
      debug_line(
          "--> [Audio]: Model name of HDA codec device can't be obtained – ignoring! — (IOKit)",
          "red");
      name = listed_or("N/A");
    } else {
      try {
        name = ctx_.pci.get_item(device.substr(2), vendor.substr(2)).device.value_or(std::string());
        if (name.empty()) name = listed_or("");
      } catch (const std::exception& e) {
        debug_failure(
            "--> [Audio]: Unable to obtain model name of HDA codec device – ignoring! — (IOKit)",
            e.what());
        ctx_.logger.warning(
            "Failed to obtain model for Sound Device (IOKit) – Non-critical, ignoring", kMacLogTag);
        name = listed_or("N/A");
      }
    }

    try {
      add_mac_paths(fields, construct_pcip_osx(registry_, entry->get(), acpi_path_text(*properties),
                                               ctx_.logger));
    } catch (const DevicePathError& e) {
      // The device is listed without paths; the rest of the category is read as usual.
      debug_failure(
          "--> [Audio]: Failed to construct PCI/ACPI paths of sound device – ignoring! "
          "— (IOKit)",
          e.what());
    }
    info["Audio"].push_back(make_entry(name, std::move(fields)));
  }

  if (!pci) audio_info(true);
}

}  // namespace corvane::macos
