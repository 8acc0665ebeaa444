#include "platform/linux/cpuinfo.h"

#include <algorithm>
#include <vector>

#include "sys/text.h"

namespace corvane::linux {

std::optional<std::string_view> label_value(std::string_view text, std::string_view label) {
  if (label.empty()) return std::nullopt;
  for (auto at = text.find(label); at != std::string_view::npos; at = text.find(label, at + 1)) {
    const auto start = at + label.size();
    const auto end = text.find('\n', start);
    if (end != std::string_view::npos && end > start) return text.substr(start, end - start);
  }
  return std::nullopt;
}

std::string_view first_block(std::string_view text) {
  // The block keeps its last line break: its last line is as complete as any other.
  const auto end = text.find("\n\n");
  return end == std::string_view::npos ? text : text.substr(0, end + 1);
}

std::string sse_level(std::string_view flags) {
  std::vector<std::string> kept;
  for (std::size_t start = 0; start <= flags.size();) {
    auto end = flags.find(' ', start);
    if (end == std::string_view::npos) end = flags.size();
    std::string flag(flags.substr(start, end - start));
    start = end + 1;
    const auto lower = to_lower(flag);
    if (lower.find("sse") == std::string::npos || lower.find("ssse") != std::string::npos) continue;
    std::replace(flag.begin(), flag.end(), '_', '.');
    kept.push_back(std::move(flag));
  }
  // The level is the greatest flag in plain character order: SSE4.2 above SSE4.1 above SSE3,
  // and AMD's SSE4A above SSE4.2 (a letter sorts above the dot).
  if (kept.empty()) return {};
  return to_upper(*std::max_element(kept.begin(), kept.end()));
}

std::size_t count_processors(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    start = end + 1;
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && trim(line.substr(0, colon)) == "processor") ++count;
  }
  return count;
}

bool is_arm_machine(std::string_view uname_output) {
  return trim(uname_output) == "aarch64" || uname_output.find("arm") != std::string_view::npos;
}

}  // namespace corvane::linux
