#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "sys/file_system.h"

namespace corvane {

/// The macOS description for a Darwin release such as "22.1.0" (the running kernel's when
/// `release_string` is absent or empty).
std::string macos_kernel_version(std::optional<std::string_view> release_string = std::nullopt);

/// The one-line description of the running OS shown by the main menu. On Linux: NAME and
/// VERSION_ID of /etc/os-release (or /usr/lib/os-release); "Linux" and the kernel release stand
/// in for whichever is missing. `fs` holds the Linux machine's files (absent elsewhere).
std::string os_ver(const HostInfo& host, const FileSystem* fs);

/// NAME and VERSION_ID of an os-release text (shell-style quoting undone).
std::pair<std::string, std::string> parse_os_release(std::string_view text);

}  // namespace corvane
