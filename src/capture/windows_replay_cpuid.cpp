// CPUID answered from a capture's `windows` section.
#include "capture/windows_replay.h"

#include "capture/windows_replay_json.h"

namespace corvane {

using windows_replay::Json;
using windows_replay::parse_hex32;

CpuidReplay::CpuidReplay(const Json& section) {
  if (!section.contains("cpuid")) return;
  for (const auto& entry : section["cpuid"]) {
    leaves_.push_back(
        {parse_hex32(entry["leaf"]).value_or(0),
         parse_hex32(entry["subleaf"]).value_or(0),
         {parse_hex32(entry["eax"]).value_or(0), parse_hex32(entry["ebx"]).value_or(0),
          parse_hex32(entry["ecx"]).value_or(0), parse_hex32(entry["edx"]).value_or(0)}});
  }
}

CPUID_struct CpuidReplay::cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  for (const auto& entry : leaves_) {
    if (entry.leaf == leaf && entry.subleaf == subleaf) return entry.registers;
  }
  return {};
}

}  // namespace corvane
