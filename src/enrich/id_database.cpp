#include "enrich/id_database.h"

#include <algorithm>

#include "enrich/id_lists.h"

namespace corvane::ids {

namespace {

std::string name_at(const IdList& list, std::uint32_t name) {
  return std::string(list.names.substr(name >> 8, name & 0xff));
}

const ListVendor* find_vendor(const IdList& list, std::uint16_t vendor) {
  const auto found =
      std::lower_bound(list.vendors.begin(), list.vendors.end(), vendor,
                       [](const ListVendor& entry, std::uint16_t id) { return entry.id < id; });
  if (found == list.vendors.end() || found->id != vendor) return nullptr;
  return &*found;
}

std::optional<std::string> vendor_name(const IdList& list, std::uint16_t vendor) {
  const auto* entry = find_vendor(list, vendor);
  if (entry == nullptr) return std::nullopt;
  return name_at(list, entry->name);
}

std::optional<std::string> device_name(const IdList& list, std::uint16_t vendor,
                                       std::uint16_t device) {
  const auto* entry = find_vendor(list, vendor);
  if (entry == nullptr) return std::nullopt;
  const std::size_t next = static_cast<std::size_t>(entry - list.vendors.data()) + 1;
  const std::size_t end =
      next < list.vendors.size() ? list.vendors[next].first_device : list.device_ids.size();
  const auto first = list.device_ids.begin() + entry->first_device;
  const auto last = list.device_ids.begin() + static_cast<std::ptrdiff_t>(end);
  const auto found = std::lower_bound(first, last, device);
  if (found == last || *found != device) return std::nullopt;
  return name_at(list,
                 list.device_names[static_cast<std::size_t>(found - list.device_ids.begin())]);
}

}  // namespace

std::optional<std::string> pci_device_name(std::uint16_t vendor, std::uint16_t device) {
  return device_name(pci_list, vendor, device);
}

std::optional<std::string> pci_vendor_name(std::uint16_t vendor) {
  return vendor_name(pci_list, vendor);
}

std::optional<std::string> usb_product_name(std::uint16_t vendor, std::uint16_t product) {
  return device_name(usb_list, vendor, product);
}

std::optional<std::string> usb_vendor_name(std::uint16_t vendor) {
  return vendor_name(usb_list, vendor);
}

std::string_view pci_ids_version() { return pci_list.version; }
std::string_view usb_ids_version() { return usb_list.version; }

std::optional<std::uint16_t> parse_id(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint16_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

}  // namespace corvane::ids
