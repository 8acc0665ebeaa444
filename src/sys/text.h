#pragma once
#include <string>
#include <string_view>

namespace corvane {

/// Trims ASCII blanks (space, tab, CR, LF, VT, FF) on both sides.
std::string_view trim(std::string_view text);

/// Whether `text` holds `part` anywhere.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// ASCII case mapping; other bytes (UTF-8 sequences included) pass unchanged.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace corvane
