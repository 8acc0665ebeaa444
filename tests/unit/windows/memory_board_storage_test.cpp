// Windows Memory, Motherboard and Storage: WMI codes through the tables, and their failures.
#include <gtest/gtest.h>

#include "platform/windows/wmi_tables.h"
#include "sys/text.h"
#include "unit/windows/windows_rig.h"

namespace corvane {
namespace {

using testing::WindowsRig;
using testing::wmi_int;
using testing::wmi_null;
using testing::wmi_text;

// A code outside the table gives no value rather than a text. This differs from code 0, whose
// entry is the word "Unknown".
TEST(MemoryTypeTable, SmbiosCodesIncludingTodaysMemory) {
  struct Case {
    std::int64_t code;
    const char* text;  // nullptr: not in the table
  };
  // Besides the codes past either end, 23 is a gap inside the range, so checking only the lowest
  // and highest code would not be enough.
  const Case cases[] = {
      {0, "Unknown"},
      {1, "Other"},
      {3, "Synchronous DRAM"},
      {17, "SDRAM"},
      {22, "DDR2 FB-DIMM"},
      {23, nullptr},
      {24, "DDR3"},
      {25, "FBD2"},
      {26, "DDR4"},
      {27, "LPDDR"},
      {28, "LPDDR2"},
      {29, "LPDDR3"},
      {30, "LPDDR4"},
      {31, "Logical non-volatile device"},
      {32, "HBM"},
      {33, "HBM2"},
      {34, "DDR5"},
      {35, "LPDDR5"},
      {36, "HBM3"},
      {37, nullptr},
      {-1, nullptr},
      {255, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto text = windows::memory_type(c.code);
    // Compares presence first, so that a null expected text is not used as a string below.
    ASSERT_EQ(text.has_value(), c.text != nullptr);
    if (text) {
      EXPECT_EQ(*text, c.text);
    }
  }
}

// Builds a complete module in which only the four tested properties vary. All four parameters have
// the same type, so swapped arguments would still compile: the order is part number, capacity,
// type, speed.
std::map<std::string, WmiValue> module(WmiValue part, WmiValue capacity, WmiValue type,
                                       WmiValue speed) {
  return {{"BankLabel", wmi_text("BANK 0")},
          {"Capacity", std::move(capacity)},
          {"DeviceLocator", wmi_text("ChannelA-DIMM0")},
          {"Manufacturer", wmi_text("Kingston")},
          {"SMBIOSMemoryType", std::move(type)},
          {"ConfiguredClockSpeed", std::move(speed)},
          {"PartNumber", std::move(part)}};
}

TEST(WindowsMemory, ModuleEntries) {
  struct Case {
    const char* name;
    std::map<std::string, WmiValue> props;
    const char* entry;  // JSON
  };
  // Starts with a null type and speed, then sets the three fixed texts to null as well. Part
  // number and capacity keep real values, because a null there would drop the module.
  auto nulls = module(wmi_text("X"), wmi_text("1024"), wmi_null(), wmi_null());
  nulls["BankLabel"] = wmi_null();
  nulls["DeviceLocator"] = wmi_null();
  nulls["Manufacturer"] = wmi_null();
  // The capacity may come as text or as an integer and is divided by 1048576: 8589934592 gives
  // 8192MB, and 1024 bytes round down to 0MB. Exact halves go to the even number, so 1.5 becomes 2
  // and 3.5 becomes 4, while 2621441, one byte over 2.5, becomes 3. A part number of blanks is
  // trimmed to nothing and leaves the key " (Part-Number)". A null speed prints as "None MHz", and
  // a type that is null or not in the table as "Unknown".
  const Case cases[] = {
      {"DDR4 with trailing blanks",
       module(wmi_text("CMK16GX4M2B3200C16    "), wmi_text("8589934592"), wmi_int(26),
              wmi_int(2666)),
       R"j({"CMK16GX4M2B3200C16 (Part-Number)":{"Type":"DDR4","Slot":{"Bank":"BANK 0",)j"
       R"j("Channel":"ChannelA-DIMM0"},"Frequency (MHz)":"2666 MHz","Manufacturer":"Kingston",)j"
       R"j("Capacity":"8192MB"}})j"},
      {"DDR5",
       module(wmi_text("M425R1GB4BB0-CQK"), wmi_text("17179869184"), wmi_int(34), wmi_int(4800)),
       R"j({"M425R1GB4BB0-CQK (Part-Number)":{"Type":"DDR5","Slot":{"Bank":"BANK 0",)j"
       R"j("Channel":"ChannelA-DIMM0"},"Frequency (MHz)":"4800 MHz","Manufacturer":"Kingston",)j"
       R"j("Capacity":"16384MB"}})j"},
      {"empty part number, code 23, integer capacity",
       module(wmi_text("   "), wmi_int(1048576 + 524288), wmi_int(23), wmi_int(2400)),
       R"j({" (Part-Number)":{"Type":"Unknown","Slot":{"Bank":"BANK 0",)j"
       R"j("Channel":"ChannelA-DIMM0"},"Frequency (MHz)":"2400 MHz","Manufacturer":"Kingston",)j"
       R"j("Capacity":"2MB"}})j"},
      {"nulls", nulls,
       R"j({"X (Part-Number)":{"Type":"Unknown","Slot":{"Bank":null,"Channel":null},)j"
       R"j("Frequency (MHz)":"None MHz","Manufacturer":null,"Capacity":"0MB"}})j"},
      // Half a mebibyte rounds to the even neighbour: 2.5 → 2, 3.5 → 4.
      {"half up to even", module(wmi_text("H"), wmi_text("3670016"), wmi_int(24), wmi_int(1)),
       R"j({"H (Part-Number)":{"Type":"DDR3","Slot":{"Bank":"BANK 0","Channel":"ChannelA-DIMM0"},)j"
       R"j("Frequency (MHz)":"1 MHz","Manufacturer":"Kingston","Capacity":"4MB"}})j"},
      {"just over half", module(wmi_text("J"), wmi_text("2621441"), wmi_int(24), wmi_int(1)),
       R"j({"J (Part-Number)":{"Type":"DDR3","Slot":{"Bank":"BANK 0","Channel":"ChannelA-DIMM0"},)j"
       R"j("Frequency (MHz)":"1 MHz","Manufacturer":"Kingston","Capacity":"3MB"}})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    rig.wmi.add("Win32_PhysicalMemory", c.props);
    rig.manager().mem_info();
    // Guards the index below, which needs an element to be there.
    ASSERT_EQ(rig.info["Memory"].size(), 1U);
    EXPECT_EQ(rig.info["Memory"][0].dump(), c.entry);
    // Nulls in these optional properties and unlisted type codes are not failures, so nothing is
    // recorded for them.
    EXPECT_TRUE(rig.records().empty());
  }
}

// Part number and capacity are required, and every property that is read must exist. One bad
// module costs only itself: the good one added after it is still listed.
TEST(WindowsMemory, UnreadableModulesAreDroppedWithACriticalRecord) {
  struct Case {
    const char* name;
    std::map<std::string, WmiValue> props;
    const char* error;
  };
  auto missing = module(wmi_text("P"), wmi_text("1"), wmi_int(26), wmi_int(1));
  // Erased, not set to null: a null clock speed is accepted and printed, but a missing one raises
  // "Not found" and drops the module.
  missing.erase("ConfiguredClockSpeed");
  const Case cases[] = {
      {"null part number", module(wmi_null(), wmi_text("1"), wmi_int(26), wmi_int(1)),
       "PartNumber is null"},
      {"null capacity", module(wmi_text("P"), wmi_null(), wmi_int(26), wmi_int(1)),
       "Capacity is not a whole number of bytes"},
      {"capacity not a number", module(wmi_text("P"), wmi_text("8 GB"), wmi_int(26), wmi_int(1)),
       "Capacity is not a whole number of bytes"},
      {"property missing", missing, "Not found (0x80041002)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig;
    rig.wmi.add("Win32_PhysicalMemory", c.props);
    rig.wmi.add("Win32_PhysicalMemory",
                module(wmi_text("OK"), wmi_text("1048576"), wmi_int(26), wmi_int(1)));
    rig.manager().mem_info();
    ASSERT_EQ(rig.info["Memory"].size(), 1U);
    EXPECT_TRUE(rig.info["Memory"][0].contains("OK (Part-Number)"));
    EXPECT_EQ(rig.records(),
              std::vector<std::string>{
                  std::string("win | CRITICAL: Failed to obtain information about RAM module "
                              "(WMI)\n\t^^^^^^^^^") +
                  c.error});
  }
  WindowsRig rig;
  rig.wmi.fail("Win32_PhysicalMemory", WmiError(0x80041010, "Invalid class"));
  rig.manager().mem_info();
  // When the listing itself fails, the category is not even created, so readers of the report must
  // cope with its absence.
  EXPECT_FALSE(rig.info.contains("Memory"));
  EXPECT_EQ(rig.records(), std::vector<std::string>{"win | CRITICAL: Failed to obtain list of RAM "
                                                    "modules (WMI)\n\t^^^^^^^^^Invalid class "
                                                    "(0x80041010)"});
}

// Unlike Input, which keeps its old value when a listing fails, the motherboard entry is reset to
// an empty map on any failure.
TEST(WindowsBoard, FirstInstanceOrAnEmptyMap) {
  WindowsRig rig;
  rig.wmi.add("Win32_BaseBoard", {{"Product", wmi_text("B450 TOMAHAWK (MS-7C02)")},
                                  {"Manufacturer", wmi_text("MSI")}});
  // A second board, there to show that it is ignored and does not overwrite the first.
  rig.wmi.add("Win32_BaseBoard",
              {{"Product", wmi_text("second")}, {"Manufacturer", wmi_text("x")}});
  rig.manager().mobo_info();
  EXPECT_EQ(rig.info["Motherboard"].dump(),
            R"j({"Model":"B450 TOMAHAWK (MS-7C02)","Manufacturer":"MSI"})j");

  struct Case {
    const char* name;
    void (*setup)(WindowsRig&);
    const char* error;
  };
  // A failed query, a class without instances and a missing property take different routes but end
  // in the same record. The first and third even share their text, because both carry the code
  // 0x80041002.
  const Case cases[] = {
      {"class fails",
       [](WindowsRig& r) { r.wmi.fail("Win32_BaseBoard", WmiError(kWbemNotFound, "Not found")); },
       "Not found (0x80041002)"},
      {"no instance", [](WindowsRig& r) { r.wmi.cimv2["Win32_BaseBoard"]; },
       "no instance of Win32_BaseBoard"},
      {"no Product",
       [](WindowsRig& r) {
         r.wmi.add("Win32_BaseBoard", {{"Manufacturer", wmi_text("x")}});
       },
       "Not found (0x80041002)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig failing;
    c.setup(failing);
    // An old value is planted so that the check below can tell a reset from an entry that was left
    // alone.
    failing.info["Motherboard"] = Report::object({{"Model", "old"}});
    failing.manager().mobo_info();
    EXPECT_EQ(failing.info["Motherboard"], Report::object());
    EXPECT_EQ(failing.records(),
              std::vector<std::string>{std::string("win | CRITICAL: Failed to obtain Motherboard "
                                                   "details (WMI)\n\t^^^^^^^^^") +
                                       c.error});
  }
}

TEST(WindowsStorage, DisksThroughTheBusAndMediaTables) {
  struct Case {
    WmiValue media;
    WmiValue bus;
    const char* type;
    const char* connector;
    const char* location;
  };
  // Bus 17 decides the type alone: it gives NVMe for media 4 and media 0 alike. For other buses
  // the type comes from the media table, where a code without an entry, a null or the text "4"
  // gives "Unspecified"; the text is not converted to a number. A bus of 19 or null yields
  // "Unknown" for both connector and location.
  const Case cases[] = {
      {wmi_int(4), wmi_int(17), "NVMe", "PCI Express", "Internal"},
      {wmi_int(0), wmi_int(17), "NVMe", "PCI Express", "Internal"},
      {wmi_int(3), wmi_int(11), "Hard Disk Drive (HDD)", "Serial ATA (SATA)", "Internal"},
      {wmi_int(0), wmi_int(11), "Unspecified", "Serial ATA (SATA)", "Internal"},
      {wmi_int(9), wmi_int(7), "Unspecified", "USB", "External"},
      {wmi_int(4), wmi_int(15), "Solid State Drive (SSD)", "File-backed Virtual", "Virtual Disk"},
      {wmi_int(5), wmi_int(18), "Storage Class Memory (SCM)", "Microsoft Reserved", "Reserved"},
      {wmi_int(3), wmi_int(19), "Hard Disk Drive (HDD)", "Unknown", "Unknown"},
      {wmi_null(), wmi_null(), "Unspecified", "Unknown", "Unknown"},
      {wmi_text("4"), wmi_int(1), "Unspecified", "SCSI", "Internal (Guessed)"},
  };
  // All rows share one rig, so disk i in the report has to match row i; the listing must keep the
  // order of the instances.
  WindowsRig rig;
  for (const auto& c : cases) {
    rig.wmi.storage["MSFT_PhysicalDisk"].instances.push_back(
        std::make_shared<testing::FakeWmiObject>(std::map<std::string, WmiValue>{
            {"FriendlyName", wmi_text("Disk")}, {"MediaType", c.media}, {"BusType", c.bus}}));
  }
  rig.manager().storage_info();
  // Stops the test if a disk was dropped, since the loop below would otherwise index past the end
  // or compare the wrong rows.
  ASSERT_EQ(rig.info["Storage"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // The disks all carry the same name, and each still has its own array element, so duplicates
    // are not merged.
    const auto& fields = rig.info["Storage"][i]["Disk"];
    // The dumps are compared as text, so the order of the fields counts too.
    EXPECT_EQ(fields.dump(), Report::object({{"Type", cases[i].type},
                                             {"Connector", cases[i].connector},
                                             {"Location", cases[i].location}})
                                 .dump());
  }
  // A connection of its own to the storage namespace, and the query.
  EXPECT_EQ(rig.wmi.calls,
            (std::vector<std::string>{"connect ", "connect Microsoft/Windows/Storage",
                                      "query SELECT * FROM MSFT_PhysicalDisk"}));
}

// A missing name is not a reason to drop a disk: an empty or null name is replaced by UNKNOWN with
// one warning per disk.
TEST(WindowsStorage, NamelessDisksAndFailures) {
  WindowsRig rig;
  auto& disks = rig.wmi.storage["MSFT_PhysicalDisk"].instances;
  for (WmiValue name : {wmi_text(""), wmi_null()}) {
    disks.push_back(std::make_shared<testing::FakeWmiObject>(std::map<std::string, WmiValue>{
        {"FriendlyName", name}, {"MediaType", wmi_int(4)}, {"BusType", wmi_int(7)}}));
  }
  // This disk has no BusType property at all and is dropped with a warning. A null BusType, by
  // contrast, is accepted and shown as "Unknown".
  disks.push_back(std::make_shared<testing::FakeWmiObject>(std::map<std::string, WmiValue>{
      {"FriendlyName", wmi_text("No bus")}, {"MediaType", wmi_int(4)}}));
  rig.manager().storage_info();
  // Three disks went in and two come out; the one without a bus is left out.
  EXPECT_EQ(
      rig.info["Storage"].dump(),
      R"j([{"UNKNOWN":{"Type":"Solid State Drive (SSD)","Connector":"USB","Location":"External"}},)j"
      R"j({"UNKNOWN":{"Type":"Solid State Drive (SSD)","Connector":"USB","Location":"External"}}])j");
  EXPECT_EQ(rig.records(),
            (std::vector<std::string>{
                "win | WARNING: Failed to resolve friendly name for storage device (WMI)",
                "win | WARNING: Failed to resolve friendly name for storage device (WMI)",
                "win | WARNING: Failed to properly resolve storage device (WMI)\n\t^^^^^^^^^Not "
                "found (0x80041002)"}));
  EXPECT_TRUE(rig.has_line(
      "--> [Storage]: Failed to resolve “friendly name” for storage device – ignoring! — (WMI)",
      "red"));

  // The storage namespace can fail on connecting or later on the query. Both must lead to the same
  // critical record, and in neither case is the category created.
  for (const bool namespace_fails : {true, false}) {
    SCOPED_TRACE(namespace_fails);
    WindowsRig failing;
    if (namespace_fails) {
      failing.wmi.storage_error = WmiError(kWbemInvalidNamespace, "Invalid namespace");
    } else {
      failing.wmi.storage["MSFT_PhysicalDisk"].error = WmiError(0x80041003, "Access denied");
    }
    failing.manager().storage_info();
    EXPECT_FALSE(failing.info.contains("Storage"));
    EXPECT_EQ(
        failing.records(),
        std::vector<std::string>{
            std::string("win | CRITICAL: Failed to obtain list of Storage devices "
                        "(WMI)\n\t^^^^^^^^^") +
            (namespace_fails ? "Invalid namespace (0x8004100E)" : "Access denied (0x80041003)")});
  }
}

}  // namespace
}  // namespace corvane
