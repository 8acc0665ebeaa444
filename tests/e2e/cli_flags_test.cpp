// The command line through the real binary: stdin piped, HOME in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_support.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOk = "[\x1b[92m   OK   \x1b[0m]   ";
const std::string kFailed = "[\x1b[91m FAILED \x1b[0m]   ";
const std::string kAnalyzing = "--> Analyzing hardware... (this might take a while, don't panic)";

std::string dumped(const std::string& desc, const std::string& dir) {
  return kOk + "Attempting to dump " + desc + " to " + dir + "...\n" + kOk +
         "Successfully dumped hardware information to " + desc + " file! Stored in " + dir + "\n\n";
}

TEST(CliFlags, TextAliasesIgnoreCase) {
  for (const std::string flag : {"-t", "--TXT", "-tx", "--text"}) {
    SCOPED_TRACE(flag);
    Sandbox box;
    const auto out_dir = box.work.str();
    const auto result = box.run({"--offline", flag, out_dir});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(kOk + "Attempting to dump TXT to " + out_dir + "...\n"),
              std::string::npos);
    EXPECT_EQ(result.out.find("Please"), std::string::npos) << "no question is asked";
    EXPECT_EQ(result.out.substr(result.out.size() - kBlanks.size()), kBlanks);
    EXPECT_NE(box.log().find("| flags | INFO: Attempting to dump TXT file to " + out_dir + "..."),
              std::string::npos);
    EXPECT_NE(result.out.find(dumped("TXT", out_dir)), std::string::npos) << result.out;
    EXPECT_TRUE(fs::exists(fs::path(out_dir) / "info_dump.txt"));
    EXPECT_NE(box.log().find("| flags | INFO: Successfully exited after dumping.\n\n"),
              std::string::npos);
  }
}

TEST(CliFlags, OfflineEchoesEveryArgumentOnce) {
  Sandbox box;
  const auto out_dir = box.work.str();
  const auto result = box.run({"--offline", "-T", out_dir});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(count(result.out, "ARGS:  "), 3u);
  EXPECT_NE(result.out.find("ARGS:  --offline\nARGS:  -T\nARGS:  " + out_dir + "\n"),
            std::string::npos);
  // "--offline" was removed before the requests were read: it is no dump flag.
  EXPECT_EQ(result.out.find("not a valid dump type"), std::string::npos);
  EXPECT_NE(result.out.find("Attempting to dump TXT to " + out_dir), std::string::npos);
}

TEST(CliFlags, MissingPathIsAskedForInteractively) {
  Sandbox box;
  const auto out_dir = box.work.str();
  const auto result = box.run({"--offline", "-T"}, "/no/such/dir\n" + out_dir + "\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(
      result.out.find("'--text' is missing an accommodating path!\nPlease enter a path: \n\n\n"
                      "'/no/such/dir' is an invalid path! Please enter a new, valid path: "
                      "\n\n\n" +
                      kOk + "Attempting to dump TXT to " + out_dir + "...\n"),
      std::string::npos)
      << result.out;
}

TEST(CliFlags, MissingDirectoryFailsWithoutAQuestion) {
  Sandbox box;
  const std::string missing = box.work.str() + "/absent";
  const auto result = box.run({"--offline", "-T", missing, "-J", missing});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("Please"), std::string::npos);
  EXPECT_NE(result.out.find(kFailed + "Failed to dump to TXT file in " + missing + "...\n" + kOk +
                            "Attempting to dump JSON to " + missing + "...\n" + kFailed +
                            "Failed to dump to JSON file in " + missing + "...\n"),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(fs::exists(missing));
  const auto log = box.log();
  EXPECT_NE(log.find("| flags | ERROR: Failed to dump to TXT!\n\t^^^^^^^^^^^^"), std::string::npos);
  EXPECT_NE(log.find("| flags | INFO: Successfully exited after dumping.\n\n"), std::string::npos);
}

