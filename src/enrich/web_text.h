#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Splits at every line feed. A text ending in a line feed gives a last, empty line, so a
/// marker followed only by the final line feed still has a line after it.
std::vector<std::string_view> split_lines(std::string_view text);

/// Replaces every occurrence of `from` (non-empty) by `to`, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// Percent-encodes (UTF-8 bytes, upper-case hex) every byte outside the unreserved set
/// (letters, digits, "-._~") and outside `keep`.
std::string percent_encode(std::string_view text, std::string_view keep = {});

/// Characters that may stand unencoded in one path segment ("/" is not among them).
inline constexpr std::string_view kPathSegmentSafe = "!$&'()*+,;=:@";

/// `text` as one path segment: percent-encoded with `kPathSegmentSafe` kept, and a text that
/// would read as "." or ".." (which HTTP clients resolve away, climbing the path) with its dots
/// encoded, so outside text always stays exactly one segment.
std::string path_segment(std::string_view text);

/// Characters that may stand unencoded in a query value without changing the query's shape:
/// "&", "=", "+" and "#" are left out on purpose.
inline constexpr std::string_view kQueryValueSafe = "!$'()*,;:@/?";

}  // namespace corvane
