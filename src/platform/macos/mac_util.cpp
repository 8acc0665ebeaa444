#include "platform/macos/mac_util.h"

#include <algorithm>

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/fallback_names.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace corvane::macos {

void debug_line(std::string_view text, std::string_view color) {
  Debugger.log_dbg(color_text(text, color));
}

void debug_failure(std::string_view text, std::string_view error) {
  Debugger.log_dbg(color_text(text, "red") + "\n\t^^^^^^^" + std::string(error));
}

std::optional<std::string> sysctl_value(std::string_view output) {
  const auto at = output.find(": ");
  if (at == std::string_view::npos) return std::nullopt;
  auto value = output.substr(at + 2);
  value = value.substr(0, value.find(": "));
  return std::string(trim(value));
}

std::string decode_utf8(const ByteString& bytes, std::string_view what) {
  const std::string text(bytes.begin(), bytes.end());
  if (to_valid_utf8(text) != text) {
    throw PropertyError("'utf-8' codec can't decode " + std::string(what));
  }
  return text;
}

std::string pci_id_from_bytes(const ByteString& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    hex += kDigits[*it >> 4];
    hex += kDigits[*it & 0xf];
  }
  return "0x" + (hex.size() > 4 ? hex.substr(4) : std::string());
}

const ByteString& bytes_property(const NativeMap& properties, std::string_view key) {
  const auto* value = find(properties, key);
  if (value == nullptr) throw PropertyError("'" + std::string(key) + "' is missing");
  const auto* bytes = value->bytes();
  if (bytes == nullptr) throw PropertyError("'" + std::string(key) + "' is not a byte string");
  return *bytes;
}

std::string text_or_empty(const NativeMap& properties, std::string_view key) {
  const auto* value = find(properties, key);
  if (value == nullptr || value->text() == nullptr) return {};
  return *value->text();
}

std::string listed_name_or(std::string_view vendor, std::string_view device,
                           std::string_view fallback, std::string_view tag) {
  // The lookup takes the IDs without their "0x".
  const auto bare = [](std::string_view id) {
    return id.substr(std::min<std::size_t>(2, id.size()));
  };
  auto listed = ids::name_in_place_of_fallback(ids::Bus::kPci, bare(vendor), bare(device), tag);
  return listed ? std::move(*listed) : std::string(fallback);
}

void add_mac_paths(Report& fields, const DevicePaths& paths) {
  if (!paths.pci_path.empty()) fields["PCI Path"] = paths.pci_path;
  if (!paths.acpi_path.empty()) fields["ACPI Path"] = paths.acpi_path;
}

std::string acpi_path_text(const NativeMap& properties) {
  const auto* value = find(properties, "acpi-path");
  if (value == nullptr) return {};
  if (const auto* text = value->text()) return *text;
  if (const auto* bytes = value->bytes()) {
    std::string text(bytes->begin(), bytes->end());
    text = text.substr(0, text.find('\0'));
    return to_valid_utf8(text);
  }
  return {};
}

}  // namespace corvane::macos
