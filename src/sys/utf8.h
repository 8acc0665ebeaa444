#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

/// Returns `text` as valid UTF-8: every invalid or truncated sequence (and every encoded
/// surrogate or code point above U+10FFFF) becomes U+FFFD. Text from files, commands and web
/// pages passes through here once, when it is read, so nothing downstream meets stray bytes.
std::string to_valid_utf8(std::string_view text);

/// Appends the code point `cp` (at most U+10FFFF, no surrogate) to `out` as UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace corvane
