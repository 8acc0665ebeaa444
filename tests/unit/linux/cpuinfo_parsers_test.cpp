/*
 * Checks the functions that pick facts out of cpuinfo text, and the table of ARM cores behind
 * them, by passing strings and codes directly without files or a harness. The text tests cover SSE
 * levels, thread counts, labelled values and ARM model names. arm_model collects pairs of
 * implementer and part codes and turns them into names through the table, so the last two tests
 * check the table itself, first its consistency and then a sample of its entries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/arm_parts.h"
#include "platform/linux/cpuinfo.h"
#include "sys/text.h"
#include "unit/linux/arm_cpuinfo.h"

namespace corvane::linux {
namespace {

using testing::arm_block;

// Flags lines as real kernels print them for each kind of CPU.
TEST(CpuInfoParsers, SseLevelIsTheHighestStepOfTheLadder) {
  // The steps are SSE, SSE2, SSE3, SSE4.1 and SSE4.2, with pni counting as SSE3. A line with sse,
  // sse2, pni and ssse3 gives "SSE3", because ssse3 and sse4a are no steps. Flags are compared
  // whole and without regard to case, so "sse2x" matches nothing while "SSE4_1" does.
  struct Case {
    const char* name;
    const char* flags;
    // Empty when no flag is a step, which is what makes cpu_info leave the SSE field out.
    const char* level;
  };
  // The long lists are split over several literals that the compiler joins without a separator.
  // The blank at the end of each piece is needed, or its last flag would merge with the first one
  // of the next piece.
  const Case cases[] = {
      {"Pentium 4 Northwood: no SSE3",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
       "mmx fxsr sse sse2 ss ht tm pbe up pebs bts",
       "SSE2"},
      {"Athlon XP: SSE only",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 mmx fxsr sse "
       "syscall mmxext 3dnowext 3dnow",
       "SSE"},
      {"Core 2 Merom: pni is SSE3, ssse3 is no step",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
       "mmx fxsr sse sse2 ss ht tm pbe syscall nx lm constant_tsc arch_perfmon pebs bts rep_good "
       "nopl cpuid aperfmperf pni dtes64 monitor ds_cpl vmx est tm2 ssse3 cx16 xtpr pdcm lahf_lm "
       "dtherm",
       "SSE3"},
      {"Atom N270",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat clflush dts acpi mmx "
       "fxsr sse sse2 ss ht tm pbe nx constant_tsc arch_perfmon pebs bts cpuid aperfmperf pni "
       "dtes64 monitor ds_cpl est tm2 ssse3 xtpr pdcm movbe lahf_lm dtherm",
       "SSE3"},
      {"Core 2 Penryn: SSE4.1 without SSE4.2",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
       "mmx fxsr sse sse2 ss ht tm pbe syscall nx lm constant_tsc arch_perfmon pebs bts rep_good "
       "nopl cpuid aperfmperf pni dtes64 monitor ds_cpl vmx smx est tm2 ssse3 cx16 xtpr pdcm "
       "sse4_1 xsave lahf_lm pti tpr_shadow vnmi flexpriority dtherm ida",
       "SSE4.1"},
      {"Phenom II: sse4a and misalignsse above SSE3 are no steps",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr "
       "sse sse2 ht syscall nx mmxext fxsr_opt pdpe1gb rdtscp lm 3dnowext 3dnow constant_tsc "
       "rep_good nopl nonstop_tsc cpuid extd_apicid pni monitor cx16 popcnt lahf_lm cmp_legacy "
       "svm extapic cr8_legacy abm sse4a misalignsse 3dnowprefetch osvw ibs skinit wdt hw_pstate "
       "vmmcall npt lbrv svm_lock nrip_save",
       "SSE3"},
      {"Ryzen: sse4a does not hide SSE4.2",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr "
       "sse sse2 ht syscall nx mmxext fxsr_opt pdpe1gb rdtscp lm constant_tsc rep_good nopl "
       "nonstop_tsc cpuid extd_apicid aperfmperf rapl pni pclmulqdq monitor ssse3 fma cx16 "
       "sse4_1 sse4_2 movbe popcnt aes xsave avx f16c rdrand lahf_lm cmp_legacy svm extapic "
       "cr8_legacy abm sse4a misalignsse 3dnowprefetch osvw ibs skinit wdt tce topoext",
       "SSE4.2"},
      {"Intel desktop, Haswell",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
       "mmx fxsr sse sse2 ss ht tm pbe syscall nx pdpe1gb rdtscp lm constant_tsc arch_perfmon "
       "pebs bts rep_good nopl xtopology nonstop_tsc cpuid aperfmperf pni pclmulqdq dtes64 "
       "monitor ds_cpl vmx smx est tm2 ssse3 sdbg fma cx16 xtpr pdcm pcid sse4_1 sse4_2 x2apic "
       "movbe popcnt tsc_deadline_timer aes xsave avx f16c rdrand lahf_lm abm cpuid_fault epb",
       "SSE4.2"},
      {"VIA Nano",
       "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush acpi mmx "
       "fxsr sse sse2 ss tm syscall nx lm constant_tsc up rep_good nopl cpuid pni monitor vmx "
       "est tm2 ssse3 cx16 xtpr rng rng_en ace ace_en ace2 phe phe_en lahf_lm",
       "SSE3"},
      {"kvm64 guest: pni without ssse3", "fpu sse sse2 ht pni cx16 x2apic hypervisor", "SSE3"},
      {"sse3 written out", "sse sse2 sse3", "SSE3"},
      {"flags in upper case", "FPU SSE SSE2 PNI SSE4_1", "SSE4.1"},
      {"the order of the flags does not matter", "sse4_2 sse4_1 pni sse2 sse", "SSE4.2"},
      {"whole flags only", "xsse2 sse2x pni_ sse4_2a sse4.2", ""},
      {"runs of blanks as real kernels print them", "sse  sse2   pti        vmmcall", "SSE2"},
      {"ssse3 alone is no step", "fpu ssse3", ""},
      {"sse4a alone is no step", "fpu sse4a misalignsse", ""},
      {"none", "fpu vme de", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sse_level(c.flags), c.level);
  }
}

// A line counts when it starts with "processor" in lower case. The old header "Processor" and the
// word inside a value do not count, and a last line without a line break does, so "processor\t:
// 0\n\nprocessor\t: 1" gives 2.
TEST(CpuInfoParsers, CountsOnlyProcessorLines) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t threads;
  };
  const Case cases[] = {
      {"kvm model name says processor",
       "processor\t: 0\nmodel name\t: Common KVM processor\n\n"
       "processor\t: 1\nmodel name\t: Common KVM processor\n\n",
       2},
      {"old ARM header line", "Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\n", 1},
      {"word in another value", "processor\t: 0\nflags\t\t: processor\n", 1},
      {"no newline at the end", "processor\t: 0\n\nprocessor\t: 1", 2},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_processors(c.text), c.threads);
  }
}

// An empty value is passed over in favour of a later line with the same label, so the first text
// gives "Xeon". A value without a line break after it is not accepted.
TEST(CpuInfoParsers, LabelValueNeedsTextAndLineBreak) {
  EXPECT_EQ(label_value("model name\t: \nmodel name\t: Xeon\n", "model name\t: "), "Xeon");
  EXPECT_EQ(label_value("model name\t: Xeon", "model name\t: "), std::nullopt);
  EXPECT_EQ(label_value("cpu cores\t: 8\n", "model name\t: "), std::nullopt);
  // The block keeps the line break of its last line and loses the empty line. That break matters,
  // because label_value would otherwise miss a value on the block's last line.
  EXPECT_EQ(first_block("a\nb\n\nc\n"), "a\nb\n");
  EXPECT_TRUE(is_arm_machine("aarch64\n"));
  EXPECT_TRUE(is_arm_machine("armv7l\n"));
  EXPECT_FALSE(is_arm_machine("x86_64\n"));
  EXPECT_FALSE(is_arm_machine("riscv64\n"));
  // The machine field of the system's names, without the command's line break.
  EXPECT_TRUE(is_arm_machine("aarch64"));
  EXPECT_TRUE(is_arm_machine("armv7l"));
  EXPECT_FALSE(is_arm_machine("x86_64"));
  // An empty machine type is not ARM, which sends a machine of unknown type to the x86 branch.
  EXPECT_FALSE(is_arm_machine(""));
}

// A pair needs both codes within one block, and each different pair is named once, where it first
// appears: parts 0xd46, 0xd47, 0xd46, 0xd48 give three names in that order. A code missing from
// the table is written out in lower case, after the vendor's name if at least that is known.
TEST(CpuInfoParsers, ArmModelNamesThePairsInFirstAppearanceOrder) {
  struct Case {
    const char* name;
    // Held as a string and not a pointer, because most of the texts are put together from
    // arm_block calls.
    std::string text;
    // Empty when no usable pair is found; cpu_info then has no name from the codes.
    const char* model;
  };
  // The key is the pair and not the part alone: 0xd01 is Cortex-A32 under 0x41 but TaiShan-v110
  // under 0x48. A code needs "0x" followed by hexadecimal digits and a value of sensible size, so
  // "0x", "-0x41" and the fifteen digits of 0x123456789abcdef are passed over. Such a block is
  // skipped by itself, and later blocks are still read.
  const Case cases[] = {
      {"Graviton2: identical cores name one core",
       arm_block(0, "0x41", "0xd0c") + arm_block(1, "0x41", "0xd0c") +
           arm_block(2, "0x41", "0xd0c"),
       "ARM Neoverse-N1"},
      {"big.LITTLE, small cores first",
       arm_block(0, "0x41", "0xd05") + arm_block(1, "0x41", "0xd05") +
           arm_block(2, "0x41", "0xd0b") + arm_block(3, "0x41", "0xd0b"),
       "ARM Cortex-A55 + ARM Cortex-A76"},
      {"big cores first keep their place",
       arm_block(0, "0x41", "0xd0b") + arm_block(1, "0x41", "0xd05"),
       "ARM Cortex-A76 + ARM Cortex-A55"},
      {"a pair seen again later is not repeated",
       arm_block(0, "0x41", "0xd46") + arm_block(1, "0x41", "0xd47") +
           arm_block(2, "0x41", "0xd46") + arm_block(3, "0x41", "0xd48"),
       "ARM Cortex-A510 + ARM Cortex-A710 + ARM Cortex-X2"},
      {"Apple M1 under Linux", arm_block(0, "0x61", "0x022") + arm_block(4, "0x61", "0x023"),
       "Apple Icestorm-M1 + Apple Firestorm-M1"},
      {"AmpereOne", arm_block(0, "0xc0", "0xac3"), "Ampere Ampere-1"},
      {"Snapdragon X Elite", arm_block(0, "0x51", "0x001"), "Qualcomm Oryon"},
      {"Jetson Xavier", arm_block(0, "0x4e", "0x004"), "NVIDIA Carmel"},
      {"A64FX", arm_block(0, "0x46", "0x001"), "FUJITSU A64FX"},
      {"Kunpeng 920", arm_block(0, "0x48", "0xd01"), "HiSilicon TaiShan-v110"},
      {"same part code, another implementer",
       arm_block(0, "0x41", "0xd01") + arm_block(1, "0x48", "0xd01"),
       "ARM Cortex-A32 + HiSilicon TaiShan-v110"},
      {"unknown part of a known vendor", arm_block(0, "0x41", "0xfff"), "ARM part 0xfff"},
      {"unknown implementer", arm_block(0, "0x99", "0x123"), "implementer 0x99 part 0x123"},
      {"codes in upper case are written in lower case", arm_block(0, "0xAB", "0xD0C"),
       "implementer 0xab part 0xd0c"},
      {"upper-case codes still find the table", arm_block(0, "0x41", "0xD0C"), "ARM Neoverse-N1"},
      {"unknown and known mixed",
       arm_block(0, "0x41", "0xd03") + arm_block(1, "0x41", "0xeee") +
           arm_block(2, "0x77", "0x001"),
       "ARM Cortex-A53 + ARM part 0xeee + implementer 0x77 part 0x001"},
      {"old 32-bit layout: one block, processor lines first",
       "Processor\t: ARMv7 Processor rev 3 (v7l)\nprocessor\t: 0\nBogoMIPS\t: 38.40\n"
       "processor\t: 1\nBogoMIPS\t: 38.40\nFeatures\t: half thumb fastmult vfp edsp neon\n"
       "CPU implementer\t: 0x41\nCPU architecture: 7\nCPU variant\t: 0x0\nCPU part\t: 0xc07\n"
       "CPU revision\t: 5\n",
       "ARM Cortex-A7"},
      {"trailing blanks and CRLF line ends",
       "processor\t: 0\r\nCPU implementer\t: 0x41 \r\nCPU part\t: 0xd08  \r\n", "ARM Cortex-A72"},
      {"no line break after the last part", "CPU implementer\t: 0x41\nCPU part\t: 0xd03",
       "ARM Cortex-A53"},
      {"a part without its implementer names nothing",
       "processor\t: 0\nCPU part\t: 0xd0c\n\nprocessor\t: 1\nCPU implementer\t: 0x41\n\n"
       "processor\t: 2\nCPU part\t: 0xd0b\n",
       ""},
      {"an implementer is not carried into the next block",
       "processor\t: 0\nCPU implementer\t: 0x41\n\nprocessor\t: 1\nCPU part\t: 0xd0b\n", ""},
      {"codes that are no hexadecimal number are passed over",
       "CPU implementer\t: ARM\nCPU part\t: 0xd0c\n\nCPU implementer\t: 0x41\nCPU part\t: "
       "Cortex\n\nCPU implementer\t: 0x\nCPU part\t: 0xd0c\n\nCPU implementer\t: "
       "0x123456789abcdef\nCPU part\t: 0xd0c\n\nCPU implementer\t: -0x41\nCPU part\t: 0xd0c\n",
       ""},
      {"a bad block does not hide a good one",
       "CPU implementer\t: 0xzz\nCPU part\t: 0xd0c\n\n" + arm_block(1, "0x41", "0xd0c"),
       "ARM Neoverse-N1"},
      {"labels are matched whole", "XCPU implementer\t: 0x41\nCPU parts\t: 0xd0c\n", ""},
      {"no pair at all", "processor\t: 0\nCPU architecture: 8\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(arm_model(c.text), c.model);
  }
}

// Walks the whole table, so a new entry is checked without any change here. A code entered twice
// would leave one of its two names out of reach.
TEST(ArmParts, CodesAreUniqueAndNamesPresent) {
  std::set<std::uint32_t> implementers;
  for (const auto& implementer : arm_implementers()) {
    SCOPED_TRACE(implementer.vendor);
    EXPECT_TRUE(implementers.insert(implementer.implementer).second) << "implementer twice";
    // The processor's ID register has eight bits for the implementer and twelve for the part, so a
    // larger code in the table could not match a real core.
    EXPECT_LE(implementer.implementer, 0xffu);
    EXPECT_FALSE(implementer.vendor.empty());
    // Compares addresses: the lookup must return the table's own entry and not a copy. The loop
    // therefore has to bind by reference.
    EXPECT_EQ(find_arm_implementer(implementer.implementer), &implementer);
    // Starts empty for each implementer, since vendors number their parts independently: 0x001 is
    // Oryon under 0x51 and A64FX under 0x46.
    std::set<std::uint32_t> parts;
    for (const auto& part : implementer.parts) {
      SCOPED_TRACE(part.name);
      EXPECT_TRUE(parts.insert(part.part).second) << "part twice";
      EXPECT_LE(part.part, 0xfffu);
      EXPECT_FALSE(part.name.empty());
      // The names are joined by " + " into one model text.
      EXPECT_EQ(part.name.find_first_of("\t\n+"), std::string_view::npos);
      // A name with blanks at its ends would leave double blanks in the joined model text.
      EXPECT_EQ(trim(part.name), part.name);
    }
  }
  // Zero is no entry of the table, and a code that is not found gives a null pointer, which
  // callers have to check before using the result.
  EXPECT_EQ(find_arm_implementer(0x00), nullptr);
}

// Samples the table by known codes, so a mistyped number or name shows up here even though the
// entry would pass the consistency checks above.
TEST(ArmParts, NamesTheCoresOfTodaysMachines) {
  // The inner pair is the implementer, then the part. The names stand without the vendor, which
  // arm_model puts in front, as in "ARM Cortex-A53".
  const std::pair<std::pair<std::uint32_t, std::uint32_t>, const char*> cores[] = {
      {{0x41, 0xd03}, "Cortex-A53"},     {{0x41, 0xd05}, "Cortex-A55"},
      {{0x41, 0xd08}, "Cortex-A72"},     {{0x41, 0xd0b}, "Cortex-A76"},
      {{0x41, 0xd0c}, "Neoverse-N1"},    {{0x41, 0xd40}, "Neoverse-V1"},
      {{0x41, 0xd49}, "Neoverse-N2"},    {{0x41, 0xd4f}, "Neoverse-V2"},
      {{0x41, 0xd84}, "Neoverse-V3"},    {{0x41, 0xd8e}, "Neoverse-N3"},
      {{0x41, 0xd4a}, "Neoverse-E1"},    {{0x41, 0xd80}, "Cortex-A520"},
      {{0x41, 0xd81}, "Cortex-A720"},    {{0x41, 0xd82}, "Cortex-X4"},
      {{0x41, 0xd85}, "Cortex-X925"},    {{0x41, 0xd87}, "Cortex-A725"},
      {{0xc0, 0xac3}, "Ampere-1"},       {{0xc0, 0xac4}, "Ampere-1a"},
      {{0x61, 0x022}, "Icestorm-M1"},    {{0x61, 0x033}, "Avalanche-M2"},
      {{0x61, 0x042}, "Sawtooth-M3"},    {{0x61, 0x049}, "Everest-M3-Max"},
      {{0x61, 0x045}, "Everest-M3-Pro"}, {{0x61, 0x052}, "Donan-E-M4"},
      {{0x61, 0x053}, "Donan-P-M4"},     {{0x61, 0x044}, "Sawtooth-M3-Pro"},
      {{0x51, 0x001}, "Oryon"},          {{0x51, 0x804}, "Kryo-4XX-Gold"},
      {{0x4e, 0x004}, "Carmel"},         {{0x46, 0x001}, "A64FX"},
      {{0x43, 0x0af}, "ThunderX2-99xx"}, {{0x48, 0xd01}, "TaiShan-v110"},
  };
  for (const auto& [codes, name] : cores) {
    SCOPED_TRACE(name);
    const auto* implementer = find_arm_implementer(codes.first);
    // Ends the test on failure, because the next line dereferences the pointer; the remaining
    // cores are then not checked.
    ASSERT_NE(implementer, nullptr);
    EXPECT_EQ(find_arm_part(*implementer, codes.second), name);
  }
}

}  // namespace
}  // namespace corvane::linux
