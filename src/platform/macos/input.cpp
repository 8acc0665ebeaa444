#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"
#include "sys/text.h"

namespace corvane::macos {

namespace {

/// An integer ID as "0x" and lower-case hexadecimal digits without leading zeros; throws
/// PropertyError when it is missing or not an integer.
std::string hid_id(const NativeMap& properties, std::string_view key) {
  const auto* value = find(properties, key);
  if (value == nullptr) throw PropertyError("'" + std::string(key) + "' is missing");
  const auto* number = value->integer();
  if (number == nullptr) throw PropertyError("'" + std::string(key) + "' is not an integer");
  if (*number < 0) return "-" + pci_number(static_cast<std::uint64_t>(-(*number + 1)) + 1);
  return pci_number(static_cast<std::uint64_t>(*number));
}

bool has_entry(const Report& list, const std::string& name) {
  for (const auto& entry : list) {
    if (entry.contains(name)) return true;
  }
  return false;
}

}  // namespace

void MacHardwareManager::input_info() {
  debug_line("--> [Input]: Attempting to obtain list of Input devices... — (IOKit)", "yellow");
  auto walk = matching_services(registry_, {{"IOProviderClass", "IOHIDDevice"}});
  debug_line("--> [Input]: Successfully obtained list of Input devices! — (IOKit)", "green");
  info["Input"] = Report::array();

  while (auto entry = walk.next()) {
    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) continue;
    const std::string name = text_or_empty(*properties, "Product");
    if (name.empty()) {
      debug_line("--> [Input]: Failed to obtain basic information of Input device... — (IOKit)",
                 "red");
      continue;
    }
    const std::string transport = text_or_empty(*properties, "Transport");
    std::string suffix;
    if (!transport.empty()) {
      debug_line(
          "--> [Input]: Succesfully obtained transport information of Input device! — (IOKit)",
          "green");
      suffix = " (" + transport + ")";
    } else {
      debug_line(
          "--> [Input]: Failed to obtain transport information of Input device – ignoring! — "
          "(IOKit)",
          "red");
    }
    // A device with one service per interface is listed once, with the first service's IDs.
    if (has_entry(info["Input"], name + suffix)) continue;

    Report fields = Report::object();
    try {
      const auto device = hid_id(*properties, "ProductID");
      const auto vendor = hid_id(*properties, "VendorID");
      fields["Device ID"] = device;
      fields["Vendor"] = vendor;
    } catch (const PropertyError& e) {
      debug_failure(
          "--> [Input]: Failed to obtain vendor/device ID of Input device – ignoring! — (IOKit)",
          e.what());
      ctx_.logger.error(
          std::string("Failed to obtain vendor/device id for Input device (IOKit)\n\t^^^^^^^^^") +
              e.what(),
          kMacLogTag);
    }
    info["Input"].push_back(make_entry(name + suffix, std::move(fields)));
  }
}

}  // namespace corvane::macos
