#include "capture/windows_replay_json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

#include "sys/text.h"

namespace corvane::windows_replay {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && to_lower(a) == to_lower(b);
}

const Json* find_ci(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (const auto& [name, value] : object.items()) {
    if (iequals(name, key)) return &value;
  }
  return nullptr;
}

bool is_hex_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::optional<std::uint32_t> parse_hex32(const Json& value, bool exact8) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() < 3 || text[0] != '0' || text[1] != 'x') return std::nullopt;
  const std::string_view digits = std::string_view(text).substr(2);
  if (digits.size() > 8 || (exact8 && digits.size() != 8) || !is_hex_digits(digits)) {
    return std::nullopt;
  }
  std::uint32_t out = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), out, 16);
  return out;
}

std::uint32_t devprop_type(const Json& type) {
  if (type.is_string()) {
    const auto& name = type.get_ref<const std::string&>();
    if (name == "DEVPROP_TYPE_STRING") return 0x12;
    if (name == "DEVPROP_TYPE_STRING_LIST") return 0x2012;
    return 0;
  }
  return type.get<std::uint32_t>();
}

std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
  }
  return bytes;
}

}  // namespace corvane::windows_replay
