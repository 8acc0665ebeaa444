/*
 * Decodes hex text and entry IDs, answering bad input with an empty optional, which the checks
 * turn into a problem.
 */
#include "capture/macos_replay_json.h"

#include <nlohmann/json.hpp>

namespace corvane::macos_replay {

using Json = nlohmann::ordered_json;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> hex_bytes(std::string_view hex) {
  // Empty text passes and gives zero bytes, which is different from absent.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "4a" gives 4 * 16 + 10 = 74.
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

std::optional<std::uint64_t> positive_id(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto id = value.get<std::uint64_t>();
    return id >= 1 ? std::optional(id) : std::nullopt;
  }
  // Testing the sign before the cast keeps -1 from turning into a huge unsigned ID.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 1) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace corvane::macos_replay
