#pragma once
#include <string>
#include <string_view>

// Windows only. Text is UTF-8 everywhere in the program; Windows' own calls take UTF-16, and
// the conversion happens here, at the boundary.

namespace corvane::win32 {

/// UTF-8 → UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view text);
/// UTF-16 → UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

/// Console set-up for the run: UTF-8 code pages and virtual-terminal processing.
void prepare_console();
/// Whether the output console understands the colour escapes (false: they are stripped).
bool console_has_vt();

}  // namespace corvane::win32
