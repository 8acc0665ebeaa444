#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Links replaced while resolving one path before it gives ELOOP.
inline constexpr int kMaxLinkReplacements = 40;

/// The target of the link at a path built so far (a path with no link before its last
/// component), or nothing when that is no link.
using LinkAt = std::function<std::optional<std::string>(const std::string& path)>;

/// Resolves `path` from "/": "." stays, ".." goes up one level (not above "/"), a name is
/// appended, and whenever the path built so far is a link it is replaced by the link's target
/// (read from "/" when absolute, from the link's directory when relative) and the walk goes on
/// through the target and then the rest. With `follow_last` false the last component is kept
/// as it is. Absent after more than kMaxLinkReplacements replacements (ELOOP).
std::optional<std::string> walk_path(std::string_view path, bool follow_last,
                                     const LinkAt& link_at);

}  // namespace corvane
