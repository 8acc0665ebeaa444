#pragma once
#include <string>

namespace corvane::testing {

// One processor's block as a mainline arm64 kernel prints it.
inline std::string arm_block(int processor, const char* implementer, const char* part) {
  return "processor\t: " + std::to_string(processor) +
         "\nBogoMIPS\t: 50.00\nFeatures\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 cpuid\n"
         "CPU implementer\t: " +
         implementer + "\nCPU architecture: 8\nCPU variant\t: 0x3\nCPU part\t: " + part +
         "\nCPU revision\t: 1\n\n";
}

}  // namespace corvane::testing
