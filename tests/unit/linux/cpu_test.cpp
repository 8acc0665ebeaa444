#include <gtest/gtest.h>

#include "core/exit_request.h"
#include "platform/linux/cpuinfo.h"
#include "unit/linux/linux_harness.h"
#include "unit/linux/sysfs_tree.h"

namespace corvane::linux {
namespace {

using testing::fixture;
using testing::LinuxHarness;
using testing::SysfsTree;
using testing::TempDir;

// Flags lines as real kernels print them for each kind of CPU.
TEST(CpuInfoParsers, SseLevelIsTheHighestStepOfTheLadder) {
  struct Case {
    const char* name;
    const char* flags;
    const char* level;
  };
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

TEST(CpuInfoParsers, LabelValueNeedsTextAndLineBreak) {
  EXPECT_EQ(label_value("model name\t: \nmodel name\t: Xeon\n", "model name\t: "), "Xeon");
  EXPECT_EQ(label_value("model name\t: Xeon", "model name\t: "), std::nullopt);
  EXPECT_EQ(label_value("cpu cores\t: 8\n", "model name\t: "), std::nullopt);
  EXPECT_EQ(first_block("a\nb\n\nc\n"), "a\nb\n");
  EXPECT_TRUE(is_arm_machine("aarch64\n"));
  EXPECT_TRUE(is_arm_machine("armv7l\n"));
  EXPECT_FALSE(is_arm_machine("x86_64\n"));
  EXPECT_FALSE(is_arm_machine("riscv64\n"));
}

TEST(LinuxCpu, LaptopEntryInFieldOrder) {
  LinuxHarness h(fixture("linux/laptop"));
  h.manager().cpu_info();
  const Report expected = Report::parse(R"([{"Intel(R) Core(TM) i7-10850H CPU @ 2.70GHz": {
      "SSE": "SSE4.2", "SSSE3": "Supported", "Cores": "6", "Threads": 12}}])");
  EXPECT_EQ(h.info["CPU"], expected);
  EXPECT_TRUE(h.codename_calls.empty()) << "offline: no codename lookup";
}

TEST(LinuxCpu, OnlineCodenameComesLastAndUsesTheVendorGuess) {
  struct Case {
    const char* machine;
    const char* model;
    const char* vendor;
  };
  const Case cases[] = {
      {"linux/laptop", "Intel(R) Core(TM) i7-10850H CPU @ 2.70GHz", "intel"},
      // The padded AMD brand string reaches neither the name nor the lookup with its blanks.
      {"linux/amd-desktop", "AMD Ryzen 7 5800X 8-Core Processor", "amd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    LinuxHarness h(fixture(c.machine), "x86_64\n", /*offline=*/false);
    h.codename = "Comet Lake";
    h.manager().cpu_info();
    ASSERT_EQ(h.codename_calls.size(), 1u);
    EXPECT_EQ(h.codename_calls[0].first, c.model);
    EXPECT_EQ(h.codename_calls[0].second, c.vendor);
    const auto& fields = h.info["CPU"][0][c.model];
    EXPECT_EQ(fields.back(), "Comet Lake");
    EXPECT_EQ(std::prev(fields.end()).key(), "Codename");
  }
}

TEST(LinuxCpu, EmptyCodenameLeavesTheFieldOut) {
  LinuxHarness h(fixture("linux/laptop"), "x86_64\n", /*offline=*/false);
  h.manager().cpu_info();
  EXPECT_FALSE(h.info["CPU"][0].front().contains("Codename"));
}

TEST(LinuxCpu, KvmGuestCountsTwoThreadsWithSse3ButNoSsse3) {
  LinuxHarness h(fixture("linux/vm"));
  h.manager().cpu_info();
  const Report expected = Report::parse(R"([{"Common KVM processor": {
      "SSE": "SSE3", "SSSE3": "Not Available", "Cores": "1", "Threads": 2}}])");
  EXPECT_EQ(h.info["CPU"], expected);
}

TEST(LinuxCpu, ArmBoard) {
  for (const char* machine : {"aarch64\n", "armv7l\n"}) {
    SCOPED_TRACE(machine);
    LinuxHarness h(fixture("linux/arm-board"), machine, /*offline=*/false);
    h.manager().cpu_info();
    EXPECT_EQ(h.info["CPU"], Report::parse(R"([{"BCM2835": {"Threads": 4, "ARM Version": "8"}}])"));
    EXPECT_TRUE(h.codename_calls.empty()) << "no codename lookup on ARM";
  }
}

