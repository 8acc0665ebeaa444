#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::RunOptions;
using testing::TempDir;

/// A copy of the binary in its own directory, so a log written next to it would show.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.path() / "bin");
    fs::create_directories(home());
    fs::copy_file(CORVANE_BINARY, binary());
  }
  std::string binary() const { return (tmp_.path() / "bin" / "corvane").string(); }
  fs::path home() const { return tmp_.path() / "home"; }
  testing::RunResult run(std::vector<std::string> args, std::optional<std::string> input = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.input = std::move(input);
    options.env = testing::isolated_env(home().string());
    return testing::run_binary(options, binary());
  }
  TempDir tmp_;
};

TEST_F(Startup, EveryRunLogsIntoTheLogDirectoryFromTheFirstOn) {
  auto first = run({"--offline"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(fs::is_directory(home() / ".corvane/logs"));
  EXPECT_TRUE(fs::is_directory(home() / ".corvane/data"));
  EXPECT_FALSE(fs::exists(tmp_.path() / "bin/corvane.log"));
  const auto first_log = testing::read_file(home() / ".corvane/logs/corvane.log");
  EXPECT_NE(first_log.find(" | main | INFO: Launching Corvane...\n"), std::string::npos);

  auto second = run({"--offline"});
  EXPECT_EQ(second.status, 0) << second.err;
  const auto second_log = testing::read_file(home() / ".corvane/logs/corvane.log");
  EXPECT_EQ(second_log.rfind(first_log, 0), 0u) << "the second run appends";
  EXPECT_NE(second_log.find(" | main | INFO: Launching Corvane...\n", first_log.size()),
            std::string::npos);
  EXPECT_FALSE(fs::exists(tmp_.path() / "bin/corvane.log"));
  // Every way out of the flags stage and the menu ends with 25 blanks and a carriage return.
  EXPECT_NE(second.out.find(std::string(25, ' ') + "\r"), std::string::npos);
}

TEST_F(Startup, DebugSwitchesAndOfflineSwitch) {
  struct Case {
    std::vector<std::string> args;
    bool banner;
    bool probed;
  } cases[] = {
      {{"-Debug", "--offline"}, true, false},
      {{"-DBG"}, true, true},
      {{"--debug", "--OFFLINE"}, true, true},  // only the exact "--offline" counts
      {{"-dbgx", "--offline"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto result = run(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("========================= BEGIN OF DEBUG ========================="
                              "\n") != std::string::npos,
              c.banner);
    if (c.banner) {
      EXPECT_EQ(result.out.find("--> [INTERNET]: Testing connection...") != std::string::npos,
                c.probed);
      // The probe's address is a closed port: offline.
      EXPECT_EQ(result.out.find("--> [INTERNET]: Not available!\n\n") != std::string::npos,
                c.probed);
    }
  }
}

TEST_F(Startup, ClosedStdinAndUnwritableHomeDoNotCrash) {
  const auto closed = run({"--offline"});
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(closed.err, "");
  // A plain file where ~/.corvane should be: status 1, silently outside debug mode.
  TempDir other;
  other.write(".corvane", "");
  RunOptions options;
  options.args = {"--offline"};
  options.env = testing::isolated_env(other.str());
  const auto blocked = testing::run_binary(options, binary());
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.out, "");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(Startup, CtrlCAtThePromptExitsSuccessfully) {
  RunOptions options;
  options.args = {"--offline"};
  options.input = "";
  options.interrupt_when = "Please select an option: ";
  options.env = testing::isolated_env(home().string());
  fs::create_directories(home() / ".corvane/logs");
  fs::create_directories(home() / ".corvane/data");
  const auto result = testing::run_binary(options, binary());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(result.timed_out);
  const auto log = testing::read_file(home() / ".corvane/logs/corvane.log");
  EXPECT_NE(log.rfind(" | main | INFO: Exited successfully.\n"), std::string::npos) << log;
  EXPECT_EQ(result.out.substr(result.out.size() - 26), std::string(25, ' ') + "\r");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(Startup, ClosedStdoutNeitherCrashesNorHangs) {
  RunOptions options;
  // The reader goes away after the first line; status of the program itself is reported.
  options.args = {"-c",
                  "\"$0\" -dbg --offline </dev/null | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}",
                  binary()};
  options.env = testing::isolated_env(home().string());
  const auto result = testing::run_binary(options, "/bin/bash");
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
}  // namespace corvane
