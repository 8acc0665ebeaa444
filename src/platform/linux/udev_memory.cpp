#include "platform/linux/udev_memory.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::linux {

namespace {

constexpr std::string_view kPrefix = "MEMORY_DEVICE_";
constexpr std::uint64_t kMiB = 1024 * 1024;

/// udev's spellings of Memory Type names that differ from `MEMORY_TYPE`'s (systemd's
/// `dmi_memory_id`, table of SMBIOS 7.18.2); every other name is spelled alike.
constexpr std::array<std::pair<std::string_view, std::size_t>, 3> kUdevTypeSpellings = {{
    {"Unknown", 0x02},
    {"Flash", 0x09},
    {"DDR2 FB-DIMM", 0x14},
}};

/// The read-only and flash kinds (codes 8 to 12) as udev spells them.
constexpr std::array<std::string_view, 5> kReadOnlyTypes = {"ROM", "Flash", "EEPROM", "FEPROM",
                                                            "EPROM"};

const std::string* find(const UdevProperties& properties, std::string_view field) {
  const auto it = properties.find(field);
  return it == properties.end() ? nullptr : &it->second;
}

std::optional<unsigned> whole_number(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

/// A string property as `get_string_entry` gives a raw string: udev writes no property for an
/// empty string, "Not Specified" for number 0 and "<BAD INDEX>" for a number past the set.
Decoded<std::string> string_property(const UdevProperties& properties, std::string_view field) {
  const std::string* value = find(properties, field);
  if (value == nullptr || *value == "Not Specified") return Decoded<std::string>::ok("Unknown");
  if (*value == "<BAD INDEX>") {
    return Decoded<std::string>::fail(
        fmt::format("{} is <BAD INDEX>: its string number is past the string set", field));
  }
  for (const char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 127) {
      return Decoded<std::string>::fail(
          fmt::format("{} holds the non-ASCII byte 0x{:02X}", field, byte));
    }
  }
  return Decoded<std::string>::ok(*value);
}

Decoded<std::string> type_property(const UdevProperties& properties) {
  const std::string* value = find(properties, "TYPE");
  if (value == nullptr) return Decoded<std::string>::fail("the database holds no TYPE");
  for (const auto& [spelling, code] : kUdevTypeSpellings) {
    if (*value == spelling) return Decoded<std::string>::ok(std::string(MEMORY_TYPE[code]));
  }
  for (const auto name : MEMORY_TYPE) {
    if (!name.empty() && *value == name) return Decoded<std::string>::ok(*value);
  }
  // udev writes a marker, not a name, for a code past its own table (DDR5 for systemd 252).
  return Decoded<std::string>::fail(
      fmt::format("memory type \"{}\" is not in MEMORY_TYPE", *value));
}

Decoded<std::string> capacity_property(const UdevProperties& properties) {
  if (const std::string* size = find(properties, "SIZE")) {
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(size->data(), size->data() + size->size(), bytes);
    if (error != std::errc() || end != size->data() + size->size() || size->empty()) {
      return Decoded<std::string>::fail(fmt::format("SIZE \"{}\" is not a number of bytes", *size));
    }
    if (bytes % kMiB == 0) return Decoded<std::string>::ok(fmt::format("{}MB", bytes / kMiB));
    return Decoded<std::string>::ok(fmt::format("{}KB", bytes / 1024));
  }
  // udev writes PRESENT=0 for a Size of 0 (an empty slot) and nothing for 0xFFFF (unknown).
  const std::string* present = find(properties, "PRESENT");
  if (present != nullptr && *present == "0") return Decoded<std::string>::ok("0MB");
  return Decoded<std::string>::ok("UNKNOWN SIZE");
}

}  // namespace

UdevMemoryDatabase parse_udev_memory(std::string_view text) {
  UdevMemoryDatabase database;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    const auto problem = [&](std::string_view what) {
      database.problems.push_back(fmt::format("{}: {}", number, what));
    };
    const char kind = line[0];
    if (line.size() < 2 || line[1] != ':' ||
        !((kind >= 'A' && kind <= 'Z') || (kind >= 'a' && kind <= 'z'))) {
      problem("not of the form <letter>:<data>");
      continue;
    }
    if (kind != 'E') continue;
    const std::string_view property = line.substr(2);
    const auto eq = property.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      problem("a property line without NAME=value");
      continue;
    }
    std::string_view name = property.substr(0, eq);
    if (name.substr(0, kPrefix.size()) != kPrefix) continue;
    name.remove_prefix(kPrefix.size());
    const auto underscore = name.find('_');
    const auto n = underscore == std::string_view::npos ? std::nullopt
                                                        : whole_number(name.substr(0, underscore));
    if (!n || underscore + 1 == name.size()) {
      // MEMORY_DEVICE_<n>_<FIELD> is the only form; anything else is no device's property.
      problem("a MEMORY_DEVICE property without a device number and field");
      continue;
    }
    database.devices[*n].emplace(name.substr(underscore + 1), property.substr(eq + 1));
  }
  return database;
}

ModuleFields udev_module_fields(const UdevProperties& properties) {
  return ModuleFields{
      string_property(properties, "PART_NUMBER"),  type_property(properties),
      string_property(properties, "LOCATOR"),      string_property(properties, "BANK_LOCATOR"),
      string_property(properties, "MANUFACTURER"), capacity_property(properties)};
}

bool udev_describes_module(const UdevProperties& properties) {
  for (const auto field : {"LOCATOR", "BANK_LOCATOR", "FORM_FACTOR"}) {
    const std::string* value = find(properties, field);
    if (value != nullptr && mentions_dimm(*value)) return true;
  }
  const std::string* present = find(properties, "PRESENT");
  const bool known_size =
      find(properties, "SIZE") != nullptr || (present != nullptr && *present == "0");
  const std::string* type = find(properties, "TYPE");
  if (!known_size || type == nullptr) return false;
  for (const auto read_only : kReadOnlyTypes) {
    if (*type == read_only) return false;
  }
  return true;
}

}  // namespace corvane::linux
