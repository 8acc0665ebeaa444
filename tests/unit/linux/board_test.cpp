/*
 * Checks how the Motherboard category is built from the board_name and board_vendor files below a
 * temporary root or a fixture. Each test hands the root to a LinuxHarness, runs mobo_info or dump,
 * then inspects the report and the log. Both files must be readable for the category to appear; an
 * empty vendor costs just its own field, while an empty name drops the category without a log
 * entry.
 */
#include <gtest/gtest.h>

#include "unit/linux/linux_harness.h"
#include "unit/linux/sysfs_tree.h"

namespace corvane::linux {
namespace {

using testing::fixture;
using testing::LinuxHarness;
using testing::SysfsTree;
using testing::TempDir;

constexpr const char* kDmi = "sys/devices/virtual/dmi/id/";

TEST(LinuxBoard, DmiFiles) {
  struct Case {
    const char* name;
    const char* board_name;  // nullptr: missing; "<dir>": a directory (read fails)
    const char* board_vendor;
    const char* expected;  // nullptr: no Motherboard category
    const char* log;       // expected in the log, "" for nothing logged
  };
  const Case cases[] = {
      {"blanks trimmed", "  B450M PRO4 \n", "ASRock\t\n",
       R"({"Model": "B450M PRO4", "Vendor": "ASRock"})", ""},
      {"empty vendor", "B450M PRO4\n", "\n", R"({"Model": "B450M PRO4"})", ""},
      {"empty name", " \n", "ASRock\n", nullptr, ""},
      {"vendor missing", "B450M PRO4\n", nullptr, nullptr,
       "linux | CRITICAL: Failed to obtain Motherboard details (SYS_FS/DMI)\n\t^^^^^^^^^"
       "/sys/devices/virtual/dmi/id/board_vendor: No such file or directory"},
      {"name unreadable", "<dir>", "ASRock\n", nullptr,
       "CRITICAL: Failed to obtain Motherboard details (SYS_FS/DMI)\n\t^^^^^^^^^"
       "/sys/devices/virtual/dmi/id/board_name: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SysfsTree tree(dir);
    for (auto [file, content] :
         {std::pair{"board_name", c.board_name}, std::pair{"board_vendor", c.board_vendor}}) {
      if (!content) continue;
      // Converted to a string first, since comparing the two pointers would compare addresses and
      // not text.
      if (std::string(content) == "<dir>") {
        // A directory makes the read fail even for root, whom missing read permission would not
        // stop.
        tree.mkdir(std::string(kDmi) + file);
      } else {
        tree.write(std::string(kDmi) + file, content);
      }
    }
    LinuxHarness h(dir.path());
    h.manager().mobo_info();
    if (c.expected) {
      EXPECT_EQ(h.info["Motherboard"], Report::parse(c.expected));
    } else {
      EXPECT_FALSE(h.info.contains("Motherboard"));
    }
    if (*c.log) {
      // The log is searched for a fragment, so the text in front of it may vary.
      EXPECT_NE(h.log().find(c.log), std::string::npos) << h.log();
    } else {
      EXPECT_EQ(h.log(), "");
    }
  }
}

// Switching off the other categories leaves the board as the one thing dump reads from this small
// tree. The second harness adds Motherboard to the list and must then report none, although the
// files are there.
TEST(LinuxBoard, DumpSkipsOffDataAndFilledCategories) {
  TempDir dir;
  SysfsTree tree(dir);
  tree.write(std::string(kDmi) + "board_name", "PRIME Z790-P\n");
  tree.write(std::string(kDmi) + "board_vendor", "ASUSTeK COMPUTER INC.\n");
  LinuxHarness h(dir.path());
  h.off_data = {"CPU", "GPU", "Memory", "Network", "Audio", "Input", "Storage"};
  h.manager().dump();
  EXPECT_EQ(h.info["Motherboard"]["Model"], "PRIME Z790-P");

  // A filled category is not read again.
  tree.write(std::string(kDmi) + "board_name", "changed\n");
  h.manager().dump();
  EXPECT_EQ(h.info["Motherboard"]["Model"], "PRIME Z790-P");

  LinuxHarness off(dir.path());
  off.off_data = {"CPU", "Motherboard", "GPU", "Memory", "Network", "Audio", "Input", "Storage"};
  off.manager().dump();
  EXPECT_FALSE(off.info.contains("Motherboard"));
}

// The fixture has no board_name file; the category stays out and the log names the missing file.
TEST(LinuxBoard, VirtualMachineWithoutBaseboard) {
  LinuxHarness h(fixture("linux/vm"));
  h.manager().mobo_info();
  EXPECT_FALSE(h.info.contains("Motherboard"));
  EXPECT_NE(h.log().find("board_name: No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace corvane::linux
