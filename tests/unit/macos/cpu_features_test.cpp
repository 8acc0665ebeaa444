#include "platform/macos/cpu_features.h"

#include <gtest/gtest.h>

#include "platform/linux/cpuinfo.h"

namespace corvane {
namespace {

// The same CPU seen by both systems: `sysctl machdep.cpu.features` on a Mac and the cpuinfo
// flags on Linux. Both name the same highest step.
TEST(MacCpuFeatures, SseLevelAgreesWithTheLinuxFlags) {
  struct Case {
    const char* name;
    const char* features;  // macOS feature line
    const char* flags;     // Linux flags of the same CPU
    const char* level;
  };
  const Case cases[] = {
      {"Core 2 Duo Merom (MacBook 2006): SSE3, with SSSE3 beside the ladder",
       "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT PSE36 CLFSH DS ACPI MMX "
       "FXSR SSE SSE2 SS HTT TM PBE SSE3 MON DSCPL VMX EST TM2 SSSE3 CX16 TPR PDCM",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
       "mmx fxsr sse sse2 ss ht tm pbe syscall nx lm constant_tsc arch_perfmon pebs bts pni "
       "dtes64 monitor ds_cpl vmx est tm2 ssse3 cx16 xtpr pdcm lahf_lm",
       "SSE3"},
      {"Core 2 Duo Penryn: SSE4.1",
       "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT PSE36 CLFSH DS ACPI MMX "
       "FXSR SSE SSE2 SS HTT TM PBE SSE3 MON DSCPL VMX SMX EST TM2 SSSE3 CX16 TPR PDCM SSE4.1 "
       "XSAVE",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
       "mmx fxsr sse sse2 ss ht tm pbe syscall nx lm constant_tsc arch_perfmon pebs bts pni "
       "dtes64 monitor ds_cpl vmx smx est tm2 ssse3 cx16 xtpr pdcm sse4_1 xsave lahf_lm",
       "SSE4.1"},
      {"Core i7 Haswell: SSE4.2",
       "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT PSE36 CLFSH DS ACPI MMX "
       "FXSR SSE SSE2 SS HTT TM PBE SSE3 PCLMULQDQ DTES64 MON DSCPL VMX EST TM2 SSSE3 FMA CX16 "
       "TPR PDCM SSE4.1 SSE4.2 x2APIC MOVBE POPCNT AES PCID XSAVE OSXSAVE SEGLIM64 TSCTMR "
       "AVX1.0 RDRAND F16C",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
       "mmx fxsr sse sse2 ss ht tm pbe syscall nx pdpe1gb rdtscp lm constant_tsc arch_perfmon "
       "pni pclmulqdq dtes64 monitor ds_cpl vmx est tm2 ssse3 fma cx16 xtpr pdcm pcid sse4_1 "
       "sse4_2 x2apic movbe popcnt aes xsave avx f16c rdrand",
       "SSE4.2"},
      {"Ryzen with SSE4A listed after SSE4.2",
       "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT PSE36 CLFSH MMX FXSR "
       "SSE SSE2 HTT SSE3 PCLMULQDQ MON SSSE3 FMA CX16 SSE4.1 SSE4.2 MOVBE POPCNT AES XSAVE "
       "OSXSAVE AVX1.0 RDRAND F16C SSE4A",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr "
       "sse sse2 ht syscall nx mmxext fxsr_opt pdpe1gb rdtscp lm pni pclmulqdq monitor ssse3 "
       "fma cx16 sse4_1 sse4_2 movbe popcnt aes xsave avx f16c rdrand lahf_lm abm sse4a "
       "misalignsse",
       "SSE4.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mac_sse_level(c.features), c.level);
    EXPECT_EQ(linux::sse_level(c.flags), c.level);
  }
}

TEST(MacCpuFeatures, SseLevelTakesWholeItemsInAnyCase) {
  struct Case {
    const char* name;
    const char* features;
    const char* level;
  };
  const Case cases[] = {
      {"lower case", "fpu sse sse2 sse3 sse4.1", "SSE4.1"},
      {"order does not matter", "SSE4.2 SSE SSE2", "SSE4.2"},
      {"parts of items do not count", "XSSE3 SSE3X SSE4.2A SSE4_2 SSE2", "SSE2"},
      {"runs of blanks and a trailing blank", "SSE  SSE2   SSE3 ", "SSE3"},
      {"items beside the ladder only", "SSSE3 SSE4A", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mac_sse_level(c.features), c.level);
  }
}

}  // namespace
}  // namespace corvane
