#include "core/os_version.h"

#include <charconv>
#include <utility>

#include "core/style.h"
#include "sys/process.h"
#include "sys/text.h"

namespace corvane {

namespace {
struct MacRelease {
  int major;
  const char* words;
  const char* name;
};
constexpr MacRelease kVersionDict[] = {
    {6, "Mac OS X 10.2", "(Jaguar)"},        {7, "Mac OS X 10.3", "(Panther)"},
    {8, "Mac OS X 10.4", "(Tiger)"},         {9, "Mac OS X 10.5", "(Leopard)"},
    {10, "Mac OS X 10.6", "(Snow Leopard)"}, {11, "Mac OS X 10.7", "(Lion)"},
    {12, "OS X 10.8", "(Mountain Lion)"},    {13, "OS X 10.9", "(Mavericks)"},
    {14, "OS X 10.10", "(Yosemite)"},        {15, "OS X 10.11", "(El Capitan)"},
    {16, "macOS 10.12", "(Sierra)"},         {17, "macOS 10.13", "(High Sierra)"},
    {18, "macOS 10.14", "(Mojave)"},         {19, "macOS 10.15", "(Catalina)"},
    {20, "macOS 11", "(Big Sur)"},           {21, "macOS 12", "(Monterey)"},
    {22, "macOS 13", "(Ventura)"},
};

std::string unquote(std::string_view value) {
  value = trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}
}  // namespace

std::string macos_kernel_version(std::optional<std::string_view> release_string) {
  std::string release;
  if (release_string && !release_string->empty()) {
    release = *release_string;
  } else {
    release = system_names().release;
  }
  const std::string_view major_text = std::string_view(release).substr(0, release.find('.'));
  long major = 0;
  const auto [end, ec] =
      std::from_chars(major_text.data(), major_text.data() + major_text.size(), major);
  if (ec != std::errc() || end != major_text.data() + major_text.size()) {
    return color_text("Unknown", "cyan");
  }
  for (const auto& row : kVersionDict) {
    if (row.major == major) return std::string(row.words) + " " + color_text(row.name, "cyan");
  }
  if (major > 21 || major <= 0) return color_text("Unknown", "cyan");
  return "Mac OS X " + color_text("(Kernel version: " + std::string(major_text) + ")", "cyan");
}

std::pair<std::string, std::string> parse_os_release(std::string_view text) {
  std::string name, version;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const auto key = trim(line.substr(0, eq));
    if (key == "NAME") name = unquote(line.substr(eq + 1));
    if (key == "VERSION_ID") version = unquote(line.substr(eq + 1));
  }
  return {name, version};
}

std::string os_ver(const HostInfo& host, const FileSystem* fs) {
  const auto platform = host.platform();
  if (platform == "darwin") return macos_kernel_version(host.release);
  if (platform == "windows") return host.system + " (" + host.version + ")";
  std::optional<std::string> text;
  if (fs) text = fs->read_text("/etc/os-release");
  if (fs && !text) text = fs->read_text("/usr/lib/os-release");
  auto [name, version] = parse_os_release(text.value_or(""));
  if (name.empty()) name = host.system.empty() ? "Linux" : host.system;
  if (version.empty()) version = host.release;
  return name + " (" + version + ")";
}

}  // namespace corvane
