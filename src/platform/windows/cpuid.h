#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/windows_seams.h"

namespace corvane::windows {

/// The executor cannot serve this machine ("Only available for x86").
class CpuidUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The CPUID executor: runs the instruction through the Cpuid seam (the compiler's intrinsic
/// on a real machine, the capture under replay). No machine code is copied into executable
/// memory, so nothing needs releasing.
class CPUID {
 public:
  /// `machine` is the machine type the system reports; anything but "AMD64", "x86_64", "x86"
  /// or "i686" throws CpuidUnavailable("Only available for x86").
  CPUID(Cpuid& backend, std::string_view machine);

  /// EAX, EBX, ECX, EDX after CPUID with EAX = `eax` and ECX = `ecx`.
  std::array<std::uint32_t, 4> operator()(std::uint32_t eax, std::uint32_t ecx = 0) const;

 private:
  Cpuid* backend_;
};

/// True when bit `bit` (0 the lowest) of register `reg_idx` (0 EAX, 1 EBX, 2 ECX, 3 EDX) is set
/// after CPUID(`leaf`, `subleaf`).
bool is_set(const CPUID& cpu, std::uint32_t leaf, std::uint32_t subleaf, int reg_idx, int bit);

/// "SSE" … "SSE4.2" from the probe table, or "Unknown" when no SSE bit is set.
std::string sse_level(const CPUID& cpu);

}  // namespace corvane::windows
