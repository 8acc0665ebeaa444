#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Standard base64 (RFC 4648, `+` `/`, padded).
std::string base64_encode(std::string_view bytes);

/// The bytes of a standard base64 text; absent when it is not one (wrong alphabet, length or
/// padding). Padding may be left out, as the capture format allows.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace corvane
