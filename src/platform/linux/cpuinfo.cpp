#include "platform/linux/cpuinfo.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/arm_parts.h"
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
  // The flag names of each step, lowest step first. The kernel writes SSE3 as "pni" (Prescott
  // New Instructions); "sse3" is taken too. ssse3, sse4a and misalignsse are extensions beside
  // the ladder, not steps on it: an AMD part with sse4a and sse4_2 is SSE4.2.
  struct Step {
    std::string_view level;
    std::string_view flags[2];
  };
  constexpr Step kSteps[] = {
      {"SSE", {"sse", ""}},       {"SSE2", {"sse2", ""}},     {"SSE3", {"pni", "sse3"}},
      {"SSE4.1", {"sse4_1", ""}}, {"SSE4.2", {"sse4_2", ""}},
  };
  std::size_t highest = 0;  // one past the highest step found
  for (std::size_t start = 0; start <= flags.size();) {
    auto end = flags.find(' ', start);
    if (end == std::string_view::npos) end = flags.size();
    const auto flag = to_lower(flags.substr(start, end - start));
    start = end + 1;
    for (std::size_t step = highest; step < std::size(kSteps); ++step) {
      const auto& names = kSteps[step].flags;
      if (!flag.empty() && (flag == names[0] || flag == names[1])) highest = step + 1;
    }
  }
  return highest == 0 ? std::string() : std::string(kSteps[highest - 1].level);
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

namespace {

/// A hexadecimal code as the kernel writes it ("0x41", "0xd0c"); absent for anything else.
std::optional<std::uint32_t> parse_code(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  const auto digits = text.substr(2);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct ArmCode {
  std::uint32_t value;
  std::string text;  // as written, lower case
};

}  // namespace

std::string arm_model(std::string_view text) {
  std::vector<std::pair<ArmCode, ArmCode>> pairs;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::optional<ArmCode> implementer;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    start = end + 1;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      // An empty line ends a processor's block: its implementer pairs with no later part.
      if (trim(line).empty()) implementer.reset();
      continue;
    }
    const auto name = trim(line.substr(0, colon));
    const auto value = trim(line.substr(colon + 1));
    if (name == "processor") {
      implementer.reset();
    } else if (name == "CPU implementer") {
      const auto code = parse_code(value);
      implementer = code ? std::optional<ArmCode>({*code, to_lower(value)}) : std::nullopt;
    } else if (name == "CPU part" && implementer) {
      if (const auto code = parse_code(value)) {
        const ArmCode part{*code, to_lower(value)};
        // A set, not a search of the list: a long file of distinct pairs must not take quadratic
        // time.
        if (seen.emplace(implementer->value, part.value).second) {
          pairs.emplace_back(*implementer, part);
        }
      }
      implementer.reset();
    }
  }

  std::string model;
  for (const auto& [impl, part] : pairs) {
    if (!model.empty()) model += " + ";
    const auto* vendor = find_arm_implementer(impl.value);
    if (!vendor) {
      model += "implementer " + impl.text + " part " + part.text;
    } else if (const auto core = find_arm_part(*vendor, part.value); !core.empty()) {
      model += std::string(vendor->vendor) + " " + std::string(core);
    } else {
      model += std::string(vendor->vendor) + " part " + part.text;
    }
  }
  return model;
}

bool is_arm_machine(std::string_view uname_output) {
  return trim(uname_output) == "aarch64" || uname_output.find("arm") != std::string_view::npos;
}

}  // namespace corvane::linux
