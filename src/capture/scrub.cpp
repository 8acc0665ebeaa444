#include "capture/scrub.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The Memory Device (type 17) structure of the DMTF SMBIOS reference: its Length byte and the
// string numbers of the fields the memory step shows and of the two it never shows.
constexpr std::size_t kLength = 0x01;
constexpr std::array<std::size_t, 4> kShownStrings = {0x10, 0x11, 0x17, 0x1A};
constexpr std::array<std::size_t, 2> kIdentityStrings = {0x18, 0x19};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_folded(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == lower(word[k])) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void scrub_memory_device(std::string& bytes) {
  if (bytes.size() <= kLength || static_cast<unsigned char>(bytes[0]) != 17) return;
  const std::size_t length = static_cast<unsigned char>(bytes[kLength]);
  const std::size_t formatted_end = std::min(length, bytes.size());
  // The string set: pieces between zero bytes from Length on, up to the closing empty one.
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // start, size
  for (std::size_t at = length; at < bytes.size();) {
    const auto end = std::min(bytes.find('\0', at), bytes.size());
    if (end == at) break;
    pieces.emplace_back(at, end - at);
    at = end + 1;
  }
  const auto number_at = [&](std::size_t offset) -> std::size_t {
    return offset < formatted_end ? static_cast<unsigned char>(bytes[offset]) : 0;
  };
  // Whether the bytes mention "dimm" decides whether the structure is a module: those letters
  // stay wherever they are.
  std::vector<bool> keep(bytes.size(), false);
  constexpr std::string_view kWord = "dimm";
  for (std::size_t i = 0; i + kWord.size() <= bytes.size(); ++i) {
    if (contains_folded(std::string_view(bytes).substr(i, kWord.size()), kWord)) {
      std::fill(keep.begin() + static_cast<std::ptrdiff_t>(i),
                keep.begin() + static_cast<std::ptrdiff_t>(i + kWord.size()), true);
    }
  }
  for (const auto offset : kIdentityStrings) {
    const std::size_t n = number_at(offset);
    if (n == 0 || n > pieces.size()) continue;
    const bool shown = std::any_of(kShownStrings.begin(), kShownStrings.end(),
                                   [&](std::size_t field) { return number_at(field) == n; });
    if (shown) continue;
    const auto [start, size] = pieces[n - 1];
    for (std::size_t i = start; i < start + size; ++i) {
      if (!keep[i]) bytes[i] = '0';
    }
  }
}

void scrub_udev_database(std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto end = std::min(bytes.find('\n', at), bytes.size());
    const std::string_view line = std::string_view(bytes).substr(at, end - at);
    const auto eq = line.find('=');
    if (starts_with(line, "E:") && eq != std::string_view::npos) {
      const std::string_view name = line.substr(2, eq - 2);
      if (contains_folded(name, "SERIAL") || contains_folded(name, "UUID") ||
          contains_folded(name, "ASSET_TAG")) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + eq + 1),
                  bytes.begin() + static_cast<std::ptrdiff_t>(end), '0');
      }
    }
    at = end + 1;
  }
}

}  // namespace

std::string scrub_identifiers(std::string_view path, std::string bytes) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (starts_with(path, "/sys/firmware/dmi/entries/") && name == "raw") {
    scrub_memory_device(bytes);
  } else if (starts_with(path, "/run/udev/data/")) {
    scrub_udev_database(bytes);
  } else if (path.find("/dmi/id/") != std::string_view::npos &&
             (contains_folded(name, "serial") || contains_folded(name, "uuid"))) {
    for (char& c : bytes) {
      if (c != '\n') c = '0';
    }
  }
  return bytes;
}

}  // namespace corvane
