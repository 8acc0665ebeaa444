#pragma once
#include <string>
#include <string_view>

namespace corvane {

/// Whether the styles below write escape sequences at all: on unless switched off, once at
/// start, when the environment variable NO_COLOR is set and not empty (the console convention
/// of no-color.org). Screen clearing is no style and does not ask.
void set_color_output(bool on);
bool color_output();

/// The escape sequence that starts a named style; absent for unknown names, and "" for every
/// known name while colour output is off.
const char* style_sequence(std::string_view name);

/// `kEndFormatting`, or "" while colour output is off.
std::string_view end_formatting();

/// The style's sequence, `text`, then the reset sequence. Unknown names (and "") select green.
/// Without colour output, `text` alone.
std::string color_text(std::string_view text, std::string_view color);

/// `formatting` is style names joined by "+": each known name puts its sequence in front of
/// what is built so far (so the last name's sequence comes first), unknown names are skipped,
/// and one reset sequence ends the text. Without colour output, `text` alone.
std::string format_text(std::string_view text, std::string_view formatting);

inline constexpr std::string_view kEndFormatting = "\x1b[0m";

/// "[   OK   ]" and "[ FAILED ]" with the middle coloured.
std::string ok_tag();
std::string failed_tag();

}  // namespace corvane
