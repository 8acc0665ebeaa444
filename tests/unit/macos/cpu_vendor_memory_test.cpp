// CPU from sysctl, Vendor from the platform expert and Memory from the memory node, with their
// failure lines and log records.
#include <gtest/gtest.h>

#include "core/exit_request.h"
#include "platform/macos/cpu_features.h"
#include "platform/macos/memory_sizes.h"
#include "support/macos_fakes.h"
#include "sys/text.h"

namespace corvane {
namespace {

using testing::cf_data;
using testing::cf_string;
using testing::hex_of;
using testing::Json;
using testing::mac_entry;
using testing::mac_section;
using testing::MacRig;

Json platform_expert(Json properties) {
  return mac_entry(1, "IOPlatformExpertDevice", {"IOService"}, std::move(properties));
}

Json no_registry() { return mac_section({}); }

TEST(MacSseLevel, TakesTheHighestRungOfWholeItems) {
  struct Case {
    const char* features;
    const char* level;
  } cases[] = {
      {"FPU SSE SSE2 SS SSE3 SSSE3 SSE4.1 SSE4.2 OSXSAVE", "SSE4.2"},
      {"SSE4.2 SSE SSE2", "SSE4.2"},
      {"sse sse2 sse3", "SSE3"},  // written as the step is named, whatever the line's case
      {"SSE SSE2 SSE4A", "SSE2"},  // whole items only: SSE4A is not on the ladder
      {"SSSE3 SSE", "SSE"},
      {"FPU VME", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    EXPECT_EQ(mac_sse_level(c.features), c.level);
  }
}

TEST(MacCpu, IntelMacGivesAllFieldsInOrder) {
  MacRig rig(no_registry(), /*offline_mode=*/false);
  rig.intel_cpu("FPU SSE SSE2 SSE3 SSE4.1 SSE4.2");
  rig.codename = "Coffee Lake";
  rig.manager().cpu_info();
  EXPECT_EQ(rig.info["CPU"].dump(),
            R"j([{"Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz":{"Cores":"6 cores","Threads":)j"
            R"j("12 threads","SSE":"SSE4.2","SSSE3":"Not Available","Codename":"Coffee Lake"}}])j");
  EXPECT_EQ(rig.manager().vendor(), std::optional<std::string>("intel"));
  EXPECT_EQ(rig.codename_calls, (std::vector<std::pair<std::string, std::string>>{
                                    {"Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz", "intel"}}));
  EXPECT_TRUE(rig.has_line(
      "--> [CPU]: Successfully obtained highest SSE version instruction set! — (SYSCTL)", "green"));
  EXPECT_EQ(rig.log(), "");
}

TEST(MacCpu, AppleSiliconHasNoInstructionSets) {
  MacRig rig(no_registry(), /*offline_mode=*/false);
  rig.apple_cpu();
  rig.codename = "APL1102";
  rig.manager().cpu_info();
  EXPECT_EQ(rig.info["CPU"].dump(),
            R"j([{"Apple M1":{"Cores":"8 cores","Threads":"8 threads","Codename":"APL1102"}}])j");
  EXPECT_EQ(rig.manager().vendor(), std::optional<std::string>("apple"));
  EXPECT_EQ(rig.codename_calls.at(0).second, "apple");
  EXPECT_TRUE(rig.has_line(
      "--> [CPU]: Unable to fetch instruction sets list – Apple ARM64 machine - ignoring! — "
      "(SYSCTL)",
      "red"));
}

TEST(MacCpu, OfflineBuildsNoCodename) {
  MacRig rig(no_registry());
  rig.intel_cpu();
  rig.manager().cpu_info();
  EXPECT_TRUE(rig.codename_calls.empty());
  EXPECT_FALSE(rig.info["CPU"][0].front().contains("Codename"));
}

TEST(MacCpu, FailuresOfTheOptionalValues) {
  struct Case {
    const char* name;
    std::vector<std::string> failing;
    std::string fields;
    std::optional<std::string> vendor;
    std::string log;
  } cases[] = {
      {"vendor fails",
       {"machdep.cpu.vendor"},
       R"j({"Cores":"6 cores","Threads":"12 threads"})j",
       std::nullopt,
       "mac | WARNING: Failed to access CPUID instruction – (Intel(R) Core(TM) i7-8700B CPU @ "
       "3.20GHz)\n\t^^^^^^^^^sysctl machdep.cpu.vendor: exited with status 1\n"},
      {"features fail",
       {"machdep.cpu.features"},
       R"j({"Cores":"6 cores","Threads":"12 threads"})j",
       std::nullopt,
       "mac | WARNING: Failed to access CPUID instruction – (Intel(R) Core(TM) i7-8700B CPU @ "
       "3.20GHz)\n\t^^^^^^^^^sysctl machdep.cpu.features: exited with status 1\n"},
      {"listing fails",
       {"machdep.cpu"},
       R"j({"Cores":"6 cores","Threads":"12 threads"})j",
       std::nullopt,
       "mac | WARNING: Failed to list CPU values – (Intel(R) Core(TM) i7-8700B CPU @ "
       "3.20GHz)\n\t^^^^^^^^^sysctl machdep.cpu: exited with status 1\n"},
      {"core count fails",
       {"machdep.cpu.core_count"},
       R"j({"Threads":"12 threads","SSE":"SSE4.2","SSSE3":"Supported"})j",
       "intel",
       "mac | ERROR: Failed to obtain core count for Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz "
       "(SYSCTL)\n\t^^^^^^^^^sysctl machdep.cpu.core_count: exited with status 1\n"},
      {"thread count fails",
       {"machdep.cpu.thread_count"},
       R"j({"Cores":"6 cores","SSE":"SSE4.2","SSSE3":"Supported"})j",
       "intel",
       "mac | ERROR: Failed to obtain thread count for Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz "
       "(SYSCTL)\n\t^^^^^^^^^sysctl machdep.cpu.thread_count: exited with status 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacRig rig(no_registry());
    rig.intel_cpu();
    for (const auto& name : c.failing) rig.runner.add({"sysctl", name}, "", 1);
    rig.manager().cpu_info();
    EXPECT_EQ(rig.info["CPU"][0].front().dump(), c.fields);
    EXPECT_EQ(rig.manager().vendor(), c.vendor);
    EXPECT_EQ(rig.log(), c.log);
  }
}

TEST(MacCpu, NoModelEndsTheProgram) {
  for (const auto& [output, status, error] : std::vector<std::tuple<std::string, int, std::string>>{
           {"", 1, "sysctl machdep.cpu.brand_string: exited with status 1"},
           {"nothing useful\n", 0,
            "sysctl machdep.cpu.brand_string: no value in 'nothing useful'"}}) {
    SCOPED_TRACE(error);
    MacRig rig(no_registry());
    rig.runner.add({"sysctl", "machdep.cpu.brand_string"}, output, status);
    EXPECT_THROW(rig.manager().cpu_info(), ExitRequest);
    EXPECT_EQ(rig.log(),
              "mac | CRITICAL: Failed to obtain CPU information. This should not happen. "
              "\n\t^^^^^^^^^" +
                  error + "\n");
    EXPECT_NE(rig.debug_text().find(
                  "this should not happen; aborting! — (SYSCTL)\x1b[0m\n\t^^^^^^^" + error),
              std::string::npos);
    EXPECT_FALSE(rig.info.contains("CPU"));
  }
  MacRig rig(no_registry());
  EXPECT_THROW(rig.manager().cpu_info(), ExitRequest);  // sysctl cannot even be started
}

TEST(MacVendor, ModelAndManufacturerWithoutNuls) {
  MacRig rig(
      mac_section({platform_expert({{"model", cf_data("4d6163426f6f6b50726f31352c3100")},
                                    {"manufacturer", cf_data("4170706c650020496e632e00")}})}));
  rig.manager().vendor_info();
  EXPECT_EQ(rig.info["Vendor"].dump(),
            R"j({"Model":"MacBookPro15,1","Manufacturer":"Apple Inc."})j");
  rig.expect_balanced();
}

TEST(MacVendor, FailuresLeaveTheCategoryAbsent) {
  struct Case {
    const char* name;
    Json section;
    std::string error;
  } cases[] = {
      {"no platform expert", no_registry(), "no IOPlatformExpertDevice in the registry"},
      {"model missing", mac_section({platform_expert({{"manufacturer", cf_data("4100")}})}),
       "'model' is missing"},
      {"model a string",
       mac_section(
           {platform_expert({{"model", cf_string("Mac")}, {"manufacturer", cf_data("41")}})}),
       "'model' is not a byte string"},
      {"not UTF-8",
       mac_section(
           {platform_expert({{"model", cf_data("ff00")}, {"manufacturer", cf_data("41")}})}),
       "'utf-8' codec can't decode the 'model' bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacRig rig(c.section);
    rig.manager().vendor_info();
    EXPECT_FALSE(rig.info.contains("Vendor"));
    EXPECT_NE(rig.debug_text().find("Failed to obtain information about motherboard/vendor – "
                                    "critical! — (IOKit)\x1b[0m\n\t^^^^^^^" +
                                    c.error),
              std::string::npos);
    EXPECT_EQ(rig.log(),
              "mac | WARNING: Failed to obtain vendor model/manufacturer for machine – "
              "Non-critical, ignoring.\n");
    rig.expect_balanced();
  }
}

TEST(MacVendor, OnlyTheFirstPlatformExpertIsTaken) {
  auto second = platform_expert({{"model", cf_data("4200")}, {"manufacturer", cf_data("4200")}});
  second["id"] = 2;
  MacRig rig(mac_section(
      {platform_expert({{"model", cf_data("4100")}, {"manufacturer", cf_data("4100")}}), second}));
  rig.manager().vendor_info();
  EXPECT_EQ(rig.info["Vendor"]["Model"], "A");
  EXPECT_EQ(rig.registry.count("IOIteratorNext"), 1u);
  rig.expect_balanced();
}

TEST(MacDump, OffDataNamesTheBoardEitherWay) {
  for (const char* off : {"Vendor", "Motherboard"}) {
    SCOPED_TRACE(off);
    MacRig rig(mac_section(
        {platform_expert({{"model", cf_data("4100")}, {"manufacturer", cf_data("4100")}})}));
    rig.off_data = {"CPU", off, "GPU", "Memory", "Network", "Audio", "Input", "Storage", "USB"};
    rig.manager().dump();
    EXPECT_TRUE(rig.info.empty());
    EXPECT_EQ(rig.registry.calls, std::vector<std::string>{});
  }
  MacRig rig(mac_section(
      {platform_expert({{"model", cf_data("4100")}, {"manufacturer", cf_data("4100")}})}));
  rig.off_data = {"CPU", "GPU", "Memory", "Network", "Audio", "Input", "Storage", "USB"};
  rig.manager().dump();
  EXPECT_EQ(rig.debug_text().substr(0, 61),
            "--> [OSX]: Attempting to fetch Baseboard information...\n\x1b[93m");
  EXPECT_TRUE(rig.info.contains("Vendor"));
  // A filled category is not read again.
  const auto calls = rig.registry.calls.size();
  rig.manager().dump();
  EXPECT_EQ(rig.registry.calls.size(), calls);
  rig.expect_balanced();
}

Json memory_node(Json properties) {
  auto node = mac_entry(9, "IOService", {}, std::move(properties));
  node["paths"] = Json::array({"IODeviceTree:/memory"});
  return node;
}

std::string texts(const std::vector<std::string>& items) {
  std::string hex;
  for (const auto& item : items) hex += hex_of(item);
  return hex;
}

TEST(MacMemory, WorkedExample) {
  MacRig rig(
      mac_section({memory_node({{"dimm-part-number", cf_data(texts({"ABC-123", "ABC-123"}))},
                                {"dimm-types", cf_data(texts({"DDR4", "DDR4"}))},
                                {"slot-names", cf_data(texts({"DIMM0/BANK 0", "DIMM1/BANK 1"}))},
                                {"reg", cf_data("0200000002")}})}));
  rig.manager().mem_info();
  EXPECT_EQ(
      rig.info["Memory"].dump(),
      R"j([{"ABC-123 (Part-Number)":{"Type":"DDR4","Slot":{"Bank":"DIMM0","Channel":"BANK 0"},)j"
      R"j("Capacity":"8192MB"}},{"ABC-123 (Part-Number)":{"Type":"DDR4","Slot":{"Bank":"DIMM1",)j"
      R"j("Channel":"BANK 1"},"Capacity":"8192MB"}}])j");
  EXPECT_EQ(rig.count_of("Obtained part-number of current RAM module!"), 2u);
  EXPECT_EQ(rig.log(), "");
  rig.expect_balanced();
}

TEST(MacMemory, ModuleSizes) {
  struct Case {
    const char* name;
    std::string reg;
    std::vector<std::uint64_t> mb;
  } cases[] = {
      {"one byte of 4", "04", {16384}},
      {"one byte of 1", "01", {4096}},
      {"zero bytes dropped", "00020000000400", {8192, 16384}},
      {"8-byte record of 4 GiB", "0100000000000000", {4096}},
      {"2 GiB", "0000000000000080", {2048}},
      {"6 GiB", "0100000000000080", {6144}},
      {"8 GiB then empty then 2 GiB",
       "0200000000000000"
       "0000000000000000"
       "0000000000000080",
       {8192, 2048}},
      {"16 GiB", "0400000000000000", {16384}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    macos::ByteString bytes;
    for (std::size_t i = 0; i < c.reg.size(); i += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(c.reg.substr(i, 2), nullptr, 16)));
    }
    EXPECT_EQ(macos::module_sizes_mb(bytes), c.mb);
  }
}

TEST(MacMemory, TextsAreCutAtNulsAndBlankPiecesDropped) {
  const macos::ByteString bytes = {' ', ' ', 0, 'A', ' ', 0, 0, 'B', 0};
  EXPECT_EQ(macos::memory_texts(bytes), (std::vector<std::string>{"A ", "B"}));
}

TEST(MacMemory, AppleSiliconAndMissingNodesLeaveTheCategoryAbsent) {
  {
    MacRig rig(mac_section({memory_node({{"dimm-part-number", cf_data(texts({"X"}))}})}));
    rig.apple_cpu();
    rig.manager().cpu_info();
    rig.manager().mem_info();
    EXPECT_FALSE(rig.info.contains("Memory"));
    EXPECT_TRUE(rig.has_line(
        "--> [MEMORY]: Unable to fetch RAM modules – RAM is built into the CPU! — (IOKit)", "red"));
    EXPECT_EQ(rig.registry.calls, std::vector<std::string>{});
  }
  auto unreadable = memory_node(Json::object());
  unreadable["properties"] = nullptr;
  for (const auto& section :
       {no_registry(), mac_section({memory_node(Json::object())}), mac_section({unreadable})}) {
    MacRig rig(section);
    rig.manager().mem_info();
    EXPECT_FALSE(rig.info.contains("Memory"));
    EXPECT_TRUE(
        rig.has_line("--> [MEMORY]: Failed to fetch RAM modules – critical! — (IOKit)", "red"));
    rig.expect_balanced();
  }
}

TEST(MacMemory, FailureLinesAndRecords) {
  struct Case {
    const char* name;
    Json properties;
    std::string memory;
    std::string line;
    std::string log;
  } cases[] = {
      {"size missing for a module empties the list",
       {{"dimm-part-number", cf_data(texts({"A", "B"}))},
        {"reg", cf_data("02")},
        {"dimm-types", cf_data(texts({"DDR4", "DDR4"}))}},
       "[]",
       "--> [MEMORY]: Failed to convert value to readable size – critical! — (IOKit/Memory)\x1b[0m"
       "\n\t^^^^^^^no size for RAM module 2 of 2",
       "mac | ERROR: Failed to convert value to readable size (IOKit/MemInfo)\n\t^^^^^^^^^no size "
       "for RAM module 2 of 2\n"
       "mac | WARNING: Couldn't properly determine information for RAM modules (IOKit/MemInfo)\n"
       "mac | WARNING: Couldn't properly determine information for RAM modules (IOKit/MemInfo)\n"},
      {"slot without a slash",
       {{"dimm-part-number", cf_data(texts({"A"}))}, {"slot-names", cf_data(texts({"DIMM0"}))}},
       R"j([{"A (Part-Number)":{}}])j",
       "--> [MEMORY]: Failed to obtain location of current RAM module – ignoring! — "
       "(IOKit/Memory)\x1b[0m\n\t^^^^^^^'DIMM0' does not hold exactly one '/'",
       "mac | ERROR: Failed to obtain BANK/Channel values for RAM module! (IOKit/MemInfo)\n\t"
       "^^^^^^^^^'DIMM0' does not hold exactly one '/'\n"},
      {"slot with two slashes",
       {{"dimm-part-number", cf_data(texts({"A"}))}, {"slot-names", cf_data(texts({"A/B/C"}))}},
       R"j([{"A (Part-Number)":{}}])j",
       "'A/B/C' does not hold exactly one '/'",
       "mac | ERROR: Failed to obtain BANK/Channel values for RAM module! (IOKit/MemInfo)\n\t"
       "^^^^^^^^^'A/B/C' does not hold exactly one '/'\n"},
      {"bytes that are not UTF-8",
       {{"dimm-part-number", cf_data(texts({"A"}))}, {"dimm-manufacturer", cf_data("ff00")}},
       R"j([{"A (Part-Number)":{}}])j",
       "--> [MEMORY]: Failed to decode bytes of RAM module – critical! — (IOKit/Memory)",
       "mac | WARNING: Failed to decode bytes for RAM module (IOKit/MemInfo)\n\t^^^^^^^^^'utf-8' "
       "codec can't decode the bytes of a RAM module property\n"},
      {"no part numbers",
       {{"dimm-types", cf_data(texts({"DDR4"}))}, {"reg", cf_data("01")}},
       "[]",
       "--> [MEMORY]: No length specified for this RAM module – critical! — (IOKit/Memory)",
       ""},
      {"fewer texts than modules, empty fields not stored",
       {{"dimm-part-number", cf_data(texts({"A", "B"}))},
        {"dimm-speeds", cf_data(texts({"1600 MHz"}))}},
       R"j([{"A (Part-Number)":{"Frequency (MHz)":"1600 MHz"}},{"B (Part-Number)":{}}])j",
       "Obtained clock-speed of current RAM module!",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacRig rig(mac_section({memory_node(c.properties)}));
    rig.manager().mem_info();
    EXPECT_EQ(rig.info["Memory"].dump(), c.memory);
    EXPECT_NE(rig.debug_text().find(c.line), std::string::npos) << rig.debug_text();
    EXPECT_EQ(rig.log(), c.log);
    rig.expect_balanced();
  }
}

TEST(MacMemory, PartNumbersAreReadFirstWhateverTheOrder) {
  MacRig rig(mac_section({memory_node({{"dimm-speeds", cf_data(texts({"2400 MHz", "2400 MHz"}))},
                                       {"reg", cf_data("0200000000000000"
                                                       "0000000000000080")},
                                       {"dimm-part-number", cf_data(texts({"P1 ", "P2"}))},
                                       {"dimm-serial-number", cf_data(texts({"S1", "S2"}))},
                                       {"ecc-enabled", Json{{"bool", false}}}})}));
  rig.manager().mem_info();
  // Part numbers untrimmed; fields in the order their properties are met.
  EXPECT_EQ(rig.info["Memory"].dump(),
            R"j([{"P1  (Part-Number)":{"Frequency (MHz)":"2400 MHz","Capacity":"8192MB"}},)j"
            R"j({"P2 (Part-Number)":{"Frequency (MHz)":"2400 MHz","Capacity":"2048MB"}}])j");
  EXPECT_EQ(rig.count_of("No length specified"), 0u);
  EXPECT_EQ(rig.log(), "");
}

}  // namespace
}  // namespace corvane
