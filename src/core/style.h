#pragma once
#include <string>
#include <string_view>

namespace corvane {

/// The escape sequence that starts a named style; absent for unknown names.
const char* style_sequence(std::string_view name);

/// The style's sequence, `text`, then the reset sequence. Unknown names (and "") select green.
std::string color_text(std::string_view text, std::string_view color);

/// `formatting` is style names joined by "+": each known name puts its sequence in front of
/// what is built so far (so the last name's sequence comes first), unknown names are skipped,
/// and one reset sequence ends the text.
std::string format_text(std::string_view text, std::string_view formatting);

inline constexpr std::string_view kEndFormatting = "\x1b[0m";

/// "[   OK   ]" and "[ FAILED ]" with the middle coloured.
std::string ok_tag();
std::string failed_tag();

}  // namespace corvane
