#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::ids {

/// One vendor of a built-in ID list. Its devices are those from `first_device` up to the next
/// vendor's first (the last vendor's run to the end of the list).
struct ListVendor {
  std::uint16_t id;
  std::uint16_t first_device;
  std::uint32_t name;  ///< Offset in the list's names times 256, plus the length in bytes.
};

/// A built-in ID list as scripts/gen-id-database writes it: integers and one text, so nothing
/// is relocated or read when the program starts.
struct IdList {
  std::string_view version;                   ///< As the list's header gives it: "2026.08.22".
  std::string_view names;                     ///< Every distinct name once, back to back, in UTF-8.
  std::span<const ListVendor> vendors;        ///< Sorted by ID.
  std::span<const std::uint16_t> device_ids;  ///< Sorted within each vendor's run.
  std::span<const std::uint32_t> device_names;  ///< Same form as ListVendor::name.
};

/// Generated: src/enrich/ids_generated_pci.cpp and ids_generated_usb.cpp.
extern const IdList pci_list;
extern const IdList usb_list;

}  // namespace corvane::ids
