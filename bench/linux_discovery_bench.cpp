// Offline Linux discovery of each fixture machine: the whole run of the categories read from
// sysfs/procfs and per category, against the fixture trees on disk.
#include <benchmark/benchmark.h>

#include <string>

#include "core/logger.h"
#include "core/settings.h"
#include "platform/linux/linux_manager.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/curl_http_client.h"
#include "sys/fs_root.h"
#include "sys/http_client.h"

namespace corvane {
namespace {

using testing::FakeConsole;
using testing::FakePCIIDs;
using testing::FakeRunner;
using testing::fixture;
using testing::TempDir;

enum class Step { kAll, kAllButUsb, kCpu, kBoard, kGpu, kNetwork, kAudio, kUsb };

void discover(benchmark::State& state, const std::string& machine, const std::string& uname,
              Step step) {
  const FsRoot fs(fixture("linux/" + machine));
  FakeRunner runner;
  FakeConsole console;
  CurlHttpClient http;
  const Settings settings = Settings::defaults();
  TempDir log_dir;
  Logger logger(log_dir.str());
  FakePCIIDs pci;
  const bool offline = true;
  // Memory asks for consent and sudo; input and storage are benchmarked on their own.
  std::vector<std::string> off_data{"Memory", "Input", "Storage"};
  if (step == Step::kAllButUsb) off_data.emplace_back("USB");
  for (auto _ : state) {
    Report info = Report::object();
    linux::LinuxHardwareManager manager(
        ManagerContext{info, pci, logger, offline, off_data, console, settings,
                       [](std::string_view, std::string_view) { return std::string(); }},
        LinuxBackends{fs, runner}, uname);
    switch (step) {
      case Step::kAll:
      case Step::kAllButUsb:
        manager.dump();
        break;
      case Step::kCpu:
        manager.cpu_info();
        break;
      case Step::kBoard:
        manager.mobo_info();
        break;
      case Step::kGpu:
        manager.gpu_info();
        break;
      case Step::kNetwork:
        manager.net_info();
        break;
      case Step::kAudio:
        manager.audio_info();
        break;
      case Step::kUsb:
        manager.usb_info();
        break;
    }
    benchmark::DoNotOptimize(info);
  }
}

void register_all() {
  const std::pair<const char*, const char*> machines[] = {{"laptop", "x86_64\n"},
                                                          {"amd-desktop", "x86_64\n"},
                                                          {"vm", "x86_64\n"},
                                                          {"surface-laptop-4", "x86_64\n"},
                                                          {"arm-board", "aarch64\n"}};
  const std::pair<const char*, Step> steps[] = {
      {"all", Step::kAll},       {"all-but-usb", Step::kAllButUsb}, {"cpu", Step::kCpu},
      {"board", Step::kBoard},   {"gpu", Step::kGpu},               {"network", Step::kNetwork},
      {"audio", Step::kAudio},   {"usb", Step::kUsb}};
  for (const auto& [machine, uname] : machines) {
    for (const auto& [name, step] : steps) {
      benchmark::RegisterBenchmark(
          (std::string("LinuxDiscovery/") + machine + "/" + name).c_str(),
          [machine = std::string(machine), uname = std::string(uname),
           step = step](benchmark::State& state) { discover(state, machine, uname, step); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

const bool kRegistered = (register_all(), true);

}  // namespace
}  // namespace corvane
