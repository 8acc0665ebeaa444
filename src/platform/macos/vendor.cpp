#include <algorithm>

#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"

namespace corvane::macos {

namespace {

/// A byte-string property as text with every NUL removed.
std::string without_nuls(const NativeMap& properties, std::string_view key) {
  auto text = decode_utf8(bytes_property(properties, key), "the '" + std::string(key) + "' bytes");
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

}  // namespace

void MacHardwareManager::vendor_info() {
  debug_line(
      "--> [Motherboard/Vendor]: Attempting to obtain information about motherboard/vendor... — "
      "(IOKit)",
      "yellow");
  try {
    auto walk = matching_class(registry_, "IOPlatformExpertDevice");
    // Only the first platform expert counts; the walk goes no further.
    auto entry = walk.next();
    if (!entry) throw PropertyError("no IOPlatformExpertDevice in the registry");
    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) throw PropertyError("the properties of IOPlatformExpertDevice cannot be read");
    Report board = Report::object();
    board["Model"] = without_nuls(*properties, "model");
    board["Manufacturer"] = without_nuls(*properties, "manufacturer");
    info["Vendor"] = std::move(board);
    debug_line(
        "--> [Motherboard/Vendor]: Successfully obtained information about motherboard/vendor! — "
        "(IOKit)",
        "green");
  } catch (const PropertyError& e) {
    debug_failure(
        "--> [Motherboard/Vendor]: Failed to obtain information about motherboard/vendor – "
        "critical! — (IOKit)",
        e.what());
    ctx_.logger.warning(
        "Failed to obtain vendor model/manufacturer for machine – Non-critical, ignoring.",
        kMacLogTag);
  }
}

}  // namespace corvane::macos
