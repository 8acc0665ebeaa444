// Memory modules from udev's database when the raw SMBIOS records cannot be read.
#include "platform/linux/udev_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "unit/linux/manager_rig.h"

namespace corvane::linux {
namespace {

using testing::memory_module;

using testing::ManagerRig;
using testing::TempDir;

constexpr const char* kDatabase = "run/udev/data/+dmi:id";

/// A database file as udev writes it: its other lines around the properties of device `n`.
std::string database(const std::vector<std::string>& properties, unsigned n = 0) {
  std::string text = "I:8123456\nE:MODALIAS=dmi:bvnLENOVO:bvrN24ET76W:svnLENOVO:\n";
  for (const auto& p : properties) text += "E:MEMORY_DEVICE_" + std::to_string(n) + "_" + p + "\n";
  return text + "G:systemd\nQ:systemd\nV:1\n";
}

/// An 8 GiB DDR4 SO-DIMM as udev lists it, with `change` replacing, adding or (value "-")
/// removing properties.
std::vector<std::string> sodimm(const std::map<std::string, std::string>& change = {}) {
  std::map<std::string, std::string> p = {{"TOTAL_WIDTH", "64"},
                                          {"SIZE", "8589934592"},
                                          {"FORM_FACTOR", "SODIMM"},
                                          {"LOCATOR", "ChannelA-DIMM0"},
                                          {"BANK_LOCATOR", "BANK 0"},
                                          {"TYPE", "DDR4"},
                                          {"MANUFACTURER", "Samsung"},
                                          {"SERIAL_NUMBER", "41C2A0F3"},
                                          {"PART_NUMBER", "M471A1K43CB1-CRC"},
                                          {"SPEED_MTS", "2400"}};
  for (const auto& [key, value] : change) {
    if (value == "-") {
      p.erase(key);
    } else {
      p[key] = value;
    }
  }
  std::vector<std::string> lines;
  for (const auto& [key, value] : p) lines.push_back(key + "=" + value);
  return lines;
}

const Report kSodimm =
    memory_module("M471A1K43CB1-CRC", "DDR4", "ChannelA-DIMM0", "BANK 0", "Samsung", "8192MB");

/// Runs the memory step on a machine whose entry 17-0 has no readable raw file (and no sudo),
/// with `db` as udev's database (absent: no such file).
struct FallbackRun {
  TempDir root;
  std::optional<ManagerRig> rig;
  explicit FallbackRun(const std::optional<std::string>& db, const std::string& entry = "17-0") {
    std::filesystem::create_directories(root.path() / "sys/firmware/dmi/entries" / entry);
    if (db) root.write(kDatabase, *db);
    rig.emplace(root.path(), true, std::vector<std::string>{"y"});
    rig->manager.mem_info();
  }
};

TEST(UdevMemory, EachFieldFromItsProperty) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    Report element;
    std::string warning;  // empty: none
  };
  const std::string type_warning =
      "Unable to determine type of memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^";
  const std::vector<Case> cases = {
      {"a whole module", {}, kSodimm, ""},
      {"udev's spelling of FLASH",
       {{"TYPE", "Flash"}},
       memory_module("M471A1K43CB1-CRC", "FLASH", "ChannelA-DIMM0", "BANK 0", "Samsung", "8192MB"),
       ""},
      {"udev's spelling of DDR2-FB-DIMM",
       {{"TYPE", "DDR2 FB-DIMM"}},
       memory_module("M471A1K43CB1-CRC", "DDR2-FB-DIMM", "ChannelA-DIMM0", "BANK 0", "Samsung",
                     "8192MB"),
       ""},
      {"udev's spelling of UNKNOWN",
       {{"TYPE", "Unknown"}},
       memory_module("M471A1K43CB1-CRC", "UNKNOWN", "ChannelA-DIMM0", "BANK 0", "Samsung",
                     "8192MB"),
       ""},
      {"a name spelled alike",
       {{"TYPE", "LPDDR4"}},
       memory_module("M471A1K43CB1-CRC", "LPDDR4", "ChannelA-DIMM0", "BANK 0", "Samsung", "8192MB"),
       ""},
      {"DDR5 as systemd 252 writes it",
       {{"TYPE", "<OUT OF SPEC>"}},
       memory_module("M471A1K43CB1-CRC", "UNKNOWN", "ChannelA-DIMM0", "BANK 0", "Samsung",
                     "8192MB"),
       type_warning + "memory type \"<OUT OF SPEC>\" is not in MEMORY_TYPE"},
      {"no TYPE",
       {{"TYPE", "-"}},
       memory_module("M471A1K43CB1-CRC", "UNKNOWN", "ChannelA-DIMM0", "BANK 0", "Samsung",
                     "8192MB"),
       type_warning + "the database holds no TYPE"},
      {"part number left out (empty string)",
       {{"PART_NUMBER", "-"}},
       memory_module("Unknown", "DDR4", "ChannelA-DIMM0", "BANK 0", "Samsung", "8192MB"),
       ""},
      {"string number 0",
       {{"MANUFACTURER", "Not Specified"}, {"BANK_LOCATOR", "Not Specified"}},
       memory_module("M471A1K43CB1-CRC", "DDR4", "ChannelA-DIMM0", "Unknown", "Unknown", "8192MB"),
       ""},
      {"kilobytes",
       {{"SIZE", "524288"}},
       memory_module("M471A1K43CB1-CRC", "DDR4", "ChannelA-DIMM0", "BANK 0", "Samsung", "512KB"),
       ""},
      {"past the Size word",
       {{"SIZE", "68719476736"}},
       memory_module("M471A1K43CB1-CRC", "DDR4", "ChannelA-DIMM0", "BANK 0", "Samsung", "65536MB"),
       ""},
      {"empty slot",
       {{"SIZE", "-"}, {"PRESENT", "0"}},
       memory_module("M471A1K43CB1-CRC", "DDR4", "ChannelA-DIMM0", "BANK 0", "Samsung", "0MB"),
       ""},
      {"size unknown",
       {{"SIZE", "-"}},
       memory_module("M471A1K43CB1-CRC", "DDR4", "ChannelA-DIMM0", "BANK 0", "Samsung",
                     "UNKNOWN SIZE"),
       ""},
      {"soldered, no DIMM anywhere",
       {{"LOCATOR", "Controller0-ChannelA"}, {"FORM_FACTOR", "Row Of Chips"}, {"TYPE", "LPDDR4"}},
       memory_module("M471A1K43CB1-CRC", "LPDDR4", "Controller0-ChannelA", "BANK 0", "Samsung",
                     "8192MB"),
       ""},
      {"firmware flash chip",
       {{"LOCATOR", "SYSTEM ROM"}, {"FORM_FACTOR", "Chip"}, {"TYPE", "Flash"}, {"SIZE", "16384"}},
       Report::object(),
       ""},
      {"no DIMM and size unknown",
       {{"LOCATOR", "Controller0-ChannelA"}, {"FORM_FACTOR", "Row Of Chips"}, {"SIZE", "-"}},
       Report::object(),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FallbackRun run(database(sodimm(c.change)));
    EXPECT_EQ(run.rig->info["Memory"], Report::array({c.element}));
    EXPECT_TRUE(run.rig->has_line(
        "--> [RAM]: Failed to read DMI table entry – reading udev's database instead! — "
        "(SYS_FS/DMI)",
        "yellow"));
    const auto log = run.rig->log();
    EXPECT_NE(log.find("linux | INFO: Read memory (RAM) module of DMI table entry 17-0 from "
                       "udev's database /run/udev/data/+dmi:id (SYS_FS/DMI)\n\t^^^^^^^^^"),
              std::string::npos)
        << log;
    if (c.warning.empty()) {
      EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("linux | WARNING: " + c.warning + "\n"), std::string::npos) << log;
    }
  }
}

