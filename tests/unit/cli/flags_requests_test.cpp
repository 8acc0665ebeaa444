// Completing the dump requests a run asks for, and writing them.
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "cli/screen.h"
#include "harness.h"
#include "report/writers/writers.h"

namespace corvane {
namespace {

using testing::FakeConsole;
using testing::Rig;
using testing::TempDir;

// The question-and-answer course for one incomplete request.
TEST(CompleteRequest, AsksOrReportsUntilTypeAndDirectoryAreValid) {
  TempDir dir;
  const std::string good = dir.str();
  const std::string bad = good + "/absent";
  std::filesystem::create_directory(good + "/sub");
  struct Case {
    std::string name;
    bool interactive;
    DumpRequest request;
    std::vector<std::string> answers;
    bool ready;
    std::string output;
    std::string type;
    std::optional<std::string> path;
  } cases[] = {
      {"quiet unknown without path: both messages",
       false,
       {"UNKNOWN", "-Q", std::nullopt, nullptr},
       {},
       false,
       "'-Q' is not a valid dump type!\n\n'-Q' is missing an accommodating path!\n\n\n",
       "UNKNOWN",
       std::nullopt},
      {"quiet unknown with path: dropped at once",
       false,
       {"UNKNOWN", "-Q", good, nullptr},
       {},
       false,
       "'-Q' is not a valid dump type!\n\n",
       "UNKNOWN",
       good},
      {"quiet known type without path",
       false,
       {"--text", "-T", std::nullopt, nullptr},
       {},
       false,
       "'--text' is missing an accommodating path!\n\n\n",
       "--text",
       std::nullopt},
      {"quiet known type with empty path",
       false,
       {"--json", "-J", "", nullptr},
       {},
       false,
       "'--json' is missing an accommodating path!\n\n\n",
       "--json",
       ""},
      {"quiet unknown with invalid path",
       false,
       {"--xml", "-X", bad, nullptr},
       {},
       false,
       "'" + bad + "' is an invalid path!\n\n\n",
       "--xml",
       bad},
      {"missing path names the canonical flag, then the invalid answer",
       true,
       {"--text", "-T", std::nullopt, &dump_txt},
       {bad, good},
       true,
       "'--text' is missing an accommodating path!\nPlease enter a path: \n\n\n'" + bad +
           "' is an invalid path! Please enter a new, valid path: \n\n\n",
       "--text",
       good},
      {"retype: a second wrong flag is named UNKNOWN",
       true,
       {"UNKNOWN", "-Q", good, nullptr},
       {"-Z", "-j"},
       true,
       "'-Q' is not a valid dump type!\nPlease retype a new flag: \n\n"
       "'UNKNOWN' is not a valid dump type!\nPlease retype a new flag: \n\n",
       "--json",
       good},
      {"retype: help is no dump type",
       true,
       {"UNKNOWN", "-Q", good, nullptr},
       {"--help", "--XML"},
       true,
       "'-Q' is not a valid dump type!\nPlease retype a new flag: \n\n"
       "'UNKNOWN' is not a valid dump type!\nPlease retype a new flag: \n\n",
       "--xml",
       good},
      {"retyped flag then its missing path, home expanded",
       true,
       {"UNKNOWN", "-Q", std::nullopt, nullptr},
       {"-P", "~/sub"},
       true,
       "'-Q' is not a valid dump type!\nPlease retype a new flag: \n\n"
       "'--plist' is missing an accommodating path!\nPlease enter a path: \n\n\n",
       "--plist",
       good + "/sub"},
      {"invalid path given on the command line",
       true,
       {"UNKNOWN", "-Q", bad, nullptr},
       {"-t", "", good},
       true,
       "'-Q' is not a valid dump type!\nPlease retype a new flag: \n\n'" + bad +
           "' is an invalid path! Please enter a new, valid path: \n\n\n"
           "'' is an invalid path! Please enter a new, valid path: \n\n\n",
       "--text",
       good},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console(c.answers);
    EXPECT_EQ(complete_request(c.request, c.interactive, console, good), c.ready);
    EXPECT_EQ(console.output, c.output);
    EXPECT_EQ(c.request.type, c.type);
    EXPECT_EQ(c.request.path, c.path);
    EXPECT_TRUE(console.input.empty());
    if (c.ready) {
      EXPECT_EQ(c.request.command, dump_func(c.type));
    }
  }
}

TEST(CompleteRequest, EndOfInputAtAnyQuestionRaises) {
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{}, {"-J"}, {"-J", "/no/such/dir"}}) {
    SCOPED_TRACE(answers.size());
    FakeConsole console(answers);
    DumpRequest request{"UNKNOWN", "-Q", std::nullopt, nullptr};
    EXPECT_THROW(complete_request(request, true, console, "/home/u"), EndOfInput);
  }
}

