// The flag parser stage: what the arguments foresee, and what the stage does with them.
#include "cli/flags.h"

#include <gtest/gtest.h>

#include "core/exit_request.h"
#include "harness.h"

namespace corvane {
namespace {

using testing::Rig;

TEST(FlagFunctions, TheOutlookForeseesTheMenuHelpAndTheScreenClearing) {
  struct Case {
    std::vector<std::string> args;
    bool menu;
    bool help;
    bool clears;
  } cases[] = {
      {{}, true, false, true},  // the menu
      {{"--offline", "-dbg", "--no-interactive"}, true, false, true},
      {{"words", "~/x"}, true, false, true},  // stray words: the menu
      {{"--off-data", "{Memory}"}, true, false, true},
      {{"--off-data", "-J"}, true, false, true},         // "-J" is the off-data value here
      {{"-J", "out"}, false, false, false},               // dumps end the run before the menu
      {{"--no-interactive", "-Q"}, false, false, false},  // so does a wrong flag
      {{"--offline", "-X", "out", "-T", "out"}, false, false, false},
      {{"-H"}, false, true, true},  // help clears and shows its page
      {{"-J", "out", "--HELP"}, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto outlook = foresee_run(c.args);
    EXPECT_EQ(outlook.menu, c.menu);
    EXPECT_EQ(outlook.help, c.help);
    EXPECT_EQ(outlook.clears, c.clears);
  }
}

// The stage itself, on a device manager whose discovery has run already.
struct StageCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> answers;
  std::optional<int> exit_status;  // absent: the stage returns to the menu
  std::string output_has;
};

TEST(FlagParserStage, EndsOrReturnsAsTheArgumentsSay) {
  const StageCase cases[] = {
      {"no arguments: menu", {}, {}, std::nullopt, "Analyzing hardware"},
      {"no-interactive alone: menu",
       {"--no-interactive"},
       {},
       std::nullopt,
       "ARGS:  --no-interactive\n"},
      {"stray words only: menu", {"words", "~/x"}, {}, std::nullopt, ""},
      {"help", {"-T", "/tmp", "-H"}, {}, 0, "Corvane CLI Help Page"},
      {"quiet run with a wrong flag writes nothing and says so",
       {"--no-interactive", "-T", "/tmp", "-Q"},
       {},
       2,
       "'-Q' is not a valid dump type!\n\n'-Q' is missing an accommodating path!\n\n\n"},
      {"end of input at the retype question", {"-Q"}, {}, 0, "Please retype a new flag: "},
      {"-DBG is only a debug switch by name, read as a flag",
       {"-DBG"},
       {},
       0,
       "'-DBG' is not a valid dump type!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.discover({});
    rig.console.input.assign(c.answers.begin(), c.answers.end());
    std::optional<int> status;
    try {
      FlagParser parser(rig.logger, std::move(rig.dm), true, c.args, rig.services(), rig.host);
      EXPECT_NE(parser.dm, nullptr);
    } catch (const ExitRequest& request) {
      status = request.status;
    }
    EXPECT_EQ(status, c.exit_status);
    EXPECT_NE(rig.console.output.find(c.output_has), std::string::npos) << rig.console.output;
    // Nothing is ever dumped in these runs.
    EXPECT_EQ(rig.console.output.find("Attempting to dump"), std::string::npos);
  }
}

TEST(FlagParserStage, HelpSkipsDiscoveryButNotAPathWithDashH) {
  Rig rig;
  try {
    FlagParser parser(rig.logger, nullptr, true, {"-h"}, rig.services(), rig.host);
    ADD_FAILURE() << "help must end the run";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.status, 0);
  }
  EXPECT_EQ(rig.console.output.find("Analyzing hardware"), std::string::npos);
  EXPECT_EQ(rig.console.output.rfind("<CLEAR>  ####", 0), 0u) << "the screen is cleared first";

  // A directory name holding "-h" is an ordinary path: discovery runs, no help page.
  Rig other;
  other.discover({});
  try {
    FlagParser parser(other.logger, std::move(other.dm), true, {"-T", "/tmp/x-hq"},
                      other.services(), other.host);
  } catch (const ExitRequest&) {
  }
  EXPECT_NE(other.console.output.find("Analyzing hardware"), std::string::npos);
  EXPECT_EQ(other.console.output.find("Help Page"), std::string::npos);
  EXPECT_NE(other.console.output.find("Attempting to dump TXT to /tmp/x-hq..."), std::string::npos);
}

TEST(FlagParserStage, OffDataReachesTheDeviceManagerAndIsRemovedFromTheArguments) {
  Rig rig;
  // Every category off, so the real discovery of this system reads nothing.
  FlagParser parser(
      rig.logger, nullptr, true,
      {"--off-data", "{storage, input, audio, network, memory, gpu, motherboard, cpu}",
       "--off-data", "{x}"},
      rig.services(), rig.host);
  ASSERT_NE(parser.dm, nullptr);
  EXPECT_EQ(parser.dm->off_data, (std::vector<std::string>{"Storage", "Input", "Audio", "Network",
                                                           "Memory", "GPU", "Motherboard", "CPU"}));
  EXPECT_TRUE(parser.dm->info.empty());
  EXPECT_TRUE(parser.missing.empty());
  EXPECT_TRUE(parser.completed.empty());

  Rig last;
  try {
    FlagParser stage(last.logger, nullptr, true, {"-T", ".", "--off-data"}, last.services(),
                     last.host);
    ADD_FAILURE() << "a value is required";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.status, 1);
  }
  EXPECT_EQ(last.console.output, "") << "nothing happens before the value is checked";
}

TEST(FlagParserStage, PrunesEmptyCategories) {
  Rig rig;
  Report memory = Report::array();
  memory.push_back(Report::object());
  rig.discover({{"CPU", testing::entry_list("Test CPU", {{"Cores", "2"}})},
                {"Memory", memory},
                {"Motherboard", Report::object()}});
  FlagParser parser(rig.logger, std::move(rig.dm), true, {}, rig.services(), rig.host);
  EXPECT_EQ(parser.dm->info.size(), 1u);
  EXPECT_TRUE(parser.dm->info.contains("CPU"));
}

}  // namespace
}  // namespace corvane
