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

/// Overwrites bytes [begin, end) with "0", except the letters of every occurrence of `word`,
/// which a step counts wherever it stands.
void zero_keeping(std::string& bytes, std::size_t begin, std::size_t end, std::string_view word) {
  std::vector<bool> keep(end - begin, false);
  const std::string_view range = std::string_view(bytes).substr(begin, end - begin);
  for (auto at = range.find(word); at != std::string_view::npos; at = range.find(word, at + 1)) {
    std::fill(keep.begin() + static_cast<std::ptrdiff_t>(at),
              keep.begin() + static_cast<std::ptrdiff_t>(at + word.size()), true);
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (!keep[i - begin]) bytes[i] = '0';
  }
}

/// Calls `each(line_begin, line_end)` for every line of `bytes`.
template <typename Each>
void for_each_line(const std::string& bytes, Each each) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto end = std::min(bytes.find('\n', at), bytes.size());
    each(at, end);
    at = end + 1;
  }
}

void scrub_input_devices(std::string& bytes) {
  constexpr std::string_view kUniq = "U: Uniq=";
  for_each_line(bytes, [&](std::size_t begin, std::size_t end) {
    if (!starts_with(std::string_view(bytes).substr(begin, end - begin), kUniq)) return;
    for (std::size_t i = begin + kUniq.size(); i < end; ++i) {
      if (bytes[i] != ':') bytes[i] = '0';
    }
  });
}

void scrub_cpuinfo(std::string& bytes) {
  constexpr std::string_view kSerial = "Serial";
  for_each_line(bytes, [&](std::size_t begin, std::size_t end) {
    const std::string_view line = std::string_view(bytes).substr(begin, end - begin);
    if (!starts_with(line, kSerial)) return;
    // "Serial", blanks or tabs, ": ", the value.
    std::size_t at = kSerial.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size() || line[at] != ':') return;
    ++at;
    if (at < line.size() && line[at] == ' ') ++at;
    zero_keeping(bytes, begin + at, end, "processor");
  });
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
  } else if (path == "/proc/bus/input/devices") {
    scrub_input_devices(bytes);
  } else if (path == "/proc/cpuinfo") {
    scrub_cpuinfo(bytes);
  } else if (path.find("/dmi/id/") != std::string_view::npos &&
             (contains_folded(name, "serial") || contains_folded(name, "uuid"))) {
    for (char& c : bytes) {
      if (c != '\n') c = '0';
    }
  }
  return bytes;
}

std::string InterfaceNames::scrub(std::string_view text) {
  constexpr std::string_view kPrefix = "enx";
  constexpr std::size_t kDigits = 12;
  const auto is_alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  std::string out;
  std::size_t copied = 0;
  for (auto at = text.find(kPrefix); at != std::string_view::npos;
       at = text.find(kPrefix, at + 1)) {
    const std::size_t end = at + kPrefix.size() + kDigits;
    if (end > text.size() || (at > 0 && is_alnum(text[at - 1])) ||
        (end < text.size() && is_alnum(text[end])) ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at + kPrefix.size()),
                     text.begin() + static_cast<std::ptrdiff_t>(end), is_hex)) {
      continue;
    }
    const std::string_view name = text.substr(at, end - at);
    auto it = stand_ins_.find(name);
    if (it == stand_ins_.end()) {
      std::string stand_in = std::to_string(stand_ins_.size());
      stand_in = std::string(kPrefix) + std::string(kDigits - stand_in.size(), '0') + stand_in;
      it = stand_ins_.emplace(std::string(name), std::move(stand_in)).first;
    }
    out.append(text.substr(copied, at - copied)).append(it->second);
    copied = end;
    at = end - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace corvane
