// Whole-machine discovery of the Windows captures, replayed offline through WmiReplay,
// DeviceNodesReplay, CpuidReplay and UsbHubsReplay, against golden Reports and log records
// worked out by hand.
// Set CORVANE_UPDATE_GOLDEN=1 to rewrite the goldens (then check every change by hand).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "capture/windows_replay.h"
#include "capture/windows_usb_hubs.h"
#include "unit/windows/windows_rig.h"

namespace corvane {
namespace {

using testing::fixture;
using testing::read_file;
using testing::WindowsRig;

struct Machine {
  const char* name;
};

const Machine kMachines[] = {
    {"msi-b450"},
    {"dell-latitude-5430"},
    {"surface-arm64-de"},
};

std::string golden_path(const std::string& file) {
  return std::string(CORVANE_SOURCE_DIR) + "/tests/golden/windows/" + file;
}

bool updating() {
  const char* update = std::getenv("CORVANE_UPDATE_GOLDEN");
  return update && *update == '1';
}

/// Debug output with its colours written as [yellow]…[/], [green]…[/], [red]…[/].
std::string readable(std::string text) {
  const std::pair<const char*, const char*> styles[] = {{"\x1b[93m", "[yellow]"},
                                                        {"\x1b[92m", "[green]"},
                                                        {"\x1b[91m", "[red]"},
                                                        {"\x1b[96m", "[cyan]"},
                                                        {"\x1b[0m", "[/]"}};
  for (const auto& [code, marker] : styles) {
    for (auto at = text.find(code); at != std::string::npos; at = text.find(code, at)) {
      text.replace(at, std::string_view(code).size(), marker);
    }
  }
  return text;
}

class CaptureGolden : public ::testing::TestWithParam<Machine> {};

TEST_P(CaptureGolden, ReplayedOfflineGivesTheGoldenReportAndLog) {
  const std::string name = GetParam().name;
  const auto capture =
      nlohmann::ordered_json::parse(read_file(fixture("captures/windows/" + name + ".json")));
  ASSERT_EQ(capture["system"]["name"], "Windows");
  const auto problem = check_windows_section(capture["windows"]);
  ASSERT_FALSE(problem) << problem->pointer << ": " << problem->message;

  WmiReplay wmi(capture["windows"]);
  DeviceNodesReplay nodes(capture["windows"]);
  CpuidReplay cpuid(capture["windows"]);
  UsbHubsReplay hubs(capture["windows"]);
  WindowsRig rig(/*offline_mode=*/true, capture["system"]["machine"].get<std::string>());
  rig.manager_with(WindowsBackends{wmi, nodes, cpuid, &hubs}).dump();

  const auto records = nlohmann::ordered_json(rig.records());
  const std::string transcript = readable(rig.debug_text());
  if (updating()) {
    std::ofstream(golden_path(name + ".json")) << rig.info.dump(4) << "\n";
    std::ofstream(golden_path(name + ".log.json")) << records.dump(4) << "\n";
    std::ofstream(golden_path(name + ".debug.txt")) << transcript;
  }
  EXPECT_EQ(rig.info.dump(4),
            nlohmann::ordered_json::parse(read_file(golden_path(name + ".json"))).dump(4));
  EXPECT_EQ(records.dump(4),
            nlohmann::ordered_json::parse(read_file(golden_path(name + ".log.json"))).dump(4));
  EXPECT_EQ(transcript, read_file(golden_path(name + ".debug.txt")));

  // Discovery a second time fills nothing and reads nothing: every category holds data.
  rig.debug.str("");
  rig.manager_with(WindowsBackends{wmi, nodes, cpuid, &hubs}).dump();
  EXPECT_EQ(rig.debug_text().find("--> [WINDOWS]: Attempting to fetch CPU"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureGolden, ::testing::ValuesIn(kMachines),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace corvane
