#include "platform/linux/sysfs_util.h"

#include <algorithm>
#include <filesystem>

#include "core/debugger.h"
#include "core/style.h"
#include "sys/text.h"

namespace corvane::linux {

std::optional<std::string> read_trimmed(const FileSystem& fs, const std::string& path,
                                        std::string& error) {
  std::error_code ec;
  auto text = fs.read_text(path, &ec);
  if (!text) {
    error = path + ": " + ec.message();
    return std::nullopt;
  }
  return std::string(trim(*text));
}

std::optional<PciIds> read_pci_ids(const FileSystem& fs, const std::string& dir,
                                   std::string& error) {
  PciIds ids;
  for (auto [name, value] :
       {std::pair{"/vendor", &ids.vendor}, std::pair{"/device", &ids.device}}) {
    const std::string path = dir + name;
    auto text = read_trimmed(fs, path, error);
    if (!text) return std::nullopt;
    *value = std::move(*text);
  }
  return ids;
}

std::string_view without_hex_prefix(std::string_view id) {
  return id.substr(std::min<std::size_t>(2, id.size()));
}

bool is_regular_file(const FileSystem& fs, const std::string& path) {
  return fs.exists(path) && !fs.is_dir(path);
}

void add_paths(Report& fields, const DevicePaths& paths) {
  if (!paths.acpi_path.empty()) fields["ACPI Path"] = paths.acpi_path;
  if (!paths.pci_path.empty()) fields["PCI Path"] = paths.pci_path;
}

void SourceDebug::line(std::string_view text, std::string_view color) const {
  Debugger.log_dbg(color_text(std::string(text) + " \u2014 (" + std::string(source) + ")", color));
}

void SourceDebug::failed(std::string_view text, std::string_view error) const {
  Debugger.log_dbg(color_text(std::string(text) + " \u2014 (" + std::string(source) + ")", "red") +
                   "\n\t^^^^^^^" + std::string(error));
}

void debug_line(std::string_view text, std::string_view color) {
  Debugger.log_dbg(color_text(text, color));
}

void debug_failure(std::string_view text, std::string_view error) {
  Debugger.log_dbg(color_text(text, "red") + "\n\t^^^^^^^" + std::string(error));
}

}  // namespace corvane::linux
