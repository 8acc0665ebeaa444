#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "enrich/device_paths.h"
#include "enrich/pci_ids.h"
#include "model/report.h"
#include "sys/file_system.h"

namespace corvane::linux {

/// The Linux manager's source tag in the log.
inline constexpr std::string_view kLinuxLogTag = "linux";

/// A file's text with surrounding blanks trimmed; absent when it cannot be read, and then
/// `error` says which file and why.
std::optional<std::string> read_trimmed(const FileSystem& fs, const std::string& path,
                                        std::string& error);

/// True for a PCI ID as the kernel writes it: "0x" and four hexadecimal digits.
bool is_pci_id(std::string_view text);

/// A PCI device's IDs as the kernel writes them ("0x10de", "0x1c82").
struct PciIds {
  std::string vendor;
  std::string device;
};

/// The `vendor` and `device` files of the sysfs device directory `dir`. Absent, with `error`
/// set, when either cannot be read or does not hold a PCI ID (so nothing odd reaches a URL).
std::optional<PciIds> read_pci_ids(const FileSystem& fs, const std::string& dir,
                                   std::string& error);

/// True when `path` (a system path) is a regular file, symlinks followed.
bool is_regular_file(const FileSystem& fs, const std::string& path);

/// The device name of a lookup result, or `fallback` when it has none.
std::string name_or(const PciName& result, std::string_view fallback);

/// Copies the non-empty paths into a device's fields, "ACPI Path" first.
void add_paths(Report& fields, const DevicePaths& paths);

/// Debug lines about one data source, each ending in " — ({source})".
struct SourceDebug {
  std::string_view source;

  /// The line in `color`.
  void line(std::string_view text, std::string_view color) const;
  /// The line in red, then the seven-caret marker and `error`.
  void failed(std::string_view text, std::string_view error) const;
};

/// Writes a debug line in `color`.
void debug_line(std::string_view text, std::string_view color);
/// Writes a red debug line followed, in the same call, by the seven-caret marker and `error`.
void debug_failure(std::string_view text, std::string_view error);

}  // namespace corvane::linux
