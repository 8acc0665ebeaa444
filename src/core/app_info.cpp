#include "core/app_info.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "sys/process.h"

namespace corvane {

const HttpHeaders& useragent_header() {
  static const HttpHeaders kHeader{
      {"user-agent",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/15.5 Safari/605.1.15"}};
  return kHeader;
}

std::string_view dir_delim(std::string_view platform) {
  return platform == "windows" ? "\\" : "/";
}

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
  std::filesystem::path exe = executable_path();
  if (exe.empty()) exe = std::filesystem::current_path(ec) / "corvane";
  const auto dir = exe.parent_path();
  std::filesystem::current_path(dir, ec);
  return sanitise_dir_path(
      dir.string(), std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)));
}

std::string fetch_version(HttpClient& http, const std::string& url) {
  try {
    const auto response = http.get(url, {}, requests_timeout);
    const auto manifest = nlohmann::json::parse(response.body, nullptr, false);
    if (manifest.is_object() && manifest.contains("version")) {
      const auto& version = manifest["version"];
      return version.is_string() ? version.get<std::string>() : version.dump();
    }
  } catch (const std::exception&) {
  }
  return std::string(AppInfo::kFallbackVersion);
}

}  // namespace corvane
