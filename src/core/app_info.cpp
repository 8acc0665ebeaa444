#include "core/app_info.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "sys/files.h"
#include "sys/process.h"
#include "sys/utf8.h"

namespace corvane {

const HttpHeaders& useragent_header() {
  static const HttpHeaders kHeader{
      {"user-agent",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/15.5 Safari/605.1.15"}};
  return kHeader;
}

std::string_view dir_delim(std::string_view platform) { return platform == "windows" ? "\\" : "/"; }

std::string sanitise_dir_path(std::string_view exe_dir, std::string_view delim) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = exe_dir.find(delim, start);
    parts.push_back(exe_dir.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + delim.size();
  }
  bool has_src = false;
  for (const auto part : parts) has_src = has_src || part == "src";
  if (has_src) parts.pop_back();
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += delim;
    out += parts[i];
  }
  return out;
}

std::string AppInfo::sanitise_dir(std::string_view) {
  std::error_code ec;
  std::filesystem::path exe = path_of(executable_path());
  if (exe.empty()) exe = std::filesystem::current_path(ec) / "corvane";
  // The working directory is left alone: relative paths typed by the user mean what they mean
  // in the user's shell.
  const auto dir = exe.parent_path();
  return sanitise_dir_path(
      text_of(dir), std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)));
}

namespace {

/// Code points that move the cursor, switch the terminal's state or reorder text instead of
/// showing a glyph. U+FFFD stands in for bytes that were not text at all.
bool is_unprintable(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF ||
         cp == 0xFFFD;
}

}  // namespace

std::string keep_printable(std::string_view text) {
  const std::string valid = to_valid_utf8(text);
  std::string out;
  std::size_t i = 0;
  while (i < valid.size()) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    }
    if (!is_unprintable(cp)) out.append(valid, i, len);
    i += len;
  }
  return out;
}

std::string fetch_version(HttpClient& http, const std::string& url) {
  try {
    const auto response = http.get(url, {}, requests_timeout);
    const auto manifest = nlohmann::json::parse(response.body, nullptr, false);
    if (manifest.is_object() && manifest.contains("version")) {
      const auto& version = manifest["version"];
      // The text goes to the terminal as it stands: nothing from the network may drive it.
      auto shown =
          keep_printable(version.is_string() ? version.get<std::string>() : version.dump());
      if (!shown.empty()) return shown;
    }
  } catch (const std::exception&) {
  }
  return std::string(AppInfo::kFallbackVersion);
}

}  // namespace corvane
