#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::linux {

/// A field decoded from an SMBIOS structure, or the reason it could not be.
template <class T>
struct Decoded {
  std::optional<T> value;
  std::string error;  ///< why `value` is absent

  static Decoded ok(T v) { return Decoded{std::move(v), {}}; }
  static Decoded fail(std::string why) { return Decoded{std::nullopt, std::move(why)}; }
  explicit operator bool() const { return value.has_value(); }
};

// clang-format off
/// SMBIOS Memory Device (type 17) "Memory Type" code → name. Empty where the code has no name
/// here (0, and everything from 37 on is past the end).
inline constexpr std::array<std::string_view, 37> MEMORY_TYPE = {
    "",        "Other",  "UNKNOWN", "DRAM",   "EDRAM",    "VRAM",     "SRAM",         "RAM",
    "ROM",     "FLASH",  "EEPROM",  "FEPROM", "EPROM",    "CDRAM",    "3DRAM",        "SDRAM",
    "SGRAM",   "RDRAM",  "DDR",     "DDR2",   "DDR2-FB-DIMM", "Reserved", "Reserved", "Reserved",
    "DDR3",    "FBD2",   "DDR4",    "LPDDR",  "LPDDR2",   "LPDDR3",   "LPDDR4",
    "Logical non-volatile device",  "HBM",    "HBM2",     "DDR5",     "LPDDR5",       "HBM3",
};
// clang-format on

/// Offsets into a type-17 structure (DMTF SMBIOS reference, "Memory Device" structure).
namespace type17 {
inline constexpr std::size_t kLength = 1;
inline constexpr std::size_t kSize = 12;
inline constexpr std::size_t kDeviceLocator = 16;
inline constexpr std::size_t kBankLocator = 17;
inline constexpr std::size_t kMemoryType = 18;
inline constexpr std::size_t kManufacturer = 23;
inline constexpr std::size_t kPartNumber = 26;
inline constexpr std::size_t kExtendedSize = 28;
}  // namespace type17

/// The string set of one structure as the firmware wrote it: the pieces between zero bytes
/// from offset Length on, up to the empty piece of the closing double zero. Empty when the
/// structure has no Length byte or no strings.
std::vector<std::string_view> string_set(std::string_view structure);

/// String number `n` (counting from 1) of the set; "Unknown" for 0. Fails for a number past the
/// set and for a string with a byte above 127.
Decoded<std::string> get_string_entry(const std::vector<std::string_view>& strings, unsigned n);

/// The string whose number is stored at `offset`.
Decoded<std::string> string_field(std::string_view structure,
                                  const std::vector<std::string_view>& strings, std::size_t offset);

/// The name of the Memory Type byte, from `MEMORY_TYPE`.
Decoded<std::string> memory_type(std::string_view structure);

/// "8192MB", "512KB" or "UNKNOWN SIZE", from Size and, for 0x7FFF, Extended Size.
Decoded<std::string> memory_capacity(std::string_view structure);

/// Whether the bytes, read as Latin-1, mention "dimm" in any letter case.
bool mentions_dimm(std::string_view structure);

/// Whether the structure describes a memory slot, whatever its locators call it: its Size is
/// known (not 0xFFFF; 0 is an empty slot) and its Memory Type is no read-only or flash kind
/// (ROM, FLASH, EEPROM, FEPROM, EPROM), which firmware lists for its own flash chips. False
/// when the structure is too short to hold both fields.
bool describes_memory_slot(std::string_view structure);

/// The fields of a module as the Memory category shows them, each decoded or failed.
struct ModuleFields {
  Decoded<std::string> part;      ///< Part Number, untrimmed
  Decoded<std::string> type;      ///< a `MEMORY_TYPE` name
  Decoded<std::string> channel;   ///< Device Locator
  Decoded<std::string> bank;      ///< Bank Locator
  Decoded<std::string> maker;     ///< Manufacturer
  Decoded<std::string> capacity;  ///< as `memory_capacity` gives it
};

/// The fields of one raw type-17 structure.
ModuleFields module_fields(std::string_view structure);

}  // namespace corvane::linux