TEST(UdevMemory, FieldFailuresDropTheModuleAsForRawRecords) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"part number past the string set",
       {{"PART_NUMBER", "<BAD INDEX>"}},
       "Unable to determine part number for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^"
       "PART_NUMBER is <BAD INDEX>: its string number is past the string set"},
      {"locator with a byte above 127",
       {{"LOCATOR", "DIMM \xd8"}},
       "Unable to determine slot location for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^"
       "LOCATOR holds the non-ASCII byte 0xD8"},
      {"bank past the string set",
       {{"BANK_LOCATOR", "<BAD INDEX>"}},
       "Unable to determine slot location for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^"
       "BANK_LOCATOR is <BAD INDEX>: its string number is past the string set"},
      {"manufacturer past the string set",
       {{"MANUFACTURER", "<BAD INDEX>"}},
       "Unable to determine manufacturer for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^^^^"
       "MANUFACTURER is <BAD INDEX>: its string number is past the string set"},
      {"size that is no number",
       {{"SIZE", "8 GB"}},
       "Unable to determine size for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^"
       "SIZE \"8 GB\" is not a number of bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FallbackRun run(database(sodimm(c.change)));
    EXPECT_EQ(run.rig->info["Memory"], Report::array());
    EXPECT_NE(run.rig->log().find("linux | WARNING: " + c.warning + "\n"), std::string::npos)
        << run.rig->log();
  }
}

