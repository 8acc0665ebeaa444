// Scripted menu sessions through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_support.h"
#include "core/app_info.h"
#include "core/surprise.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string kReturn = "R. \x1b[0mReturn\n";

std::string script(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(MenuSession, DiscoverReturnQuit) {
  Sandbox box;
  const auto result = box.run({"--offline"}, script({"D", "r", "Q."}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(count(result.out, "Current dump :  \x1b[96m" + box.data_dir() + "\x1b[0m\n"), 2u);
  EXPECT_EQ(count(result.out, kReturn), 1u);
  EXPECT_TRUE(result.out.ends_with(kBlanks));
  const auto log = box.log();
  EXPECT_NE(log.find("| UNKNOWN | INFO: Successfully exited.\n\n"), std::string::npos);
  EXPECT_EQ(log.find("Successfully launched Corvane."), std::string::npos);
}

TEST(MenuSession, OddAnswersAreInvalidAndYeeShowsTheEgg) {
  Sandbox box;
  const auto result = box.run({"--offline"}, script({" d", "", "yee", "", "R", "", "q"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(count(result.out, "Invalid option!\n\n\x1b[93mPress [enter] to return... "), 2u);
  EXPECT_NE(result.out.find(surprise()), std::string::npos);
  EXPECT_EQ(count(result.out, kReturn), 0u);
  EXPECT_NE(box.log().find("| ui | INFO: Easter-egg discovered"), std::string::npos);
}

TEST(MenuSession, EndOfInputEndsTheMenuAfterLoggingIt) {
  Sandbox box;
  const auto result = box.run({"--offline"}, script({"d", "x"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.out.ends_with("Press [enter] to return... \x1b[0m" + kBlanks));
  const auto log = box.log();
  EXPECT_NE(log.find("| ui | CRITICAL: Failed to create UI! This should not happen. \n\t^^^^^^^^^"),
            std::string::npos);
  EXPECT_NE(log.find("| main | INFO: Successfully launched Corvane."), std::string::npos);
}

TEST(MenuSession, ChangeDirectoryThenDumpThere) {
  Sandbox box;
  fs::create_directories(box.home.path() / "dumps");
  const std::string dumps = (box.home.path() / "dumps").string();
  const auto result = box.run({"--offline"}, script({"C", "'~/dumps'", "T", "", "q"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Please enter the directory (or 'Q' to exit.): "), std::string::npos);
  EXPECT_NE(result.out.find("Current dump :  \x1b[96m" + dumps + "\x1b[0m\n"), std::string::npos);
  // After the dump: the pause, then the main menu again.
  const auto pause = result.out.find("\x1b[93mPress [enter] to return... \x1b[0m");
  ASSERT_NE(pause, std::string::npos);
  EXPECT_NE(result.out.find("Current dump :  \x1b[96m" + dumps, pause), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(dumps) / "info_dump.txt"));
  EXPECT_EQ(result.out.find("FAILED"), std::string::npos);
}

TEST(MenuSession, DumpFromDiscoveryReturnsToMainMenu) {
  Sandbox box;
  const auto result = box.run({"--offline"}, script({"d", "J", ""}));
  EXPECT_EQ(result.status, 0);
  const auto pause = result.out.find("\x1b[93mPress [enter] to return... \x1b[0m");
  ASSERT_NE(pause, std::string::npos);
  EXPECT_NE(result.out.find("D. \x1b[0mDiscover hardware", pause), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(box.data_dir()) / "info_dump.json"));
}

TEST(MenuSession, ToggleGpuOffAndOnAgain) {
  Sandbox box;
  const auto result = box.run({"--offline"}, script({"A", "g", "r", "", "a", "G", "q", "", "Q"}));
  EXPECT_EQ(result.status, 0);
  const auto& out = result.out;
  const auto off = out.find("[ ] (G) - GPU\n");
  ASSERT_NE(off, std::string::npos);
  // Leaving with GPU off asks for nothing of it; leaving with it on again retrieves it.
  const auto first_leave = out.find("Please wait while we adjust settings...", off);
  ASSERT_NE(first_leave, std::string::npos);
  const auto second_leave = out.find("Please wait while we adjust settings...", first_leave + 1);
  ASSERT_NE(second_leave, std::string::npos);
  const auto retrieve_first = out.find("Attempting to retrieve dumps for: ", first_leave);
  if (retrieve_first < second_leave) {
    const auto line = out.substr(retrieve_first, out.find('\n', retrieve_first) - retrieve_first);
    EXPECT_EQ(line.find("GPU"), std::string::npos) << line;
  }
  const auto retrieve_again = out.find("Attempting to retrieve dumps for: ", second_leave);
  ASSERT_NE(retrieve_again, std::string::npos);
  EXPECT_NE(out.substr(retrieve_again, out.find('\n', retrieve_again) - retrieve_again).find("GPU"),
            std::string::npos);
  EXPECT_NE(out.find("[X] (G) - GPU\n", off), std::string::npos);
}

TEST(MenuSession, GpuSwitchedOnAgainIsRediscoveredAndListedLast) {
  // A laptop with two GPUs; Memory is off so that its consent question never comes up.
  Sandbox box;
  const auto laptop = fixture("linux/laptop").string();
  const auto result =
      box.run({"--offline", "--off-data", "{memory}"},
              script({"A", "g", "r", "", "T", "", "a", "G", "q", "", "T", "", "Q"}), laptop);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("[   OK   ] Successfully deleted info for 'GPU'!"), std::string::npos);
  const auto again = result.out.find("Attempting to retrieve dumps for: GPU");
  ASSERT_NE(again, std::string::npos) << result.out;
  EXPECT_NE(result.out.find("[   OK   ] Successfully retrieved additional dumps.", again),
            std::string::npos);
  std::vector<std::string> categories;
  const auto text = read_file(fs::path(box.data_dir()) / "info_dump.txt");
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end - start);
    if (line.rfind("\u2500 ", 0) == 0) categories.push_back(line.substr(4));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  ASSERT_GE(categories.size(), 3u) << text;
  EXPECT_EQ(categories.front(), "CPU");
  EXPECT_EQ(categories.back(), "GPU");
  EXPECT_EQ(std::count(categories.begin(), categories.end(), "GPU"), 1);
  EXPECT_EQ(std::count(categories.begin(), categories.end(), "Memory"), 0);
}

}  // namespace
}  // namespace corvane::testing