std::string wrote(const Report*, const std::string& dir, Logger*) {
  return "Stored in " + dir + "\n";
}
std::string refused(const Report*, const std::string&, Logger*) {
  throw std::invalid_argument("not a directory");
}
std::string failed_quietly(const Report*, const std::string&, Logger*) { return ""; }

TEST(WriteDumps, ReportsEachRequestAndGoesOnAfterAFailure) {
  Rig rig;
  const std::vector<DumpRequest> completed{
      {"--xml", "-X", "/a", &refused},
      {"--text", "-T", "/b", &wrote},
      {"--json", "-J", "/c", &failed_quietly},
  };
  EXPECT_FALSE(write_dumps(completed, nullptr, rig.logger, rig.console));
  const std::string ok = "[\x1b[92m   OK   \x1b[0m]   ";
  const std::string failed = "[\x1b[91m FAILED \x1b[0m]   ";
  EXPECT_EQ(rig.console.output,
            ok + "Attempting to dump XML to /a...\n" + failed +
                "Failed to dump to XML file in /a...\n" + ok + "Attempting to dump TXT to /b...\n" +
                ok + "Successfully dumped hardware information to TXT file! Stored in /b\n\n" + ok +
                "Attempting to dump JSON to /c...\n" + failed +
                "Failed to dump to JSON file in /c...\n");
  const auto log = rig.log();
  EXPECT_NE(log.find("| flags | INFO: Attempting to dump XML file to /a..."), std::string::npos);
  EXPECT_NE(log.find("| flags | ERROR: Failed to dump to XML!\n\t^^^^^^^^^^^^not a directory"),
            std::string::npos);
  EXPECT_NE(log.find("| flags | INFO: Successfully dumped hardware information to TXT file! "
                     "Stored in /b\n"),
            std::string::npos);
  EXPECT_NE(log.find("| flags | ERROR: Failed to dump to JSON!\n\t^^^^^^^^^^^^"),
            std::string::npos);
}

TEST(WriteDumps, TrueOnlyWhenEveryRequestWasWritten) {
  struct Case {
    const char* name;
    std::vector<DumpCommand> commands;
    bool all_written;
  } cases[] = {
      {"all written", {&wrote, &wrote}, true},
      {"a refused directory last", {&wrote, &refused}, false},
      {"a quiet failure first", {&failed_quietly, &wrote}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::vector<DumpRequest> completed;
    for (const auto command : c.commands) completed.push_back({"--text", "-T", "/d", command});
    EXPECT_EQ(write_dumps(completed, nullptr, rig.logger, rig.console), c.all_written);
  }
}

TEST(DumpsChecked, OnlyNonInteractiveRunsThatAskForDumps) {
  struct Case {
    std::vector<std::string> args;
    bool checked;
  } cases[] = {
      {{"--no-interactive", "-J", "out"}, true},
      {{"-J", "out", "--no-interactive", "--offline", "-dbg"}, true},
      {{"--no-interactive", "-Q"}, true},
      {{"--no-interactive", "out"}, false},  // a stray word is no request
      {{"--no-interactive"}, false},
      {{"--no-interactive", "--offline", "--DEBUG"}, false},
      {{"--no-interactive", "--off-data", "{Memory, Network}"}, false},
      {{"--no-interactive", "--off-data", "-J"}, false},  // "-J" is the off-data value here
      {{"--no-interactive", "--off-data", "{cpu}", "-X", "out"}, true},
      {{"-J", "out"}, false},                            // interactive
      {{"--NO-INTERACTIVE", "-J", "out"}, false},        // only the exact switch counts
      {{"--no-interactive", "-J", "out", "-H"}, false},  // help
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(dumps_checked(c.args), c.checked);
  }
}

}  // namespace
}  // namespace corvane
