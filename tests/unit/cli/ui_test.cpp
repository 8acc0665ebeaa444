#include "cli/ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/screen.h"
#include "core/app_info.h"
#include "core/surprise.h"
#include "harness.h"
#include "report/tree.h"
#include "ui_harness.h"

namespace corvane {
namespace {

using testing::count;
using testing::kClear;
using testing::kEndLog;
using testing::Rig;
using testing::run_menu;
using testing::small_machine;

const std::string kSelect = "\n\nPlease select an option: ";
const std::string kPause = "\x1b[93mPress [enter] to return... \x1b[0m";

TEST(Screen, TitleBanner) {
  EXPECT_EQ(title(), "\x1b[96m  " + std::string(55, '#') + "\x1b[0m\n\x1b[96m #" +
                         std::string(23, ' ') + "Corvane" + std::string(23, ' ') +
                         "#\x1b[0m\n\x1b[96m" + std::string(55, '#') + "\x1b[0m\n\n\n");
}

TEST(Screen, ClearPerSystem) {
  struct Case {
    std::string system;
    std::vector<std::vector<std::string>> calls;
    std::string output;
  } cases[] = {
      {"Linux", {{"clear"}}, "<CLEAR>"},
      {"Darwin",
       {},
       "\x1b"
       "c\x1b[3J\x1b"
       "c"},
      // cls acts on the console itself: its output is never captured and written back.
      {"Windows", {{"cmd", "/c", "cls"}}, ""},
      {"FreeBSD", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    testing::FakeRunner runner;
    runner.add({"clear"}, "<CLEAR>");
    runner.add({"cmd", "/c", "cls"}, "<CLS>");
    testing::FakeConsole console;
    HostInfo host;
    host.system = c.system;
    clear(host, runner, console);
    EXPECT_EQ(runner.calls, c.calls);
    EXPECT_EQ(console.output, c.output);
  }
}

TEST(Menu, MainMenuLayoutAndEndOfInput) {
  Rig rig;
  AppInfo::version = "v1.2.3";
  AppInfo::arch = "x86_64";
  rig.discover({});
  UI ui(*rig.dm, rig.logger, "/dumps", rig.services(), rig.host);
  EXPECT_FALSE(run_menu(rig, ui, {}));
  const std::string expected =
      kClear + title() +
      "Program      :  \x1b[92mCorvane\x1b[0m\nVersion      :  \x1b[92mv1.2.3\x1b[0m\n";
  EXPECT_EQ(rig.console.output.substr(0, expected.size()), expected);
  const std::string tail =
      "Architecture :  \x1b[92mx86_64\x1b[0m\nCurrent dump :  \x1b[96m/dumps\x1b[0m\n\n\n"
      "\x1b[93mD. \x1b[0mDiscover hardware\n\x1b[93mT. \x1b[0mDump as TXT\n"
      "\x1b[93mJ. \x1b[0mDump as JSON\n\x1b[93mX. \x1b[0mDump as XML\n"
      "\x1b[93mP. \x1b[0mDump as Plist\n\x1b[93mC. \x1b[0mChange dump directory\n"
      "\x1b[93mA. \x1b[0mToggle data\n\n\n\x1b[93mQ. \x1b[0mQuit\n" +
      kSelect;
  ASSERT_GE(rig.console.output.size(), tail.size());
  EXPECT_EQ(rig.console.output.substr(rig.console.output.size() - tail.size()), tail);
  EXPECT_NE(rig.console.output.find("Platform     :  \x1b[92m"), std::string::npos);
  const auto log = rig.log();
  EXPECT_NE(log.find("| ui | INFO: Creating UI..."), std::string::npos);
  EXPECT_NE(log.find("| ui | INFO: UI creation ran successfully."), std::string::npos);
  EXPECT_NE(log.find("| ui | CRITICAL: " + kEndLog + "the console's input ended"),
            std::string::npos);
  EXPECT_EQ(ui.state(), "menu");
}

// Each script ends by running out of input, which ends the loop; what was shown on the way
// tells which screens the answers led to.
TEST(Menu, AnswersLeadToTheirScreens) {
  struct Case {
    std::string name;
    std::vector<std::string> answers;
    std::size_t menus;        // main menus shown
    std::size_t discoveries;  // discovery screens shown
    std::size_t invalid;      // "Invalid option!" screens
    bool quits;
  } cases[] = {
      {"d", {"d"}, 1, 1, 0, false},
      {"D.", {"D."}, 1, 1, 0, false},
      {"d.", {"d."}, 1, 1, 0, false},
      {"leading blank is invalid", {" d", ""}, 2, 0, 1, false},
      {"trailing blank is invalid", {"D ", ""}, 2, 0, 1, false},
      {"R on the main menu is invalid", {"r", ""}, 2, 0, 1, false},
      {"D on the discovery screen is invalid", {"d", "D", ""}, 2, 1, 1, false},
      {"discovery then return", {"D", "r"}, 2, 1, 0, false},
      {"two letters", {"dd", ""}, 2, 0, 1, false},
      {"empty answer", {"", ""}, 2, 0, 1, false},
      {"Q. quits", {"Q."}, 1, 0, 0, true},
      {"q from discovery quits", {"d", "q"}, 1, 1, 0, true},
      {"easter egg any case", {"YeE", ""}, 2, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.discover(small_machine());
    UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
    EXPECT_EQ(run_menu(rig, ui, c.answers), c.quits);
    const auto& out = rig.console.output;
    EXPECT_EQ(count(out, "Current dump :"), c.menus);
    EXPECT_EQ(count(out, "R. \x1b[0mReturn"), c.discoveries);
    EXPECT_EQ(count(out, kClear + "Invalid option!\n\n" + kPause), c.invalid);
    EXPECT_TRUE(rig.console.input.empty());
  }
}

TEST(Menu, QuitClearsAndLogsWithoutSourceTag) {
  Rig rig;
  rig.discover({});
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  EXPECT_TRUE(run_menu(rig, ui, {"q"}));
  EXPECT_EQ(
      rig.console.output.substr(rig.console.output.size() - 2 * kClear.size() - title().size()),
      kClear + title() + kClear);
  EXPECT_NE(rig.log().find("| UNKNOWN | INFO: Successfully exited.\n\n"), std::string::npos);
}

TEST(Menu, EasterEggThenPauseThenMainMenu) {
  Rig rig;
  rig.discover({});
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  run_menu(rig, ui, {"yee", "anything"});
  EXPECT_NE(rig.console.output.find(kSelect + kClear + surprise() + "\n" + kPause + kClear),
            std::string::npos);
  EXPECT_NE(rig.log().find("| ui | INFO: Easter-egg discovered"), std::string::npos);
}

TEST(Menu, DiscoveryShowsFilledSwitchedOnCategoriesInOrder) {
  Rig rig;
  auto found = small_machine();
  Report audio = Report::array();
  audio.push_back(Report::object());
  found["Audio"] = audio;  // found, but nothing in it
  rig.discover(found);
  rig.dm->off_data.push_back("GPU");  // switched off, not yet removed
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  run_menu(rig, ui, {"d"});
  const auto& info = rig.dm->info;
  const std::string expected =
      kSelect + kClear + title() + tree("CPU", info["CPU"]) + "\n" +
      tree("Motherboard", info["Motherboard"]) + "\n" + tree("Network", info["Network"]) + "\n" +
      " \n\x1b[93mR. \x1b[0mReturn\n\x1b[93mT. \x1b[0mDump as TXT\n\x1b[93mJ. \x1b[0mDump as "
      "JSON\n\x1b[93mX. \x1b[0mDump as XML\n\x1b[93mP. \x1b[0mDump as Plist\n\x1b[93mC. "
      "\x1b[0mChange dump directory\n\x1b[93mA. \x1b[0mToggle data\n\x1b[93mQ. \x1b[0mQuit\n" +
      kSelect;
  EXPECT_NE(rig.console.output.find(expected), std::string::npos) << rig.console.output;
  EXPECT_EQ(ui.state(), "discovery");
  const auto log = rig.log();
  EXPECT_NE(log.find("| ui | INFO: Attempting to discover hardware..."), std::string::npos);
  EXPECT_NE(log.find("| ui | INFO: Successfully ran 'discovery'."), std::string::npos);
}

TEST(Menu, DumpFromDiscoveryPausesThenReturnsToMainMenu) {
  Rig rig;
  rig.discover(small_machine());
  UI ui(*rig.dm, rig.logger, rig.dir.str(), rig.services(), rig.host);
  run_menu(rig, ui, {"d", "t", ""});
  const auto& out = rig.console.output;
  const auto after_dump = out.find(kPause);
  ASSERT_NE(after_dump, std::string::npos);
  EXPECT_NE(out.find("Current dump :", after_dump), std::string::npos);
  EXPECT_EQ(count(out, "R. \x1b[0mReturn"), 1u);
}

TEST(Menu, DirectoryPromptCleansTheAnswer) {
  struct Case {
    std::string name;
    std::vector<std::string> answers;
    std::string dump_dir;  // "" = unchanged
    std::size_t empty_retries;
    std::size_t invalid_retries;
  } cases[] = {
      {"single quotes and tilde", {"'~/dumps'"}, "HOME/dumps", 0, 0},
      {"blanks and double quotes", {"  \"~/dumps\"\t"}, "HOME/dumps", 0, 0},
      {"q keeps the directory", {"Q"}, "", 0, 0},
      {"quoted q keeps it too", {"'q'"}, "", 0, 0},
      {"empty, then blanks, then quotes only, then q",
       {"", "", "   ", "", "''", "", "q"},
       "",
       3,
       0},
      {"missing directory, then a good one", {"/no/such/dir", "", "~/dumps"}, "HOME/dumps", 0, 1},
      {"a file is no directory", {"~/file", "", "q"}, "", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::filesystem::create_directories(rig.host.home + "/dumps");
    std::ofstream(rig.host.home + "/file") << "x";
    rig.discover({});
    UI ui(*rig.dm, rig.logger, "/before", rig.services(), rig.host);
    std::vector<std::string> answers{"c"};
    answers.insert(answers.end(), c.answers.begin(), c.answers.end());
    run_menu(rig, ui, answers);
    const std::string want = c.dump_dir.empty() ? "/before" : rig.host.home + "/dumps";
    EXPECT_EQ(ui.dump_dir(), want);
    const auto& out = rig.console.output;
    EXPECT_EQ(count(out, "Please enter the directory (or 'Q' to exit.): "),
              c.answers.size() - c.empty_retries - c.invalid_retries);
    EXPECT_EQ(count(out, kClear + title() +
                             "\x1b[93mPlease specify a directory! Press [enter] to retry... "),
              c.empty_retries);
    EXPECT_EQ(
        count(out, kClear + title() + "\x1b[93mInvalid directory! Press [enter] to retry... "),
        c.invalid_retries);
    // The next main menu shows the directory in force.
    EXPECT_NE(out.rfind("Current dump :  \x1b[96m" + want + "\x1b[0m"), std::string::npos);
    EXPECT_EQ(count(out, "Current dump :"), 2u);
  }
}

// Records whether stderr was merged into the captured output.
class MergeRunner : public testing::FakeRunner {
 public:
  std::vector<bool> merged;
  CommandResult run(const std::vector<std::string>& argv, bool merge_stderr) override {
    merged.push_back(merge_stderr);
    return FakeRunner::run(argv, merge_stderr);
  }
};

TEST(Menu, EmulatedSmcCheckOnMac) {
  const std::vector<std::string> kmutil{"kmutil", "showloaded", "--list-only", "--variant-suffix",
                                        "release"};
  const std::vector<std::string> kextstat{"kextstat", "-l"};
  const std::string disclaimer =
      "\x1b[91m\x1b[4m\x1b[1mDISCLAIMER:\x1b[0m\x1b[0m\n\x1b[91mTHIS IS BEING RUN ON A "
      "HACKINTOSH.\nINFORMATION EXTRACTED MIGHT NOT BE COMPLETELY ACCURATE.\x1b[0m";
  struct Case {
    std::string release;
    std::vector<std::string> command;
    std::string listing;
    std::string expected;
  } cases[] = {
      {"20.6.0", kmutil, "com.apple.driver.AppleSMC\n as.vit9696.VirtualSMC (1.3.0)\n", disclaimer},
      {"19.6.0", kextstat, "  142 org.netkas.driver.FakeSMC (6.26)\n", disclaimer},
      {"21.0.0", kmutil, "com.apple.driver.AppleSMC\n", ""},
      {"nonsense", kextstat, "FAKESMC", disclaimer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    MergeRunner runner;
    runner.add(c.command, c.listing);
    testing::FakeConsole console;
    testing::TempDir dir;
    testing::NoHttp http;
    const Settings settings = Settings::defaults();
    Logger logger(dir.str());
    Rig rig;
    rig.discover({});
    HostInfo host{"Darwin", c.release, "", "arm64", "/Users/u", std::nullopt};
    UI ui(*rig.dm, logger, "/d", Services{settings, http, console, runner, host, {}}, host);
    EXPECT_EQ(ui.smc_disclaimer(), c.expected);
    EXPECT_EQ(runner.calls, std::vector<std::vector<std::string>>{c.command});
    EXPECT_EQ(runner.merged, std::vector<bool>{true});
  }
}

TEST(Menu, MacMenuShowsDisclaimerAndEndsWhenTheCheckCannotRun) {
  Rig rig;
  rig.host.system = "Darwin";
  rig.host.release = "23.0.0";
  rig.discover({});
  {
    UI ui(*rig.dm, rig.logger, "/d", rig.services(), rig.host);
    // No listing command on this "Mac": the main menu cannot be shown, so the loop ends at once.
    EXPECT_FALSE(run_menu(rig, ui, {"d", "r"}));
    EXPECT_EQ(rig.console.input.size(), 2u);
    EXPECT_NE(rig.log().find(kEndLog + "could not run kmutil"), std::string::npos);
  }
  rig.runner.add({"kmutil", "showloaded", "--list-only", "--variant-suffix", "release"},
                 "VirtualSMC");
  rig.console.output.clear();
  UI ui(*rig.dm, rig.logger, "/d", rig.services(), rig.host);
  run_menu(rig, ui, {});
  EXPECT_EQ(rig.console.output.find("\x1b"
                                    "c\x1b[3J\x1b"
                                    "c" +
                                    title() + ui.smc_disclaimer() + "\n\n" + "Program      :  "),
            0u);
}

}  // namespace
}  // namespace corvane
