#include "sys/prestart_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "sys/command_runner.h"

namespace corvane {
namespace {

/// A command that leaves one line in `log` each time it runs and prints "ran".
std::vector<std::string> logging_command(const testing::TempDir& dir, const std::string& tag) {
  return {"sh", "-c", "echo " + tag + " >> '" + (dir.path() / "log").string() + "'; echo ran"};
}

std::string log_of(const testing::TempDir& dir) { return testing::read_file(dir.path() / "log"); }

TEST(PrestartRunner, AStartedProgramRunsOnceAndItsOutputGoesToTheRunThatAsks) {
  testing::TempDir dir;
  ProcessRunner process;
  {
    PrestartRunner runner(process);
    const auto a = logging_command(dir, "a");
    const auto b = logging_command(dir, "b");
    runner.start(a);
    const auto first = runner.run(a);
    EXPECT_TRUE(first.started);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, "ran\n");
    EXPECT_EQ(log_of(dir), "a\n");
    // Only the first run takes the started result; the next one runs the program again.
    EXPECT_EQ(runner.run(a).output, "ran\n");
    EXPECT_EQ(log_of(dir), "a\na\n");
    // Another command, or the same one with stderr merged, is never answered from a start.
    runner.start(b, true);
    EXPECT_EQ(runner.run(b).output, "ran\n");
    // Started and never asked for: reaped when the runner goes.
  }
  const auto log = log_of(dir);
  EXPECT_EQ(std::count(log.begin(), log.end(), 'b'), 2) << log;
}

TEST(PrestartRunner, AMissingProgramReadsAsNotStartedAsWithoutAStart) {
  ProcessRunner process;
  PrestartRunner runner(process);
  const std::vector<std::string> missing{"corvane-no-such-program"};
  runner.start(missing);
  const auto result = runner.run(missing);
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(runner.run(missing).started);
}

}  // namespace
}  // namespace corvane
