#pragma once
// What the replay seams of a capture's `windows` section share: the section as JSON, member
// names and hexadecimal texts as the capture writes them.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::windows_replay {

using Json = nlohmann::ordered_json;

bool iequals(std::string_view a, std::string_view b);

/// The member of `object` whose key equals `key` ignoring ASCII case; the first one wins.
const Json* find_ci(const Json& object, std::string_view key);

bool is_hex_digits(std::string_view text);

/// "0x" and 1 to 8 hexadecimal digits (`exact8`: exactly 8).
std::optional<std::uint32_t> parse_hex32(const Json& value, bool exact8 = false);

/// The property type code of a checked record's `type`: a name or a number.
std::uint32_t devprop_type(const Json& type);

/// The bytes of a checked even-length text of hexadecimal digits.
std::vector<std::uint8_t> hex_bytes(std::string_view hex);

}  // namespace corvane::windows_replay
