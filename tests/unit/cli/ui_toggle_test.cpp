// The category toggle screen: switching categories off and on, from the menu and from discovery.
#include "cli/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/screen.h"
#include "harness.h"
#include "report/tree.h"
#include "ui_harness.h"

namespace corvane {
namespace {

using testing::count;
using testing::entry_list;
using testing::kClear;
using testing::kEndLog;
using testing::Rig;
using testing::run_menu;
using testing::small_machine;

std::string toggle_lines(const std::vector<std::string>& off, const std::string& board) {
  std::string out;
  const std::pair<char, std::string> options[] = {{'C', "CPU"},    {'G', "GPU"},     {'B', board},
                                                  {'M', "Memory"}, {'N', "Network"}, {'A', "Audio"},
                                                  {'I', "Input"},  {'S', "Storage"},
                                                  {'U', "USB"}};
  for (const auto& [letter, name] : options) {
    const bool is_off = std::find(off.begin(), off.end(), name) != off.end();
    out += std::string("[") + (is_off ? " " : "X") + "] (" + letter + ") - " + name + "\n";
  }
  return out;
}

TEST(Toggle, GpuOffRemovesItAndOnAgainRediscoversItLast) {
  Rig rig;
  rig.discover(small_machine());
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  const std::string question = "Please select an option to toggle (or 'R'/'Q' to return): ";

  run_menu(rig, ui, {"a", "g", "r", ""});
  auto out = rig.console.output;
  EXPECT_NE(out.find(toggle_lines({}, "Motherboard") + question), std::string::npos);
  EXPECT_NE(out.find(toggle_lines({"GPU"}, "Motherboard") + question), std::string::npos);
  // Audio, Input, Storage, USB and Memory found nothing, so leaving asks for them again.
  EXPECT_NE(out.find(kClear + title() +
                     "\x1b[92mPlease wait while we adjust settings...\n\x1b[0m\n"
                     "Attempting to retrieve dumps for: Memory, Audio, Input, Storage, USB...\n\n"
                     "Attempting to delete info for: GPU...\n\n"
                     "\x1b[92m[   OK   ] Successfully deleted info for 'GPU'!\x1b[0m\n"
                     "\x1b[92m[   OK   ] Successfully deleted selected info.\n\x1b[0m"
                     " Press [enter] to return..." +
                     kClear),
            std::string::npos)
      << out;
  EXPECT_FALSE(rig.dm->info.contains("GPU"));
  EXPECT_EQ(rig.dm->off_data, std::vector<std::string>{"GPU"});

  rig.manager->ran.clear();
  rig.console.output.clear();
  run_menu(rig, ui, {"A", "G", "q", ""});
  out = rig.console.output;
  EXPECT_NE(out.find(toggle_lines({"GPU"}, "Motherboard") + question), std::string::npos);
  EXPECT_NE(out.find("Attempting to retrieve dumps for: GPU, Memory, Audio, Input, Storage, USB...\n\n"
                     "\x1b[92m[   OK   ] Successfully retrieved additional dumps.\n\x1b[0m"
                     " Press [enter] to return..."),
            std::string::npos);
  EXPECT_EQ(rig.manager->ran,
            (std::vector<std::string>{"GPU", "Memory", "Audio", "Input", "Storage", "USB"}));
  std::vector<std::string> order;
  for (const auto& [name, value] : rig.dm->info.items()) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"CPU", "Motherboard", "Network", "GPU"}));
  EXPECT_TRUE(rig.dm->off_data.empty());
  // "q" only left the toggle screen: the main menu came back.
  EXPECT_EQ(count(out, "Current dump :"), 2u);
}

TEST(Toggle, InvalidKeysAndTogglingTwiceChangeNothing) {
  Rig rig;
  rig.discover(small_machine());
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  run_menu(rig, ui, {"a", "x", "", "gg", "", "n", "N", "b", "R", ""});
  const auto& out = rig.console.output;
  EXPECT_EQ(count(out, "\x1b[91mInvalid option! Press [enter] to retry...\x1b[0m"), 2u);
  EXPECT_EQ(rig.dm->off_data, std::vector<std::string>{"Motherboard"});
  EXPECT_FALSE(rig.dm->info.contains("Motherboard"));
  EXPECT_TRUE(rig.dm->info.contains("Network"));
}

TEST(Toggle, FromDiscoveryTheTreesFollowTheMessagesWithoutClearing) {
  Rig rig;
  rig.discover(small_machine());
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  run_menu(rig, ui, {"d", "a", "c", "r", ""});
  const auto& out = rig.console.output;
  const std::string deleted =
      "\x1b[92m[   OK   ] Successfully deleted selected info.\n\x1b[0m Press [enter] to return...";
  EXPECT_NE(out.find(deleted + tree("Motherboard", rig.dm->info["Motherboard"])), std::string::npos)
      << out;
  EXPECT_EQ(count(out, "R. \x1b[0mReturn"), 2u);
  EXPECT_EQ(ui.state(), "discovery");
}

TEST(Toggle, FailedRetrievalKeepsWhatWasFilledAndPausesWithFailure) {
  Rig rig;
  auto found = small_machine();
  found["Audio"] = entry_list("Test Codec", {{"Device ID", "0x10"}});
  rig.discover(found, {"GPU", "Audio", "Storage"});
  ASSERT_FALSE(rig.dm->info.contains("Audio"));
  rig.manager->fail_on = "Storage";
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  run_menu(rig, ui, {"a", "a", "s", "r", ""});
  const auto& out = rig.console.output;
  EXPECT_NE(
      out.find("Attempting to retrieve dumps for: Memory, Audio, Input, Storage, USB...\n\n"
               "\x1b[91m[ FAILED ] Unable to retrieve dumps.\x1b[0m Press [enter] to return..." +
               kClear),
      std::string::npos)
      << out;
  EXPECT_TRUE(rig.dm->info.contains("Audio"));
  EXPECT_EQ(count(out, "Current dump :"), 2u);
  EXPECT_EQ(rig.log().find(kEndLog + "probe"), std::string::npos)
      << "a failed retrieval is not a failed command";
}

TEST(Toggle, MacBoardIsVendor) {
  Rig rig;
  rig.host.system = "Darwin";
  rig.host.release = "22.1.0";
  rig.runner.add({"kmutil", "showloaded", "--list-only", "--variant-suffix", "release"}, "");
  rig.discover({});
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  run_menu(rig, ui, {"a", "b", "r", ""});
  EXPECT_NE(rig.console.output.find(toggle_lines({"Vendor"}, "Vendor")), std::string::npos);
  EXPECT_EQ(rig.dm->off_data, std::vector<std::string>{"Vendor"});
}

}  // namespace
}  // namespace corvane
