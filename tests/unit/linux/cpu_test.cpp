/*
 * Drives cpu_info over fixture machines and small cpuinfo texts and compares the resulting CPU
 * category with expected JSON. The harness takes the root, the machine type, which selects the ARM
 * or the x86 reading, and whether the run is offline, as it is by default. Missing optional lines
 * drop single fields, but a missing model name ends the run through ExitRequest.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/exit_request.h"
#include "unit/linux/arm_cpuinfo.h"
#include "unit/linux/linux_harness.h"
#include "unit/linux/sysfs_tree.h"

namespace corvane::linux {
namespace {

using testing::arm_block;
using testing::fixture;
using testing::LinuxHarness;
using testing::SysfsTree;
using testing::TempDir;

// Cores is text taken over from the file, while Threads is a number counted from the processor
// lines, hence "6" beside 12.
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
    // The harness returns this text from the lookup and records each call as a pair of model and
    // vendor.
    h.codename = "Comet Lake";
    h.manager().cpu_info();
    ASSERT_EQ(h.codename_calls.size(), 1u);
    EXPECT_EQ(h.codename_calls[0].first, c.model);
    EXPECT_EQ(h.codename_calls[0].second, c.vendor);
    const auto& fields = h.info["CPU"][0][c.model];
    // The value and the key are both read from the end of the entry, which proves the field's
    // position and not just its presence.
    EXPECT_EQ(fields.back(), "Comet Lake");
    EXPECT_EQ(std::prev(fields.end()).key(), "Codename");
  }
}

// The harness's codename is left unset, so the lookup runs but yields nothing; an empty result
// must not become an empty field.
TEST(LinuxCpu, EmptyCodenameLeavesTheFieldOut) {
  LinuxHarness h(fixture("linux/laptop"), "x86_64\n", /*offline=*/false);
  h.manager().cpu_info();
  EXPECT_FALSE(h.info["CPU"][0].front().contains("Codename"));
}

// The model name itself contains the word "processor", yet the count must stay at two. SSE3 and
// SSSE3 are separate answers here: the first is present, the second is not.
TEST(LinuxCpu, KvmGuestCountsTwoThreadsWithSse3ButNoSsse3) {
  LinuxHarness h(fixture("linux/vm"));
  h.manager().cpu_info();
  const Report expected = Report::parse(R"([{"Common KVM processor": {
      "SSE": "SSE3", "SSSE3": "Not Available", "Cores": "1", "Threads": 2}}])");
  EXPECT_EQ(h.info["CPU"], expected);
}

// Both ARM machine types give the same entry, without SSE fields, and run online to show that the
// lookup is skipped because of the architecture and not for lack of a network.
TEST(LinuxCpu, ArmBoard) {
  for (const char* machine : {"aarch64\n", "armv7l\n"}) {
    SCOPED_TRACE(machine);
    LinuxHarness h(fixture("linux/arm-board"), machine, /*offline=*/false);
    h.manager().cpu_info();
    EXPECT_EQ(h.info["CPU"], Report::parse(R"([{"BCM2835": {"Threads": 4, "ARM Version": "8"}}])"));
    EXPECT_TRUE(h.codename_calls.empty()) << "no codename lookup on ARM";
  }
}

// A Hardware line with a value gives the name; otherwise the implementer and part codes do, joined
// by " + " when cores differ. With no processor line the entry holds no fields, since neither a
// thread count nor an architecture was found.
TEST(LinuxCpu, ArmWithoutHardwareNamesTheCores) {
  struct Case {
    const char* name;
    std::string cpuinfo;
    const char* expected;
  };
  const Case cases[] = {
      {"mainline kernel", arm_block(0, "0x41", "0xd05") + arm_block(1, "0x41", "0xd0b"),
       R"({"ARM Cortex-A55 + ARM Cortex-A76": {"Threads": 2, "ARM Version": "8"}})"},
      {"a Hardware line still wins", arm_block(0, "0x41", "0xd08") + "Hardware\t: BCM2835\n",
       R"({"BCM2835": {"Threads": 1, "ARM Version": "8"}})"},
      {"an empty Hardware value does not count", "Hardware\t: \n" + arm_block(0, "0x41", "0xd03"),
       R"({"ARM Cortex-A53": {"Threads": 1, "ARM Version": "8"}})"},
      {"no processor lines", "CPU implementer\t: 0x61\nCPU part\t: 0x023\n",
       R"({"Apple Firestorm-M1": {}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("proc/cpuinfo", c.cpuinfo);
    LinuxHarness h(dir.path(), "aarch64\n", /*offline=*/false);
    h.manager().cpu_info();
    // The category is a list of entries, so the single expected entry is wrapped in an array.
    EXPECT_EQ(h.info["CPU"], Report::array({Report::parse(c.expected)}));
    EXPECT_TRUE(h.codename_calls.empty()) << "no codename lookup on ARM";
    // Naming the cores from their codes counts as success, so the failure message must not show
    // up.
    EXPECT_EQ(h.debug.str().find("Failed to obtain model name"), std::string::npos);
  }
}

// Each absent line costs its own fields. Without flags both SSE and SSSE3 go, but a flags line
// with no SSE step still gives SSSE3 as "Not Available". No processor lines means no Threads
// field, not a count of 0.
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

// The model name has to stand in the first block: in the second case it follows an empty line and
// is not found. On ARM a part code without its implementer is not enough either. Every case must
// leave through ExitRequest with status 0, after telling the user which category failed.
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
      {"ARM without Hardware or implementer/part pair", "aarch64\n",
       "processor\t: 0\nCPU architecture: 8\nCPU part\t: 0xd0c\n", "AMBIGUOUS ISSUE", ""},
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
      // Records the failure without leaving the test, so the console and log checks below still
      // run.
      ADD_FAILURE() << "cpu_info returned";
    } catch (const ExitRequest& request) {
      EXPECT_EQ(request.status, 0);
    }
    EXPECT_NE(h.console.output.find("Something went wrong during 'CPU' discovery."),
              std::string::npos);
    EXPECT_NE(h.console.output.find(c.console), std::string::npos) << h.console.output;
    // An empty expected text is found at position 0, so the ARM case passes here and skips the
    // check below.
    EXPECT_NE(h.log().find(c.log), std::string::npos) << h.log();
    if (*c.log) {
      EXPECT_NE(h.log().find("| linux | CRITICAL"), std::string::npos);
    }
  }
}

// The machine type must come from somewhere other than a started process, on repeated runs too.
// Erasing the category first lets the second run build it anew, and the size shows one entry and
// not two.
TEST(LinuxCpu, TheMachineTypeRunsNoCommand) {
  LinuxHarness h(fixture("linux/laptop"));
  h.manager().cpu_info();
  h.info.erase("CPU");
  h.manager().cpu_info();
  EXPECT_TRUE(h.runner.calls.empty());
  EXPECT_EQ(h.info["CPU"].size(), 1u);
  EXPECT_EQ(h.debug.str().find("Could not run 'uname -m'"), std::string::npos);
}

// An empty machine type stands for one that could not be found out: the problem is noted in the
// debug text, and discovery goes on and still finds the model.
TEST(LinuxCpu, UnknownMachineTypeTakesTheX86Branch) {
  LinuxHarness h(fixture("linux/laptop"), "");
  h.manager().cpu_info();
  EXPECT_TRUE(h.info["CPU"][0].contains("Intel(R) Core(TM) i7-10850H CPU @ 2.70GHz"));
  EXPECT_NE(h.debug.str().find("Could not run 'uname -m'"), std::string::npos);
}

}  // namespace
}  // namespace corvane::linux
