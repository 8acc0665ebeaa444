#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ids {

/// The built-in PCI and USB ID lists, for a run that has no name from the web: offline, a lookup
/// that failed, or one that found nothing. Names are as the lists give them (UTF-8), the device
/// or product name alone, without its vendor. Nothing is read at run time.

/// The device name of PCI `vendor`:`device`, or nothing when the list does not know it.
std::optional<std::string> pci_device_name(std::uint16_t vendor, std::uint16_t device);
/// The vendor name of PCI `vendor`, or nothing.
std::optional<std::string> pci_vendor_name(std::uint16_t vendor);
/// The product name of USB `vendor`:`product`, or nothing.
std::optional<std::string> usb_product_name(std::uint16_t vendor, std::uint16_t product);
/// The vendor name of USB `vendor`, or nothing.
std::optional<std::string> usb_vendor_name(std::uint16_t vendor);

/// The lists' versions, as their headers give them ("2026.08.22").
std::string_view pci_ids_version();
std::string_view usb_ids_version();

/// An ID as the web lookups take it, without "0x" ("10de", "10DE", "892"): one to four
/// hexadecimal digits. Nothing for any other text, so an ID the lookup could not find (a
/// placeholder, five digits, a blank) asks no list either.
std::optional<std::uint16_t> parse_id(std::string_view text);

}  // namespace corvane::ids