TEST(CliFlags, NonInteractiveWrongFlagWritesNothing) {
  Sandbox box;
  const auto out_dir = box.work.str();
  const auto result = box.run({"--no-interactive", "-T", out_dir, "-Q"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.out.find("'-Q' is not a valid dump type!\n\n"
                            "'-Q' is missing an accommodating path!\n\n\n"),
            std::string::npos);
  EXPECT_EQ(result.out.find("Attempting to dump"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(out_dir));
}

TEST(CliFlags, EndOfInputAtAQuestionEndsQuietly) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string question;
  } cases[] = {
      {{"--offline", "-Q"}, std::nullopt, "Please retype a new flag: "},
      {{"--offline", "-J"}, "", "Please enter a path: "},
      {{"--offline", "-J"}, "/no/such/dir\n", "Please enter a new, valid path: "},
      // Only the exact debug switches trigger the removal step, so -DBG is read as a flag.
      {{"-DBG", "--OFFLINE"}, "-J", "Please enter a path: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    Sandbox box;
    const auto result = box.run(c.args, c.input);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timed_out);
    EXPECT_NE(result.out.find(c.question + kBlanks), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Attempting to dump"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
}

TEST(CliFlags, PlistToTheWorkingDirectory) {
  Sandbox box;
  const auto result = box.run({"--offline", "-P", "."});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Attempting to dump Plist to " + box.work.str() + "..."),
            std::string::npos);
  EXPECT_TRUE(fs::exists(box.work.path() / "info_dump.plist"));
}

TEST(CliFlags, HelpOnlyForAWholeHelpArgument) {
  Sandbox box;
  const auto help = box.run({"--offline", "--HELP", "-T", box.work.str()});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find(" #          Corvane CLI Help Page          #\n"), std::string::npos);
  EXPECT_EQ(help.out.find(kAnalyzing), std::string::npos);
  EXPECT_EQ(help.out.find("Attempting to dump"), std::string::npos);

  // Directories whose names hold "-h" are ordinary paths.
  fs::create_directories(box.home.path() / "my-home");
  fs::create_directories(box.work.path() / "x-hq");
  const std::string my_home = (box.home.path() / "my-home").string();
  const std::string x_hq = (box.work.path() / "x-hq").string();
  const auto paths = box.run({"--offline", "-T", "~/my-home", "-J", x_hq});
  EXPECT_EQ(paths.status, 0);
  EXPECT_EQ(paths.out.find("Help Page"), std::string::npos);
  EXPECT_NE(paths.out.find(kAnalyzing), std::string::npos);
  EXPECT_NE(paths.out.find("Attempting to dump TXT to " + my_home + "..."), std::string::npos);
  EXPECT_NE(paths.out.find("Attempting to dump JSON to " + x_hq + "..."), std::string::npos);
}

TEST(CliFlags, OffDataWithoutValueEndsWithStatusOne) {
  Sandbox box;
  const auto result = box.run({"--offline", "-T", box.work.str(), "--off-data"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out.find(kAnalyzing), std::string::npos);
  EXPECT_TRUE(fs::is_empty(box.work.path()));
}

TEST(CliFlags, OffDataCategoriesAreNeverRead) {
  // This machine itself, so Network would be found if it were read; Memory is off, so no
  // consent question is asked.
  Sandbox box;
  const auto result =
      box.run({"--offline", "--off-data", "{Memory, Network}", "-J", box.work.str()}, "", "/");
  EXPECT_EQ(result.status, 0) << result.err;
  const auto json = read_file(box.work.path() / "info_dump.json");
  EXPECT_FALSE(json.empty());
  EXPECT_EQ(json.find("\"Memory\""), std::string::npos);
  EXPECT_EQ(json.find("\"Network\""), std::string::npos);
}

TEST(CliFlags, CtrlCAtAQuestionExitsSuccessfully) {
  Sandbox box;
  RunOptions options;
  options.args = {"--offline", "-Q"};
  options.input = "";
  options.env = isolated_env(box.home.str());
  options.env["CORVANE_SYSROOT"] = box.root.str();
  options.cwd = box.work.str();
  options.interrupt_when = "Please retype a new flag: ";
  const auto result = run_binary(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.ends_with("Please retype a new flag: " + kBlanks)) << result.out;
  EXPECT_NE(box.log().find("| main | INFO: Exited successfully."), std::string::npos);
}

}  // namespace
}  // namespace corvane::testing
