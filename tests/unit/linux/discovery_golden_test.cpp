// Whole-machine discovery of the fixture machines against their golden Reports (CPU,
// Motherboard, GPU, Network, Audio, USB; offline). Set CORVANE_UPDATE_GOLDEN=1 to rewrite them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "unit/linux/linux_harness.h"

namespace corvane::linux {
namespace {

using testing::fixture;
using testing::LinuxHarness;
using testing::read_file;

struct Machine {
  const char* name;
  const char* uname;
  // HD Audio codecs of one controller: which of them is listed last is up to the file system
  // the fixture sits on, so the golden accepts any of them (the rule has its own test).
  std::set<std::string> codecs;
};

const Machine kMachines[] = {
    {"laptop", "x86_64\n", {"ALC289", "Kabylake HDMI"}},
    {"amd-desktop", "x86_64\n", {}},
    {"vm", "x86_64\n", {}},
    {"arm-board", "aarch64\n", {}},
    {"hybrid-laptop", "x86_64\n", {}},
    {"ddr5-desktop", "x86_64\n", {}},
    {"old-laptop", "x86_64\n", {}},
    {"thin-laptop", "x86_64\n", {}},
    {"altra-server", "aarch64\n", {}},
    {"rk3588-board", "aarch64\n", {}},
    {"apple-m1", "aarch64\n", {}},
    {"meteor-laptop", "x86_64\n", {}},
    {"surface-laptop-4", "x86_64\n", {}},
    {"surface-laptop-3-amd", "x86_64\n", {}},
    {"inspiron-620", "x86_64\n", {}},
    {"qemu-xhci-vm", "x86_64\n", {}},
};

// Entry order follows directory listings, which differ between file systems; the order itself
// is tested elsewhere.
void sort_lists(Report& report) {
  for (auto& [category, value] : report.items()) {
    if (!value.is_array()) continue;
    std::sort(value.begin(), value.end(),
              [](const Report& a, const Report& b) { return a.dump() < b.dump(); });
  }
}

class DiscoveryGolden : public ::testing::TestWithParam<Machine> {};

TEST_P(DiscoveryGolden, MatchesTheGoldenReport) {
  const auto& machine = GetParam();
  LinuxHarness h(fixture(std::string("linux/") + machine.name), machine.uname);
  h.off_data = {"Memory", "Input", "Storage"};
  h.manager().dump();
  Report actual = h.info;
  sort_lists(actual);

  const std::string golden_path =
      std::string(CORVANE_SOURCE_DIR) + "/tests/golden/linux/" + machine.name + "-devices.json";
  if (const char* update = std::getenv("CORVANE_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(golden_path) << actual.dump(4) << "\n";
  }
  Report golden = Report::parse(read_file(golden_path));
  sort_lists(golden);

  if (actual.contains("Audio") && golden.contains("Audio") &&
      actual["Audio"].size() == golden["Audio"].size()) {
    for (std::size_t i = 0; i < actual["Audio"].size(); ++i) {
      auto& mine = actual["Audio"][i].front();
      const auto& theirs = golden["Audio"][i].front();
      if (mine.contains("Codec") && theirs.contains("Codec") &&
          machine.codecs.count(mine["Codec"]) && machine.codecs.count(theirs["Codec"])) {
        mine["Codec"] = theirs["Codec"];
      }
    }
  }
  EXPECT_EQ(actual.dump(4), golden.dump(4));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DiscoveryGolden, ::testing::ValuesIn(kMachines),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace corvane::linux
