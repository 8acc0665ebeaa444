#include "platform/macos/device_paths.h"
#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"

namespace corvane::macos {

namespace {

constexpr std::string_view kUnknown = "Unknown Network Controller";

Report text_or_null(const NativeMap& properties, std::string_view key) {
  const auto* value = find(properties, key);
  if (value == nullptr || value->text() == nullptr) return nullptr;
  return *value->text();
}

}  // namespace

void MacHardwareManager::net_info(bool pci) {
  debug_line("--> [Network]: Attempting to fetch list of NICs... — (IOKit)", "yellow");
  auto walk = pci ? matching_services(registry_, {{"IOProviderClass", "IOPCIDevice"},
                                                  {"IOPCIClassMatch", "0x02000000&0xff000000"}})
                  : matching_services(registry_, {{"IOProviderClass", "IOPlatformDevice"}});
  debug_line("--> [Network]: Successfully obtained list of NICs! — (IOKit)", "green");
  if (pci || !info["Network"].is_array()) info["Network"] = Report::array();

  while (auto entry = walk.next()) {
    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) continue;
    std::optional<std::string> name;
    Report fields = Report::object();
    std::string device, vendor;
    try {
      if (pci) {
        device = pci_id_from_bytes(bytes_property(*properties, "device-id"));
        vendor = pci_id_from_bytes(bytes_property(*properties, "vendor-id"));
        fields["Device ID"] = device;
        fields["Vendor"] = vendor;
        add_mac_paths(fields, construct_pcip_osx(registry_, entry->get(),
                                                 acpi_path_text(*properties), ctx_.logger));
      } else {
        // Of Apple's own platform devices only the Wi-Fi controllers are network controllers.
        if (!registry_.io_object_conforms_to(entry->get(), "IO80211Controller")) continue;
        if (const auto* model = find(*properties, "IOModel"); model && model->text()) {
          name = *model->text();
        }
        fields["IOClass"] = text_or_null(*properties, "IOClass");
        fields["Vendor"] = text_or_null(*properties, "IOVendor");
      }
    } catch (const std::runtime_error& e) {
      debug_failure(
          "--> [Network]: Failed to obtain other information of NIC – critical! — (IOKit)",
          e.what());
      ctx_.logger.critical(
          std::string(
              "Failed to obtain vendor/device id for Network controller (IOKit)\n\t^^^^^^^^^") +
              e.what(),
          kMacLogTag);
      continue;
    }

    if (!name) {
      if (ctx_.offline) {
        debug_line(
            "--> [Network]: Model name of current NIC can't be obtained – ignoring! — (IOKit)",
            "red");
        name = listed_name_or(vendor, device, kUnknown, "Network");
      } else if (pci) {
        try {
          const auto result = ctx_.pci.get_item(device.substr(2), vendor.substr(2));
          // A controller that neither service knows is left out, whatever the built-in list
          // knows of it.
          if (result.empty()) continue;
          name = result.device.value_or(std::string());
          if (name->empty()) name = listed_name_or(vendor, device, "", "Network");
        } catch (const std::exception& e) {
          debug_failure(
              "--> [Network]: Unable to obtain model name of current NIC – ignoring! — (IOKit)",
              e.what());
          ctx_.logger.warning(
              "Failed to obtain model for Network controller (IOKit) – Non-critical, ignoring",
              kMacLogTag);
          name = listed_name_or(vendor, device, kUnknown, "Network");
        }
      }
    }
    if (!name) continue;
    debug_line("--> [Network]: Successfully parsed information for current NIC! — (IOKit)",
               "green");
    info["Network"].push_back(make_entry(*name, std::move(fields)));
  }

  if (pci && apple()) net_info(false);
}

}  // namespace corvane::macos