TEST(LinuxCpu, MissingLinesLeaveFieldsOut) {
  struct Case {
    const char* name;
    const char* machine;
    const char* cpuinfo;
    const char* expected;
  };
  const Case cases[] = {
      {"no flags line", "x86_64\n",
       "processor\t: 0\nmodel name\t: Pentium\ncpu cores\t: 1\n\nprocessor\t: 1\n",
       R"({"Pentium": {"Cores": "1", "Threads": 2}})"},
      {"no cores line", "x86_64\n", "processor\t: 0\nmodel name\t: Pentium\nflags\t\t: sse\n",
       R"({"Pentium": {"SSE": "SSE", "SSSE3": "Not Available", "Threads": 1}})"},
      {"no qualifying SSE flag", "x86_64\n", "processor\t: 0\nmodel name\t: Old\nflags\t\t: fpu\n",
       R"({"Old": {"SSSE3": "Not Available", "Threads": 1}})"},
      {"no processor lines", "x86_64\n", "model name\t: Odd\n", R"({"Odd": {}})"},
      {"riscv takes the x86 branch", "riscv64\n", "processor\t: 0\nmodel name\t: U74\n",
       R"({"U74": {"Threads": 1}})"},
      {"ARM without CPU architecture", "aarch64\n", "processor\t: 0\nHardware\t: BCM2711\n",
       R"({"BCM2711": {"Threads": 1}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("proc/cpuinfo", c.cpuinfo);
    LinuxHarness h(dir.path(), c.machine);
    h.manager().cpu_info();
    EXPECT_EQ(h.info["CPU"], Report::array({Report::parse(c.expected)}));
  }
}

TEST(LinuxCpu, FatalPathsEndThroughTheCpuError) {
  struct Case {
    const char* name;
    const char* machine;
    const char* cpuinfo;  // nullptr: /proc/cpuinfo is a directory, so reading it fails
    const char* console;
    const char* log;
  };
  const Case cases[] = {
      {"unreadable", "x86_64\n", nullptr, "Is a directory",
       "CRITICAL: Failed to obtain CPU information. This should not happen. \n\t^^^^^^^^^"
       "/proc/cpuinfo: Is a directory"},
      {"model only in the second block", "x86_64\n",
       "processor\t: 0\n\nprocessor\t: 1\nmodel name\t: Late\n", "AMBIGUOUS ISSUE",
       "CRITICAL: Failed to obtain basic CPU information (PROC_FS)"},
      {"empty file", "x86_64\n", "", "AMBIGUOUS ISSUE",
       "CRITICAL: Failed to obtain basic CPU information (PROC_FS)"},
      {"ARM without Hardware", "aarch64\n", "processor\t: 0\nCPU architecture: 8\n",
       "AMBIGUOUS ISSUE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SysfsTree tree(dir);
    if (c.cpuinfo) {
      tree.write("proc/cpuinfo", c.cpuinfo);
    } else {
      tree.mkdir("proc/cpuinfo");
    }
    LinuxHarness h(dir.path(), c.machine);
    try {
      h.manager().cpu_info();
      ADD_FAILURE() << "cpu_info returned";
    } catch (const ExitRequest& request) {
      EXPECT_EQ(request.status, 0);
    }
    EXPECT_NE(h.console.output.find("Something went wrong during 'CPU' discovery."),
              std::string::npos);
    EXPECT_NE(h.console.output.find(c.console), std::string::npos) << h.console.output;
    EXPECT_NE(h.log().find(c.log), std::string::npos) << h.log();
    if (*c.log) {
      EXPECT_NE(h.log().find("| linux | CRITICAL"), std::string::npos);
    }
  }
}

TEST(LinuxCpu, UnameRunsOncePerManager) {
  LinuxHarness h(fixture("linux/laptop"));
  h.manager().cpu_info();
  h.info.erase("CPU");
  h.manager().cpu_info();
  EXPECT_EQ(h.runner.calls, (std::vector<std::vector<std::string>>{{"uname", "-m"}}));
  EXPECT_EQ(h.info["CPU"].size(), 1u);
}

TEST(LinuxCpu, UnameMissingTakesTheX86Branch) {
  LinuxHarness h(fixture("linux/laptop"));
  h.runner.table.clear();
  h.manager().cpu_info();
  EXPECT_TRUE(h.info["CPU"][0].contains("Intel(R) Core(TM) i7-10850H CPU @ 2.70GHz"));
  EXPECT_NE(h.debug.str().find("Could not run 'uname -m'"), std::string::npos);
}

}  // namespace
}  // namespace corvane::linux
