#include "cli/flags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "cli/screen.h"
#include "core/exit_request.h"
#include "harness.h"
#include "report/writers/writers.h"

namespace corvane {
namespace {

using testing::FakeConsole;
using testing::Rig;
using testing::TempDir;

TEST(ParsePath, ExpandsDotAndHomePrefixOnly) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string in, out;
  } cases[] = {
      {".", cwd},
      {"~/dumps/x", "/home/u/dumps/x"},
      {"~", "~"},
      {"~dumps", "~dumps"},
      {"./dumps", "./dumps"},
      {"/tmp/~/x", "/tmp/~/x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_path(c.in, "/home/u"), c.out);
  }
}

TEST(DumpType, MatchesAliasesIgnoringCase) {
  struct Case {
    std::string arg, type;
  } cases[] = {
      {"-t", "--text"},    {"--TXT", "--text"},    {"-tx", "--text"},      {"--Text", "--text"},
      {"-j", "--json"},    {"-X", "--xml"},        {"--PLIST", "--plist"}, {"-h", "--help"},
      {"-Q", "UNKNOWN"},   {"--texts", "UNKNOWN"}, {"-", "UNKNOWN"},       {"", "UNKNOWN"},
      {"-DBG", "UNKNOWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(dump_type(c.arg), c.type);
  }
}

TEST(DumpDesc, ChecksXmlThenTextThenJsonThenPlist) {
  struct Case {
    std::string type, desc;
  } cases[] = {
      {"--text", "TXT"},
      {"--json", "JSON"},
      {"--xml", "XML"},
      {"--plist", "Plist"},
      {"--help", "UNKNOWN TYPE"},
      {"UNKNOWN", "UNKNOWN TYPE"},
      // Order matters where a type holds two markers.
      {"--x-t", "XML"},
      {"-T-J", "TXT"},
      {"-j-p", "JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(dump_desc(c.type), c.desc);
  }
}

TEST(DumpFunc, NeedsAnExactAlias) {
  EXPECT_EQ(dump_func("--text"), &dump_txt);
  EXPECT_EQ(dump_func("-T"), &dump_txt);
  EXPECT_EQ(dump_func("-J"), &dump_json);
  EXPECT_EQ(dump_func("--xml"), &dump_xml);
  EXPECT_EQ(dump_func("-P"), &dump_plist);
  // Case matters here: "-t" is no alias as written, so it gets the writer that does nothing.
  const auto none = dump_func("-t");
  for (const auto writer : {&dump_txt, &dump_json, &dump_xml, &dump_plist}) {
    EXPECT_NE(none, writer);
  }
  EXPECT_EQ(none(nullptr, "/tmp", nullptr), "");
}

TEST(HelpAlias, OnlyWholeHelpArguments) {
  for (const std::string arg : {"--help", "-h", "-H", "--HELP"}) {
    SCOPED_TRACE(arg);
    EXPECT_TRUE(is_help_alias(arg));
  }
  // A path or value that merely contains "-h" is read normally.
  for (const std::string arg : {"~/my-home", "/tmp/x-hq", "-hx", "--helper", "my-h", "-help"}) {
    SCOPED_TRACE(arg);
    EXPECT_FALSE(is_help_alias(arg));
  }
}

TEST(OffData, SplitsAtCommaBlankAndMapsNames) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string value;
    Names names;
  } cases[] = {
      {"{Memory, Network}", {"Memory", "Network"}},
      {"{Memory,Network}", {}},
      {"cpu, GPU, MotherBoard", {"CPU", "GPU", "Motherboard"}},
      {"{{storage}}, input, audio", {"Storage", "Input", "Audio"}},
      {"{vendor, gpu}", {"GPU"}},
      {"{gpu, GPU}", {"GPU"}},
      {"{ gpu}", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_off_data(c.value), c.names);
  }
}

TEST(ReadRequests, OneRequestPerDashArgumentWithTheFollowingPath) {
  const auto requests =
      read_requests({"-T", "/d", "-J", "-x", "~/out", "stray", "-Q", "rel", "-P"}, "/home/u");
  ASSERT_EQ(requests.size(), 5u);
  struct Expect {
    std::string type, original;
    std::optional<std::string> path;
  } expect[] = {
      {"--text", "-T", "/d"},   {"--json", "-J", std::nullopt},  {"--xml", "-x", "/home/u/out"},
      {"UNKNOWN", "-Q", "rel"}, {"--plist", "-P", std::nullopt},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].original);
    EXPECT_EQ(requests[i].type, expect[i].type);
    EXPECT_EQ(requests[i].original, expect[i].original);
    EXPECT_EQ(requests[i].path, expect[i].path);
  }
  EXPECT_EQ(requests[0].command, &dump_txt);
}

TEST(HelpPage, LayoutIsExact) {
  const std::string page = help_page();
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < page.size();) {
    const auto end = page.find('\n', start);
    lines.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "  " + std::string(43, '#'));
  EXPECT_EQ(lines[1], " #          Corvane CLI Help Page          #");
  EXPECT_EQ(lines[2], std::string(43, '#') + " ");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "");
  const std::vector<std::string> usage{
      "<executable> ",          "  | [--help/-H] ", "  | [--text/--txt/-tx/-T] ",
      "  | [--json/-J] ",       "  | [--xml/-X] ",  "  | [--plist/-P]",
      "  | [--no-interactive]", "  | [--offline]",  ""};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 14), usage);
  EXPECT_EQ(lines[14], "[--help]              \u2014 prints this help page");
  EXPECT_EQ(lines[19],
            "[--off-data] \"{data}\" \u2014 disables detecting particular data (such as CPU, GPU, "
            "etc.) - must supply array under string.");
  EXPECT_EQ(lines[22], "[-dbg/-debug/--debug] \u2014 runs the application in DEBUG mode.");
  for (std::size_t i = 14; i < 23; ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].substr(21, 5), " \u2014 ");
  }
  EXPECT_EQ(lines[23], "");
  EXPECT_EQ(lines[24], "");
  EXPECT_EQ(lines[25], "Example:");
  EXPECT_EQ(lines[26],
            "  <executable> -T ~/Downloads/myfolder -J ~/Downloads -X ~/Documents -P . --off-data "
            "\"{Memory, Network}\"");
}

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
