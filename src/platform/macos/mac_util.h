#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "enrich/device_paths.h"
#include "platform/macos/ioreg.h"
#include "model/report.h"

namespace corvane::macos {

/// A registry value was missing or of another kind than the reading needs; its text names
/// which. Caught by each category step, which reports it.
class PropertyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Writes a debug line in `color`.
void debug_line(std::string_view text, std::string_view color);
/// Writes a red debug line, then a line break, a tab, seven carets and `error`.
void debug_failure(std::string_view text, std::string_view error);

/// The value of a `sysctl` line: what follows the first ": ", up to a further ": ", trimmed.
/// Absent when the output has no ": ".
std::optional<std::string> sysctl_value(std::string_view output);

/// Bytes as UTF-8 text; throws PropertyError when they are not valid UTF-8.
std::string decode_utf8(const ByteString& bytes, std::string_view what);

/// A PCI ID from a little-endian `device-id`/`vendor-id` byte string: the bytes reversed, as
/// lower-case hexadecimal, less the first four digits, after "0x" ("df 67 00 00" → "0x67df").
std::string pci_id_from_bytes(const ByteString& bytes);

/// The byte-string property `key` of `properties`; throws PropertyError when it is missing or
/// not a byte string.
const ByteString& bytes_property(const NativeMap& properties, std::string_view key);
/// The text property `key`; "" when it is missing or not a text.
std::string text_or_empty(const NativeMap& properties, std::string_view key);

/// The name of a PCI network or sound device that would get `fallback` (offline, a lookup that
/// raised or gave no device name): the built-in PCI ID list's name of the same `vendor` and
/// `device` IDs the lookup takes ("0x" texts), or `fallback` when the list does not know them.
std::string listed_name_or(std::string_view vendor, std::string_view device,
                           std::string_view fallback, std::string_view tag);

/// Copies the non-empty paths into a device's fields, "PCI Path" first.
void add_mac_paths(Report& fields, const DevicePaths& paths);

/// The "acpi-path" text of a device, "" when it has none.
std::string acpi_path_text(const NativeMap& properties);

}  // namespace corvane::macos
