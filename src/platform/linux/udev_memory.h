#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/dmi_decode.h"

namespace corvane::linux {

/// udev's database entry of the DMI device, readable by every user. systemd's `dmi_memory_id`
/// (udev 248 and later) writes into it, at boot, what it decoded from the type-17 structures.
inline constexpr std::string_view kUdevDmiDatabase = "/run/udev/data/+dmi:id";

/// The `MEMORY_DEVICE_<n>_<FIELD>` properties of one memory device: FIELD → value.
using UdevProperties = std::map<std::string, std::string, std::less<>>;

/// What the database file says about memory devices.
struct UdevMemoryDatabase {
  /// n → its properties. n counts the type-17 structures in table order, as the kernel's
  /// entry names `17-<n>` do.
  std::map<unsigned, UdevProperties> devices;
  /// One text per line that is not of the database's form ("1: …"), the line skipped.
  std::vector<std::string> problems;
};

/// Parses the database file: lines `<letter>:<data>`; the property lines
/// `E:MEMORY_DEVICE_<n>_<FIELD>=<value>` are kept, every other well-formed line is passed over.
UdevMemoryDatabase parse_udev_memory(std::string_view text);

/// The module's fields from its properties, spelled as a raw structure gives them. udev leaves
/// out empty strings and writes "Not Specified" for string number 0: both read "Unknown".
ModuleFields udev_module_fields(const UdevProperties& properties);

/// The rule of `mentions_dimm` || `describes_memory_slot`, from properties: "dimm" in LOCATOR,
/// BANK_LOCATOR or FORM_FACTOR, or a known size (SIZE, or PRESENT=0) and a TYPE that is no
/// read-only or flash kind.
bool udev_describes_module(const UdevProperties& properties);

}  // namespace corvane::linux
