#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "sys/command_runner.h"
#include "unit/linux/manager_rig.h"
#include "unit/linux/type17_builder.h"

namespace corvane::linux {
namespace {

using testing::memory_module;

using testing::ManagerRig;
using testing::TempDir;
using testing::Type17;

constexpr const char* kEntries = "sys/firmware/dmi/entries/";

const std::string kQuestion =
    "\nWe apologise for the inconvenience, but we really need you to run this specific call as "
    "sudo.\n"
    "It's for extracting information about your system's RAM modules.\n"
    "It's simply running: 'sudo cat /sys/firmware/dmi/entries/17-*/raw'\n\n"
    "You can feel free to respond with 'N' if you don't wish to proceed with this! Or 'Y' if "
    "you do: ";
const std::string kCancelled = "Cancelled, bailing memory detection...\n";

/// The worked example: 8192 MB of DDR4 in ChannelA-DIMM0 / BANK 0, part ABC123 with blanks.
Type17 worked_example() {
  Type17 t;
  t.strings = {"ChannelA-DIMM0", "BANK 0", "ACME", "ABC123      "};
  return t;
}

const Report kWorked =
    memory_module("ABC123", "DDR4", "ChannelA-DIMM0", "BANK 0", "ACME", "8192MB");

TEST(MemInfo, ConsentQuestionIsAskedAndAnyNCancels) {
  TempDir root;
  root.write(std::string(kEntries) + "17-0/raw", worked_example().bytes());
  struct Case {
    const char* name;
    std::string answer;
    bool proceeds;
  };
  const std::vector<Case> cases = {
      {"y", "y", true},
      {"Yes", "Yes", true},
      {"empty answer", "", true},
      {"n", "n", false},
      {"N", "N", false},
      {"no", "no", false},
      {"an n anywhere", "sure, go ahead now", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerRig rig(root.path(), true, {c.answer});
    rig.manager.mem_info();
    if (c.proceeds) {
      EXPECT_EQ(rig.console.output, kQuestion);
      EXPECT_EQ(rig.info["Memory"], Report::array({kWorked}));
      EXPECT_EQ(rig.runner.calls,
                (std::vector<std::vector<std::string>>{
                    {"sudo", "cat", rig.fs.path(std::string("/") + kEntries + "17-0/raw")}}));
    } else {
      EXPECT_EQ(rig.console.output, kQuestion + kCancelled);
      EXPECT_FALSE(rig.info.contains("Memory"));
      EXPECT_TRUE(
          rig.has_line("--> [RAM]: Memory detection cancelled – bailing! — (SYS_FS/DMI)", "cyan"));
      EXPECT_TRUE(rig.runner.calls.empty());
    }
  }
}

TEST(MemInfo, ClosedInputRunsNoSudoAndReadsWhatThisUserMay) {
  const std::string notice =
      "\nNo answer came (end of input), reading the memory modules without sudo...\n";
  const std::string debug_line =
      "--> [RAM]: Memory question got no answer – reading DMI table entries without sudo! — "
      "(SYS_FS/DMI)";
  const std::string record =
      "linux | INFO: No answer to the memory question (end of input): reading the DMI table "
      "entries without sudo (SYS_FS/DMI)\n";
  // udev's view of the worked example: device 0 of its database.
  const std::string udev_db =
      "E:MEMORY_DEVICE_0_LOCATOR=ChannelA-DIMM0\nE:MEMORY_DEVICE_0_BANK_LOCATOR=BANK 0\n"
      "E:MEMORY_DEVICE_0_TYPE=DDR4\nE:MEMORY_DEVICE_0_MANUFACTURER=UDEV\n"
      "E:MEMORY_DEVICE_0_PART_NUMBER=ABC123\nE:MEMORY_DEVICE_0_SIZE=8589934592\n";
  struct Case {
    const char* name;
    bool raw_readable;  // false: the entry holds no raw file this user can read
    bool udev;          // udev's database is there
    Report memory;
  };
  const std::vector<Case> cases = {
      {"raw record readable (root)", true, true, Report::array({kWorked})},
      {"udev's database only", false, true,
       Report::array(
           {memory_module("ABC123", "DDR4", "ChannelA-DIMM0", "BANK 0", "UDEV", "8192MB")})},
      {"neither", false, false, Report::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    std::filesystem::create_directories(root.path() / kEntries / "17-0");
    if (c.raw_readable) root.write(std::string(kEntries) + "17-0/raw", worked_example().bytes());
    if (c.udev) root.write("run/udev/data/+dmi:id", udev_db);
    ManagerRig rig(root.path(), true, {});
    // Were sudo run, it would give another module: the test sees whether it was.
    Type17 other = worked_example();
    other.strings[3] = "FROM-SUDO";
    rig.runner.add({"sudo", "cat", rig.fs.path(std::string("/") + kEntries + "17-0/raw")},
                   other.bytes());
    rig.manager.mem_info();

    EXPECT_TRUE(rig.runner.calls.empty());
    EXPECT_EQ(rig.info["Memory"], c.memory);
    EXPECT_EQ(rig.console.output, kQuestion + notice);
    EXPECT_EQ(rig.count("--> [RAM]: Memory question got no answer"), 1u);
    EXPECT_TRUE(rig.has_line(debug_line, "cyan"));
    EXPECT_EQ(rig.count("cancelled"), 0u);
    const auto log = rig.log();
    EXPECT_NE(log.find(record), std::string::npos) << log;
    EXPECT_EQ(log.find("No answer to the memory question"),
              log.rfind("No answer to the memory question"));
    EXPECT_EQ(log.find("Read memory (RAM) module") != std::string::npos, !c.raw_readable && c.udev)
        << log;
  }
}

TEST(MemInfo, NoEntriesDirectoryAsksNothing) {
  TempDir root;
  root.write("sys/firmware/dmi/tables/DMI", "");
  ManagerRig rig(root.path(), true, {"y"});
  rig.manager.mem_info();
  EXPECT_FALSE(rig.info.contains("Memory"));
  EXPECT_EQ(rig.console.output, "");
  EXPECT_TRUE(rig.has_line(
      "--> [RAM]: Individual DMI table entries don't exist – skipping RAM detection! — "
      "(SYS_FS/DMI)",
      "red"));
}

TEST(MemInfo, ReadsEachType17EntryThroughSudoInListingOrder) {
  TempDir root;
  Type17 big;
  big.size = 0x7FFF;
  big.extended = 65536;
  big.strings = {"ChannelB-DIMM0", "BANK 2", "ACME", "XYZ64G"};
  const std::map<std::string, std::string> entries = {
      {"16-0", "not read"},
      {"17-0", worked_example().bytes()},
      {"117-0", big.bytes()},  // "17-" anywhere in the name counts
      {"17-1", worked_example().bytes()},
      {"127-0", "not read"},
  };
  ManagerRig rig(root.path(), true, {"Y"});
  for (const auto& [name, bytes] : entries) {
    std::filesystem::create_directories(root.path() / kEntries / name);
    // Only sudo knows the bytes: the files themselves are absent, as unreadable as on a real
    // machine for a user.
    rig.runner.add({"sudo", "cat", rig.fs.path("/sys/firmware/dmi/entries/" + name + "/raw")},
                   bytes);
  }
  rig.manager.mem_info();

  Report expected = Report::array();
  std::vector<std::vector<std::string>> expected_calls;
  for (const auto& name : rig.fs.list_dir("/sys/firmware/dmi/entries")) {
    if (name.find("17-") == std::string::npos) continue;
    expected_calls.push_back({"sudo", "cat", (root.path() / kEntries / name / "raw").string()});
    expected.push_back(name == "117-0" ? memory_module("XYZ64G", "DDR4", "ChannelB-DIMM0", "BANK 2",
                                                       "ACME", "65536MB")
                                       : kWorked);
  }
  EXPECT_EQ(rig.runner.calls, expected_calls);
  EXPECT_EQ(rig.info["Memory"], expected);
  EXPECT_EQ(rig.count("Successfully obtained capacity size!"), 3u);
}

TEST(MemInfo, WithoutWorkingSudoTheFileIsReadDirectly) {
  TempDir root;
  root.write(std::string(kEntries) + "17-0/raw", worked_example().bytes());
  struct Case {
    const char* name;
    std::optional<int> sudo_status;  // absent: no sudo on this machine
  };
  for (const auto& c : std::vector<Case>{{"sudo missing", std::nullopt}, {"sudo refused", 1}}) {
    SCOPED_TRACE(c.name);
    ManagerRig rig(root.path(), true, {"y"});
    if (c.sudo_status) {
      rig.runner.add({"sudo", "cat", rig.fs.path("/sys/firmware/dmi/entries/17-0/raw")},
                     "sudo: 3 incorrect password attempts\n", *c.sudo_status);
    }
    rig.manager.mem_info();
    EXPECT_EQ(rig.info["Memory"], Report::array({kWorked}));
  }
}

TEST(MemInfo, AnUnreadableEntryIsReportedAndTheNextOneFollows) {
  TempDir root;
  // A directory where the file belongs fails to read even for root (EISDIR).
  std::filesystem::create_directories(root.path() / kEntries / "17-0/raw");
  root.write(std::string(kEntries) + "17-1/raw", worked_example().bytes());
  ManagerRig rig(root.path(), true, {"y"});
  rig.manager.mem_info();
  EXPECT_EQ(rig.info["Memory"], Report::array({kWorked}));
  EXPECT_NE(rig.debug_text().find(
                color_text("--> [RAM]: Failed to read DMI table entry – skipping! — (SYS_FS/DMI)",
                           "red") +
                "\n\t^^^^^^^Is a directory"),
            std::string::npos);
  EXPECT_NE(rig.log().find("linux | WARNING: Unable to read DMI table entry 17-0 (SYS_FS/DMI)\n"
                           "\t^^^^^^^^^Is a directory"),
            std::string::npos);
}

TEST(MemInfo, FieldFailures) {
  struct Case {
    const char* name;
    Type17 structure;
    std::optional<Report> element;  // absent: the module is dropped
    std::string red;                // the failure's debug line
    std::string warning;            // the log message, carets and error included
  };
  const auto changed = [](auto change) {
    Type17 t = worked_example();
    change(t);
    return t;
  };
  const std::vector<Case> cases = {
      {"part number past the string set", changed([](Type17& t) { t.part = 9; }), std::nullopt,
       "--> [RAM]: Failed to obtain Part-Number – critical!",
       "Unable to determine part number for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^"
       "string 9 is past the string set of 4 strings"},
      {"memory type past the table", changed([](Type17& t) { t.memory_type = 0x25; }),
       memory_module("ABC123", "UNKNOWN", "ChannelA-DIMM0", "BANK 0", "ACME", "8192MB"),
       "--> [RAM]: Failed to obtain DIMM type – ignoring!",
       "Unable to determine type of memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^"
       "memory type 37 (0x25) is not in MEMORY_TYPE"},
      {"a slot without DIMM in its name fails the same way", changed([](Type17& t) {
         t.strings[0] = "Bottom-slot 1(left)";
         t.maker = 7;
       }),
       std::nullopt, "--> [RAM]: Failed to obtain manufacturer – critical!",
       "Unable to determine manufacturer for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^^^^"
       "string 7 is past the string set of 4 strings"},
      {"bank locator with a byte above 127", changed([](Type17& t) { t.strings[1] = "BANK \xd8"; }),
       std::nullopt, "--> [RAM]: Failed to obtain DIMM location – critical!",
       "Unable to determine slot location for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^"
       "string 2 holds the non-ASCII byte 0xD8"},
      {"manufacturer past the string set", changed([](Type17& t) { t.maker = 5; }), std::nullopt,
       "--> [RAM]: Failed to obtain manufacturer – critical!",
       "Unable to determine manufacturer for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^^^^"
       "string 5 is past the string set of 4 strings"},
      {"Extended Size past a 2.6 structure's end", changed([](Type17& t) {
         t.size = 0x7FFF;
         t.length = 0x1C;
       }),
       std::nullopt, "--> [RAM]: Failed to obtain capacity size – critical!",
       "Unable to determine size for memory (RAM) module (SYS_FS/DMI)\n\t^^^^^^^^^"
       "structure of 28 bytes ends before the 4-byte field at offset 28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.write(std::string(kEntries) + "17-0/raw", c.structure.bytes());
    root.write(std::string(kEntries) + "17-1/raw", worked_example().bytes());
    ManagerRig rig(root.path(), true, {"y"});
    rig.manager.mem_info();

    Report expected = Report::array();
    for (const auto& name : rig.fs.list_dir("/sys/firmware/dmi/entries")) {
      if (name == "17-1") expected.push_back(kWorked);
      if (name == "17-0" && c.element) expected.push_back(*c.element);
    }
    EXPECT_EQ(rig.info["Memory"], expected);
    EXPECT_NE(rig.debug_text().find(color_text(c.red + " — (SYS_FS/DMI)", "red") + "\n\t^^^^^^^" +
                                    c.warning.substr(c.warning.rfind('^') + 1)),
              std::string::npos);
    EXPECT_NE(rig.log().find("linux | WARNING: " + c.warning + "\n"), std::string::npos);
  }
}

TEST(MemInfo, ModulesAsFirmwareDescribesThem) {
  struct Case {
    const char* name;
    Type17 structure;
    Report element;
  };
  const auto changed = [](auto change) {
    Type17 t = worked_example();
    change(t);
    return t;
  };
  const std::vector<Case> cases = {
      {"empty slot", changed([](Type17& t) { t.size = 0; }),
       memory_module("ABC123", "DDR4", "ChannelA-DIMM0", "BANK 0", "ACME", "0MB")},
      {"no part number", changed([](Type17& t) { t.part = 0; }),
       memory_module("Unknown", "DDR4", "ChannelA-DIMM0", "BANK 0", "ACME", "8192MB")},
      {"kilobytes", changed([](Type17& t) { t.size = 0x8000 | 512; }),
       memory_module("ABC123", "DDR4", "ChannelA-DIMM0", "BANK 0", "ACME", "512KB")},
      // DIMM in a name still counts on its own, for a structure that is no slot too.
      {"unknown size", changed([](Type17& t) { t.size = 0xFFFF; }),
       memory_module("ABC123", "DDR4", "ChannelA-DIMM0", "BANK 0", "ACME", "UNKNOWN SIZE")},
      {"untrimmed locators", changed([](Type17& t) { t.strings[0] = " DIMM 0 "; }),
       memory_module("ABC123", "DDR4", " DIMM 0 ", "BANK 0", "ACME", "8192MB")},
      {"soldered LPDDR5", changed([](Type17& t) {
         t.strings[0] = "Controller0-ChannelA";
         t.memory_type = 0x23;
       }),
       memory_module("ABC123", "LPDDR5", "Controller0-ChannelA", "BANK 0", "ACME", "8192MB")},
      {"laptop slot", changed([](Type17& t) { t.strings[0] = "Bottom-slot 1(left)"; }),
       memory_module("ABC123", "DDR4", "Bottom-slot 1(left)", "BANK 0", "ACME", "8192MB")},
      // Empty, it shows 0MB as an empty DIMM-named slot does.
      {"empty board slot", changed([](Type17& t) {
         t.strings[0] = "DDR5_A1";
         t.size = 0;
         t.memory_type = 0x02;
       }),
       memory_module("ABC123", "UNKNOWN", "DDR5_A1", "BANK 0", "ACME", "0MB")},
      {"DDR5 past the Size word", changed([](Type17& t) {
         t.strings[0] = "DDR5_B1";
         t.size = 0x7FFF;
         t.extended = 49152;
         t.memory_type = 0x22;
       }),
       memory_module("ABC123", "DDR5", "DDR5_B1", "BANK 0", "ACME", "49152MB")},
      {"firmware flash chip", changed([](Type17& t) {
         t.strings[0] = "SYSTEM ROM";
         t.size = 0x0010;
         t.memory_type = 0x09;
       }),
       Report::object()},
      {"no DIMM and size unknown", changed([](Type17& t) {
         t.strings[0] = "Controller0-ChannelA";
         t.size = 0xFFFF;
       }),
       Report::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.write(std::string(kEntries) + "17-0/raw", c.structure.bytes());
    ManagerRig rig(root.path(), true, {"y"});
    rig.manager.mem_info();
    EXPECT_EQ(rig.info["Memory"], Report::array({c.element}));
  }
}

TEST(MemInfo, RealSudoOutputStaysBinary) {
  // A stand-in sudo first on PATH runs the command it is given, as the real one does once the
  // password is accepted.
  TempDir bin;
  const auto sudo = bin.write("sudo", "#!/bin/sh\ntouch \"$0.ran\"\nexec \"$@\"\n");
  std::filesystem::permissions(sudo, std::filesystem::perms::owner_all);
  const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", (bin.str() + ":" + old_path).c_str(), 1);

  TempDir root;
  Type17 t = worked_example();
  t.size = 0x8000 | 0x200;  // a lone 0x82 byte: never valid UTF-8
  root.write(std::string(kEntries) + "17-0/raw", t.bytes());
  ProcessRunner runner;
  {
    ManagerRig rig(root.path(), true, {"y"}, &runner);
    rig.manager.mem_info();
    EXPECT_EQ(rig.info["Memory"], Report::array({memory_module("ABC123", "DDR4", "ChannelA-DIMM0",
                                                               "BANK 0", "ACME", "512KB")}));
  }
  EXPECT_TRUE(std::filesystem::exists(bin.path() / "sudo.ran"));
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace corvane::linux
