// Whole Reports of the captured Macs, discovered offline over the replayed registry and the
// captured commands, against goldens worked out by hand. The log records are compared too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/macos_fakes.h"

namespace corvane {
namespace {

using testing::Json;
using testing::MacRig;
using testing::read_file;

struct Machine {
  const char* name;
};

const Machine kMachines[] = {
    {"imac19-1"},
    {"macbookair10-1"},
    {"macbookpro16-1"},
    {"imac14-2"},
    {"macpro14-8"},
};

class CaptureGolden : public ::testing::TestWithParam<Machine> {};

TEST_P(CaptureGolden, MatchesTheGoldenReportAndLog) {
  const std::string name = GetParam().name;
  const Json capture = Json::parse(read_file(testing::fixture("captures/macos/" + name + ".json")));
  ASSERT_EQ(capture["system"]["name"], "Darwin");
  const auto problem = check_macos_section(capture["macos"]);
  ASSERT_FALSE(problem) << problem->pointer << ": " << problem->message;

  MacRig rig(capture["macos"]);
  rig.kernel_release = capture["system"]["release"].get<std::string>();
  testing::add_capture_commands(rig.runner, capture.value("commands", Json::array()));
  rig.manager().dump();

  const std::string golden_dir = std::string(CORVANE_SOURCE_DIR) + "/tests/golden/macos/";
  if (const char* update = std::getenv("CORVANE_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(golden_dir + name + ".json") << rig.info.dump(4) << "\n";
    std::ofstream(golden_dir + name + ".log.txt") << rig.log();
  }
  const Report golden = Report::parse(read_file(golden_dir + name + ".json"));
  EXPECT_EQ(rig.info.dump(4), golden.dump(4));
  EXPECT_EQ(rig.log(), read_file(golden_dir + name + ".log.txt"));
  rig.expect_balanced();
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureGolden, ::testing::ValuesIn(kMachines),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace corvane
