#include "enrich/fallback_names.h"

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/id_database.h"

namespace corvane::ids {

namespace {

std::string database_text(Bus bus) {
  return bus == Bus::kPci ? "built-in PCI ID database (" + std::string(pci_ids_version()) + ")"
                          : "built-in USB ID database (" + std::string(usb_ids_version()) + ")";
}

}  // namespace

std::optional<std::string> name_in_place_of_fallback(Bus bus, std::string_view vendor,
                                                     std::string_view device,
                                                     std::string_view tag) {
  const auto vendor_id = parse_id(vendor);
  const auto device_id = parse_id(device);
  if (!vendor_id || !device_id) return std::nullopt;
  auto name = bus == Bus::kPci ? pci_device_name(*vendor_id, *device_id)
                               : usb_product_name(*vendor_id, *device_id);
  if (name) {
    Debugger.log_dbg(color_text(
        "--> [" + std::string(tag) + "]: Named from the " + database_text(bus), "green"));
  }
  return name;
}

std::optional<std::string> vendor_in_place_of_empty(Bus bus, std::string_view vendor,
                                                    std::string_view tag) {
  const auto vendor_id = parse_id(vendor);
  if (!vendor_id) return std::nullopt;
  auto name = bus == Bus::kPci ? pci_vendor_name(*vendor_id) : usb_vendor_name(*vendor_id);
  if (name) {
    Debugger.log_dbg(color_text(
        "--> [" + std::string(tag) + "]: Vendor named from the " + database_text(bus), "green"));
  }
  return name;
}

}  // namespace corvane::ids
