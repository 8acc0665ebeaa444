#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ids {

/// Which built-in list a question goes to.
enum class Bus { kPci, kUsb };

/// The name of a device that a step would otherwise give its fallback name, because it is
/// offline, because its lookup raised or because the lookup gave no device name: the list's
/// name for the same vendor and device IDs the lookup takes, as the lookup takes them (texts
/// without "0x", which parse_id reads).
/// When the list knows the device, the green debug line "--> [{tag}]: Named from the built-in
/// PCI ID database ({version})" ("USB ID database" for USB) is written; otherwise nothing is
/// written and nothing returned, and the fallback stays.
std::optional<std::string> name_in_place_of_fallback(Bus bus, std::string_view vendor,
                                                     std::string_view device, std::string_view tag);

/// Likewise for an empty vendor text that a lookup would have filled: the list's vendor name,
/// with the green line "--> [{tag}]: Vendor named from the built-in PCI ID database
/// ({version})".
std::optional<std::string> vendor_in_place_of_empty(Bus bus, std::string_view vendor,
                                                    std::string_view tag);

}  // namespace corvane::ids
