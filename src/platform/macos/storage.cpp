#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"
#include "sys/text.h"

namespace corvane::macos {

namespace {

const NativeMap* nonempty_map(const NativeMap& properties, std::string_view key) {
  const auto* value = find(properties, key);
  if (value == nullptr || value->map() == nullptr || value->map()->empty()) return nullptr;
  return value->map();
}

/// A member of a characteristics map as trimmed text; throws PropertyError when it is missing
/// or not a text.
std::string member_text(const NativeMap& map, std::string_view map_name, std::string_view key) {
  const auto* value = find(map, key);
  if (value == nullptr) {
    throw PropertyError("'" + std::string(key) + "' is missing from " + std::string(map_name));
  }
  if (value->text() == nullptr) {
    throw PropertyError("'" + std::string(key) + "' of " + std::string(map_name) +
                        " is not a text");
  }
  return std::string(trim(*value->text()));
}

}  // namespace

void MacHardwareManager::storage_info() {
  debug_line("--> [Storage]: Attempting to fetch list of Storage devices... — (IOKit)", "yellow");
  auto walk = matching_services(registry_, {{"IOProviderClass", "IOBlockStorageDevice"}});
  debug_line("--> [Storage]: Successfully obtained list of Storage devices! — (IOKit)", "green");
  info["Storage"] = Report::array();

  while (auto entry = walk.next()) {
    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) continue;
    const auto* device = nonempty_map(*properties, "Device Characteristics");
    const auto* protocol = nonempty_map(*properties, "Protocol Characteristics");
    if (device == nullptr || protocol == nullptr) {
      debug_line(
          "--> [Storage]: Failed to obtain basic information of Storage device – critical! — "
          "(IOKit)",
          "red");
      continue;
    }
    debug_line(
        "--> [Storage]: Attempting to obtain verbose information of Storage device... — (IOKit)",
        "yellow");
    try {
      const auto name = member_text(*device, "Device Characteristics", "Product Name");
      const auto medium = member_text(*device, "Device Characteristics", "Medium Type");
      const auto connector =
          member_text(*protocol, "Protocol Characteristics", "Physical Interconnect");
      const auto location =
          member_text(*protocol, "Protocol Characteristics", "Physical Interconnect Location");
      std::string type;
      if (to_lower(connector) == "pci-express") {
        type = "Non-Volatile Memory Express (NVMe)";
      } else if (const auto known = STORAGE.find(medium); known != STORAGE.end()) {
        type = known->second;
      } else {
        type = medium;
      }
      debug_line(
          "--> [Storage]: Successfully obtained verbose information of Storage device! — (IOKit)",
          "green");
      Report fields = Report::object();
      fields["Type"] = type;
      fields["Connector"] = connector;
      fields["Location"] = location;
      info["Storage"].push_back(make_entry(name, std::move(fields)));
    } catch (const PropertyError& e) {
      debug_failure(
          "--> [Storage]: Failed to obtain verbose information of Storage device – critical! — "
          "(IOKit)",
          e.what());
      ctx_.logger.error(
          std::string("Failed to construct valid format for storage device (IOKit)\n\t^^^^^^^^^") +
              e.what(),
          kMacLogTag);
    }
  }
}

}  // namespace corvane::macos
