#pragma once
#include <string>
#include <string_view>

#include "sys/http_client.h"

namespace corvane {

/// Program-wide application metadata; no instances are made.
struct AppInfo {
  static inline std::string name = "Corvane";
  /// The manifest's "version"; kFallbackVersion when there is none.
  static inline std::string version = "v0.0.0-bugged";
  /// Machine type as the OS names it (uname's machine field).
  static inline std::string arch;
  /// Set once at start: the data directory, or the program's own directory.
  static inline std::string root_dir;

  static constexpr std::string_view kFallbackVersion = "v0.0.0-bugged";

  /// The program's own directory (see `sanitise_dir_path`). The working directory is never
  /// changed. The argument is not used.
  static std::string sanitise_dir(std::string_view unused = {});
};

/// Request time-out, seconds.
inline constexpr long requests_timeout = 5;

/// The one header that the probe, device lookups and Intel queries carry.
const HttpHeaders& useragent_header();

/// "\\" on Windows, "/" elsewhere, from the lower-cased system name.
std::string_view dir_delim(std::string_view platform);

/// The directory of the executable with one component dropped when any component is "src".
std::string sanitise_dir_path(std::string_view exe_dir, std::string_view delim);

/// `text` without the characters that do not print: C0 and C1 controls (ESC and line breaks
/// among them), DEL, line and paragraph separators, direction marks and overrides, the byte
/// order mark, and bytes that are not UTF-8.
std::string keep_printable(std::string_view text);

/// Fetches the version manifest (no user-agent header) and returns its "version" with only its
/// printable characters (`keep_printable`), or the fallback text on any failure or when nothing
/// printable is left. Never throws.
std::string fetch_version(HttpClient& http, const std::string& url);

}  // namespace corvane
