#include "enrich/id_database.h"

// No list is built in yet: every question goes unanswered, so each caller keeps its fallback.
namespace corvane::ids {

std::optional<std::string> pci_device_name(std::uint16_t, std::uint16_t) { return std::nullopt; }
std::optional<std::string> pci_vendor_name(std::uint16_t) { return std::nullopt; }
std::optional<std::string> usb_product_name(std::uint16_t, std::uint16_t) { return std::nullopt; }
std::optional<std::string> usb_vendor_name(std::uint16_t) { return std::nullopt; }
std::string_view pci_ids_version() { return {}; }
std::string_view usb_ids_version() { return {}; }

}  // namespace corvane::ids
