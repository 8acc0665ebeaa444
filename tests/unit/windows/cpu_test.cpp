// The Windows CPU step: WMI's processor, the SSE level and SSSE3 from CPUID, the codename, and
// the machine-type check of the executor.
#include <gtest/gtest.h>

#include "core/exit_request.h"
#include "platform/windows/cpuid.h"
#include "sys/text.h"
#include "unit/windows/windows_rig.h"

namespace corvane {
namespace {

using testing::leaf1;
using testing::WindowsRig;
using testing::wmi_int;
using testing::wmi_null;
using testing::wmi_text;

constexpr std::uint32_t kSse = 1U << 25, kSse2 = 1U << 26;     // EDX
constexpr std::uint32_t kSse3 = 1U << 0, kSsse3 = 1U << 9;     // ECX
constexpr std::uint32_t kSse41 = 1U << 19, kSse42 = 1U << 20;  // ECX

void add_processor(WindowsRig& rig, std::string name = "AMD Ryzen 7 3700X 8-Core Processor   ") {
  rig.wmi.add("Win32_Processor", {{"Manufacturer", wmi_text("AuthenticAMD")},
                                  {"Name", wmi_text(std::move(name))},
                                  {"NumberOfCores", wmi_int(8)},
                                  {"NumberOfLogicalProcessors", wmi_int(16)}});
}

TEST(WindowsSse, TheLastSetRowOfTheProbeTableWins) {
  struct Case {
    const char* name;
    std::uint32_t ecx, edx;
    const char* sse;
    const char* ssse3;
  };
  const Case cases[] = {
      {"all up to 4.2", kSse3 | kSse41 | kSse42 | kSsse3, kSse | kSse2, "SSE4.2", "Supported"},
      {"4.1 without 4.2", kSse3 | kSse41, kSse | kSse2, "SSE4.1", "Not Available"},
      {"no SSE bit", kSsse3, 0, "Unknown", "Supported"},
      {"4.2 without 4.1", kSse42, kSse, "SSE4.2", "Not Available"},
      {"SSE alone", 0, kSse, "SSE", "Not Available"},
      {"SSE2 alone", 0, kSse2, "SSE2", "Not Available"},
      {"SSE3 over SSE2", kSse3, kSse2, "SSE3", "Not Available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    add_processor(rig);
    rig.cpuid.leaves[{1, 0}] = leaf1(c.ecx, c.edx);
    rig.manager().cpu_info();
    const auto& fields = rig.info["CPU"][0].front();
    EXPECT_EQ(fields["SSE"], c.sse);
    EXPECT_EQ(fields["SSSE3"], c.ssse3);
    // One call per probe row, then one for SSSE3, all on leaf 1 sub-leaf 0.
    EXPECT_EQ(rig.cpuid.calls.size(), 6U);
  }
}

TEST(WindowsCpu, EntryHoldsWmiCountsThenCpuidFieldsThenTheCodenameOnline) {
  WindowsRig rig(/*offline_mode=*/false);
  add_processor(rig);
  rig.cpuid.leaves[{1, 0}] = {0x00870F10, 0x00100800, 0x7ED8320B, 0x178BFBFF};
  rig.codename = "Matisse";
  rig.manager().cpu_info();
  // The name keeps WMI's trailing blanks; the codename lookup gets WMI's vendor text.
  EXPECT_EQ(rig.info["CPU"].dump(),
            R"([{"AMD Ryzen 7 3700X 8-Core Processor   ":{"Cores":8,"Threads":16,"SSE":"SSE4.2",)"
            R"("SSSE3":"Supported","Codename":"Matisse"}}])");
  ASSERT_EQ(rig.codename_calls.size(), 1U);
  EXPECT_EQ(rig.codename_calls[0].first, "AMD Ryzen 7 3700X 8-Core Processor   ");
  EXPECT_EQ(rig.codename_calls[0].second, "AuthenticAMD");
  EXPECT_TRUE(rig.has_line(
      "--> [CPU]: Attempting to fetch relevant information of current CPU... — (WMI)", "yellow"));
  EXPECT_TRUE(rig.has_line(
      "--> [CPU]: Successfully obtained relevant information of current CPU! — (WMI)", "green"));
  EXPECT_TRUE(
      rig.has_line("--> [CPU]: Attempting to fetch highest SSE version instruction set and SSSE3 "
                   "availability...",
                   "yellow"));
  EXPECT_TRUE(rig.has_line("--> [CPU]: Successfully obtained highest SSE version instruction set!",
                           "green"));
  EXPECT_TRUE(rig.records().empty());
}

TEST(WindowsCpu, OfflineOrAnEmptyCodenameAddsNoField) {
  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline);
    WindowsRig rig(offline);
    add_processor(rig);
    rig.codename = offline ? "Matisse" : "";
    rig.manager().cpu_info();
    EXPECT_FALSE(rig.info["CPU"][0].front().contains("Codename"));
    EXPECT_EQ(rig.codename_calls.size(), offline ? 0U : 1U);
  }
}

TEST(WindowsCpu, ArmMachineListsTheProcessorWithoutSseFieldsAndOneWarning) {
  for (const char* machine : {"ARM64", "arm64", "IA64"}) {
    SCOPED_TRACE(machine);
    WindowsRig rig(/*offline_mode=*/false, machine);
    add_processor(rig, "Snapdragon(R) X Elite - X1E78100 - Qualcomm(R) Oryon(TM) CPU");
    rig.codename = "Oryon";
    rig.manager().cpu_info();
    EXPECT_EQ(rig.info["CPU"].dump(),
              R"([{"Snapdragon(R) X Elite - X1E78100 - Qualcomm(R) Oryon(TM) CPU":)"
              R"({"Cores":8,"Threads":16,"Codename":"Oryon"}}])");
    EXPECT_TRUE(rig.cpuid.calls.empty());
    EXPECT_EQ(rig.records(),
              std::vector<std::string>{
                  "win | WARNING: Failed to obtain SSE version and SSSE3 availability (CPUID) – "
                  "Non-critical, ignoring\n\t^^^^^^^^^Only available for x86"});
  }
}

TEST(WindowsCpu, ExecutorServesOnlyX86MachineTypes) {
  testing::FakeCpuid cpuid;
  for (const char* machine : {"AMD64", "x86_64", "x86", "i686"}) {
    SCOPED_TRACE(machine);
    EXPECT_NO_THROW(windows::CPUID(cpuid, machine));
  }
  for (const char* machine : {"ARM64", "aarch64", "amd64", "", "IA64"}) {
    SCOPED_TRACE(machine);
    try {
      windows::CPUID executor(cpuid, machine);
      ADD_FAILURE() << "no error";
    } catch (const windows::CpuidUnavailable& e) {
      EXPECT_STREQ(e.what(), "Only available for x86");
    }
  }
  cpuid.leaves[{7, 0}] = {1, 2, 3, 0x80000000};
  const windows::CPUID executor(cpuid, "x86");
  EXPECT_EQ(executor(7), (std::array<std::uint32_t, 4>{1, 2, 3, 0x80000000}));
  EXPECT_TRUE(windows::is_set(executor, 7, 0, 3, 31));
  EXPECT_FALSE(windows::is_set(executor, 7, 0, 0, 1));
  EXPECT_TRUE(windows::is_set(executor, 7, 0, 1, 1));
  EXPECT_EQ(cpuid.calls.back(), (std::pair<std::uint32_t, std::uint32_t>{7, 0}));
}

TEST(WindowsCpu, FailedProcessorReadIsFatal) {
  struct Case {
    const char* name;
    void (*setup)(WindowsRig&);
    const char* error;
  };
  const Case cases[] = {
      {"class fails",
       [](WindowsRig& rig) {
         rig.wmi.fail("Win32_Processor", WmiError(0x80041003, "Access denied"));
       },
       "Access denied (0x80041003)"},
      {"no instance", [](WindowsRig& rig) { rig.wmi.cimv2["Win32_Processor"]; },
       "no instance of Win32_Processor"},
      {"property missing",
       [](WindowsRig& rig) {
         rig.wmi.add("Win32_Processor",
                     {{"Manufacturer", wmi_text("GenuineIntel")}, {"Name", wmi_text("X")}});
       },
       "Not found (0x80041002)"},
      {"null name",
       [](WindowsRig& rig) {
         rig.wmi.add("Win32_Processor", {{"Manufacturer", wmi_text("GenuineIntel")},
                                         {"Name", wmi_null()},
                                         {"NumberOfCores", wmi_int(4)},
                                         {"NumberOfLogicalProcessors", wmi_int(8)}});
       },
       "Name is null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    c.setup(rig);
    EXPECT_THROW(rig.manager().cpu_info(), ExitRequest);
    EXPECT_EQ(rig.info["CPU"], Report::array());
    EXPECT_EQ(rig.records(),
              std::vector<std::string>{
                  std::string("win | CRITICAL: Failed to obtain CPU information. This should not "
                              "happen. \n\t^^^^^^^^^") +
                  c.error});
    EXPECT_NE(rig.debug_text().find(
                  color_text("--> [CPU]: Failed to obtain critical information – this should not "
                             "happen; aborting!",
                             "red") +
                  "\n\t^^^^^^^" + c.error),
              std::string::npos);
  }
}

TEST(WindowsDump, CategoriesInOrderWithTheirLinesAndTheSkipRule) {
  WindowsRig rig;
  add_processor(rig);
  rig.off_data = {"GPU", "Memory", "Network", "Audio", "Input", "Storage", "USB"};
  rig.info["Motherboard"] = Report::object();
  rig.info["Motherboard"]["Model"] = "kept";
  rig.manager().dump();
  // The board holds data: it is not fetched again, and no WMI board listing is made.
  EXPECT_EQ(rig.info["Motherboard"]["Model"], "kept");
  EXPECT_EQ(rig.wmi.calls, (std::vector<std::string>{"connect ", "list Win32_Processor"}));
  EXPECT_EQ(rig.debug_text().rfind("--> [WINDOWS]: Attempting to fetch CPU information...\n", 0),
            0U);
  EXPECT_EQ(rig.debug_text().find("Motherboard information"), std::string::npos);

  // A second dump with the CPU already there leaves it untouched.
  rig.info["CPU"][0] = make_entry("mine", Report::object({{"Cores", 1}}));
  rig.off_data.clear();
  rig.debug.str("");
  rig.manager().dump();
  EXPECT_EQ(rig.info["CPU"].dump(), R"([{"mine":{"Cores":1}}])");
  const std::string text = rig.debug_text();
  std::size_t at = 0;
  for (const char* what : {"GPU", "RAM", "NIC", "Audio", "Input device", "Storage", "USB"}) {
    at = text.find(std::string("--> [WINDOWS]: Attempting to fetch ") + what + " information...\n",
                   at);
    ASSERT_NE(at, std::string::npos) << what;
  }
}

TEST(WindowsDump, CpuOnTheOffDataListMakesNoProcessorQuery) {
  WindowsRig rig;
  add_processor(rig);
  rig.off_data = {"CPU",   "Motherboard", "GPU",     "Memory", "Network",
                  "Audio", "Input",       "Storage", "USB"};
  rig.manager().dump();
  EXPECT_EQ(rig.wmi.calls, std::vector<std::string>{"connect "});
  EXPECT_TRUE(rig.cpuid.calls.empty());
  EXPECT_TRUE(rig.info.empty());
  EXPECT_EQ(rig.debug_text(), "");
}

TEST(WindowsManager, ConstructorConnectsToTheDefaultNamespaceAndPassesItsError) {
  WindowsRig rig;
  rig.wmi.connect_error = WmiError(0x80070005, "Access is denied.");
  try {
    rig.manager();
    ADD_FAILURE() << "no error";
  } catch (const WmiError& e) {
    EXPECT_STREQ(e.what(), "Access is denied. (0x80070005)");
  }
}

}  // namespace
}  // namespace corvane