TEST(UdevMemory, WithoutPropertiesForTheEntryItFailsAsBefore) {
  struct Case {
    const char* name;
    std::optional<std::string> db;
    std::string entry = "17-0";
  };
  const std::vector<Case> cases = {
      {"no database file", std::nullopt},
      {"no MEMORY_DEVICE lines", database({})},
      {"a property for another device only", database(sodimm(), 1)},
      {"a malformed line only", "I:8123456\nE:MEMORY_DEVICE_0_LOCATOR\nV:1\n"},
      {"an entry not named 17-<n>", database(sodimm()), "117-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FallbackRun run(c.db, c.entry);
    EXPECT_EQ(run.rig->info["Memory"], Report::array());
    EXPECT_NE(run.rig->debug_text().find(
                  color_text("--> [RAM]: Failed to read DMI table entry – skipping! — (SYS_FS/DMI)",
                             "red") +
                  "\n\t^^^^^^^No such file or directory"),
              std::string::npos);
    EXPECT_NE(run.rig->log().find("linux | WARNING: Unable to read DMI table entry " + c.entry +
                                  " (SYS_FS/DMI)\n\t^^^^^^^^^No such file or directory"),
              std::string::npos);
    EXPECT_EQ(run.rig->log().find("INFO: Read memory"), std::string::npos);
  }
}

TEST(UdevMemory, AReadableRawRecordWinsOverTheDatabase) {
  TempDir root;
  // The raw file is readable (as for root): the database, which says otherwise, is not read.
  root.write("sys/firmware/dmi/entries/17-0/raw", "");
  root.write(kDatabase, database(sodimm()));
  ManagerRig rig(root.path(), true, {"y"});
  rig.manager.mem_info();
  EXPECT_EQ(rig.info["Memory"], Report::array({Report::object()}));
  EXPECT_EQ(rig.log().find("INFO: Read memory"), std::string::npos);
}

TEST(UdevMemory, ParserKeepsDevicePropertiesAndNamesBadLines) {
  const auto parsed = parse_udev_memory(
      "I:8123456\n"
      "E:MEMORY_DEVICE_0_PART_NUMBER=A=B\n"  // '=' in a value is the value's
      "E:MEMORY_DEVICE_12_LOCATOR=DIMM 12\n"
      "E:MEMORY_ARRAY_NUM_DEVICES=4\n"  // not a device's property
      "garbage\n"
      "E:MEMORY_DEVICE_0_LOCATOR\n"              // no value
      "E:MEMORY_DEVICE_X_TYPE=DDR4\n"            // no number
      "E:MEMORY_DEVICE_99999999999_TYPE=DDR4\n"  // too large a number
      "E:MEMORY_DEVICE_3_=DDR4\n"                // no field
      "\n"
      "E:MEMORY_DEVICE_0_TYPE=DDR4");  // the last line without its line end
  EXPECT_EQ(parsed.devices.size(), 2u);
  EXPECT_EQ(parsed.devices.at(0), (UdevProperties{{"PART_NUMBER", "A=B"}, {"TYPE", "DDR4"}}));
  EXPECT_EQ(parsed.devices.at(12), (UdevProperties{{"LOCATOR", "DIMM 12"}}));
  EXPECT_EQ(parsed.problems,
            (std::vector<std::string>{
                "5: not of the form <letter>:<data>", "6: a property line without NAME=value",
                "7: a MEMORY_DEVICE property without a device number and field",
                "8: a MEMORY_DEVICE property without a device number and field",
                "9: a MEMORY_DEVICE property without a device number and field"}));
}

}  // namespace
}  // namespace corvane::linux
