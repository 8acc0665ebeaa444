#pragma once
// What the checks and the replay of a capture's `macos` section share: bytes and entry IDs as
// the capture writes them.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::macos_replay {

/// The bytes of an even-length text of hexadecimal digits (either case); absent for any other.
std::optional<std::string> hex_bytes(std::string_view hex);

/// An entry ID: a JSON integer of 1 or more.
std::optional<std::uint64_t> positive_id(const nlohmann::ordered_json& value);

}  // namespace corvane::macos_replay
