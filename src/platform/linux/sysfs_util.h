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

/// A PCI device's IDs as its `vendor` and `device` files hold them, trimmed: "0x10de", "0x1c82"
/// from the kernel, but whatever text the files hold.
struct PciIds {
  std::string vendor;
  std::string device;
};

/// The `vendor` and `device` files of the sysfs device directory `dir`, trimmed. Absent, with
/// `error` set, only when either cannot be read: a text of another form ("8086", "") is kept,
/// and the lookups and tables simply know nothing for it.
std::optional<PciIds> read_pci_ids(const FileSystem& fs, const std::string& dir,
                                   std::string& error);

/// An ID without its first two characters (the "0x"), as the lookups take it; "" for a
/// shorter text.
std::string_view without_hex_prefix(std::string_view id);

/// True when `path` (a system path) is a regular file, symlinks followed.
bool is_regular_file(const FileSystem& fs, const std::string& path);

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
