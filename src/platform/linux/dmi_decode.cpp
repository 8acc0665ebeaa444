#include "platform/linux/dmi_decode.h"

#include <fmt/format.h>

#include <algorithm>

namespace corvane::linux {

namespace {

/// A field of the formatted part. One that lies past Length is not part of this structure
/// (older SMBIOS versions end earlier), even when the file goes on with the string set.
Decoded<std::uint32_t> little_endian(std::string_view structure, std::size_t offset,
                                     std::size_t width) {
  const std::size_t length = structure.size() > type17::kLength
                                 ? static_cast<unsigned char>(structure[type17::kLength])
                                 : 0;
  const std::size_t end = std::min(length, structure.size());
  if (end < offset + width) {
    return Decoded<std::uint32_t>::fail(fmt::format(
        "structure of {} bytes ends before the {}-byte field at offset {}", end, width, offset));
  }
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(structure[offset + i]);
  }
  return Decoded<std::uint32_t>::ok(value);
}

}  // namespace

std::vector<std::string_view> string_set(std::string_view structure) {
  std::vector<std::string_view> strings;
  if (structure.size() <= type17::kLength) return strings;
  const std::size_t length = static_cast<unsigned char>(structure[type17::kLength]);
  if (length >= structure.size()) return strings;
  std::string_view rest = structure.substr(length);
  // The set ends at the double zero; whatever follows it is not a string of this structure.
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const auto piece = rest.substr(0, end);
    if (piece.empty()) break;
    strings.push_back(piece);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return strings;
}

Decoded<std::string> get_string_entry(const std::vector<std::string_view>& strings, unsigned n) {
  if (n == 0) return Decoded<std::string>::ok("Unknown");
  if (n > strings.size()) {
    return Decoded<std::string>::fail(
        fmt::format("string {} is past the string set of {} strings", n, strings.size()));
  }
  const std::string_view text = strings[n - 1];
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 127) {
      return Decoded<std::string>::fail(
          fmt::format("string {} holds the non-ASCII byte 0x{:02X}", n, byte));
    }
  }
  return Decoded<std::string>::ok(std::string(text));
}

Decoded<std::string> string_field(std::string_view structure,
                                  const std::vector<std::string_view>& strings,
                                  std::size_t offset) {
  const auto number = little_endian(structure, offset, 1);
  if (!number) return Decoded<std::string>::fail(number.error);
  return get_string_entry(strings, *number.value);
}

Decoded<std::string> memory_type(std::string_view structure) {
  const auto code = little_endian(structure, type17::kMemoryType, 1);
  if (!code) return Decoded<std::string>::fail(code.error);
  if (*code.value >= MEMORY_TYPE.size() || MEMORY_TYPE[*code.value].empty()) {
    return Decoded<std::string>::fail(
        fmt::format("memory type {} (0x{:02X}) is not in MEMORY_TYPE", *code.value, *code.value));
  }
  return Decoded<std::string>::ok(std::string(MEMORY_TYPE[*code.value]));
}

Decoded<std::string> memory_capacity(std::string_view structure) {
  const auto size = little_endian(structure, type17::kSize, 2);
  if (!size) return Decoded<std::string>::fail(size.error);
  const std::uint32_t s = *size.value;
  if (s == 0xFFFF) return Decoded<std::string>::ok("UNKNOWN SIZE");
  if (s == 0x7FFF) {
    const auto extended = little_endian(structure, type17::kExtendedSize, 4);
    if (!extended) return Decoded<std::string>::fail(extended.error);
    return Decoded<std::string>::ok(fmt::format("{}MB", *extended.value & 0x7FFFFFFFu));
  }
  return Decoded<std::string>::ok(fmt::format("{}{}", s & 0x7FFFu, (s & 0x8000u) ? "KB" : "MB"));
}

bool mentions_dimm(std::string_view structure) {
  constexpr std::string_view kWord = "dimm";
  if (structure.size() < kWord.size()) return false;
  for (std::size_t i = 0; i + kWord.size() <= structure.size(); ++i) {
    std::size_t k = 0;
    while (k < kWord.size()) {
      const char c = structure[i + k];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != kWord[k]) break;
      ++k;
    }
    if (k == kWord.size()) return true;
  }
  return false;
}

bool describes_memory_slot(std::string_view structure) {
  const auto size = little_endian(structure, type17::kSize, 2);
  const auto type = little_endian(structure, type17::kMemoryType, 1);
  if (!size || !type) return false;
  const bool read_only = *type.value >= 8 && *type.value <= 12;  // ROM up to EPROM
  return *size.value != 0xFFFF && !read_only;
}

ModuleFields module_fields(std::string_view structure) {
  const auto strings = string_set(structure);
  return ModuleFields{string_field(structure, strings, type17::kPartNumber),
                      memory_type(structure),
                      string_field(structure, strings, type17::kDeviceLocator),
                      string_field(structure, strings, type17::kBankLocator),
                      string_field(structure, strings, type17::kManufacturer),
                      memory_capacity(structure)};
}

}  // namespace corvane::linux
