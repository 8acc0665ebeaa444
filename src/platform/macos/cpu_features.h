#pragma once
#include <string>
#include <string_view>

namespace corvane {

/// The highest step of SSE < SSE2 < SSE3 < SSE4.1 < SSE4.2 that an Intel Mac's feature line
/// (`sysctl machdep.cpu.features`, e.g. "FPU VME ... SSE3 ... SSE4.1 SSE4.2 ...") names, written
/// as the step's name ("SSE4.2"): whole items, split at single blanks, letter case ignored.
/// Items beside the ladder (SSSE3, SSE4A) are no step. "" when no step is named.
std::string mac_sse_level(std::string_view feature_line);

}  // namespace corvane
