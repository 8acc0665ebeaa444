#include "platform/windows/cpuid.h"

#include <charconv>

#include "sys/text.h"

namespace corvane::windows {

CPUID::CPUID(Cpuid& backend, std::string_view machine) : backend_(&backend) {
  if (machine != "AMD64" && machine != "x86_64" && machine != "x86" && machine != "i686") {
    throw CpuidUnavailable("Only available for x86");
  }
}

std::array<std::uint32_t, 4> CPUID::operator()(std::uint32_t eax, std::uint32_t ecx) const {
  const CPUID_struct out = backend_->cpuid(eax, ecx);
  return {out.eax, out.ebx, out.ecx, out.edx};
}

bool is_set(const CPUID& cpu, std::uint32_t leaf, std::uint32_t subleaf, int reg_idx, int bit) {
  const auto registers = cpu(leaf, subleaf);
  return ((registers.at(static_cast<std::size_t>(reg_idx)) >> bit) & 1U) != 0;
}

namespace {

struct SseProbe {
  std::string_view level;
  std::uint32_t leaf;
  std::uint32_t subleaf;
  int reg;
  int bit;
};

constexpr int kEcx = 2;
constexpr int kEdx = 3;

// clang-format off
constexpr SseProbe kSseProbes[] = {
    {"sse",    1, 0, kEdx, 25},
    {"sse2",   1, 0, kEdx, 26},
    {"sse3",   1, 0, kEcx, 0},
    {"sse4.1", 1, 0, kEcx, 19},
    {"sse4.2", 1, 0, kEcx, 20},
};
// clang-format on

/// The version after "sse" as a number: "4.1" → 4.1, "" → 1.
double sse_version(std::string_view level) {
  const auto rest = level.size() > 3 ? level.substr(3) : std::string_view();
  if (rest.empty()) return 1;
  double value = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return value;
}

}  // namespace

std::string sse_level(const CPUID& cpu) {
  std::string level = "Unknown";
  for (const auto& probe : kSseProbes) {
    if (!is_set(cpu, probe.leaf, probe.subleaf, probe.reg, probe.bit)) continue;
    if (to_lower(level) == "unknown" || sse_version(level) < sse_version(probe.level)) {
      level = to_upper(probe.level);
    }
  }
  return level;
}

}  // namespace corvane::windows
