#pragma once
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/macos_replay.h"
#include "core/host.h"
#include "core/logger.h"
#include "core/settings.h"
#include "platform/platform_manager.h"
#include "report/device_manager.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"
#include "sys/http_client.h"

namespace corvane::testing {

class NoHttp : public HttpClient {
 public:
  HttpResponse get(const std::string&, const HttpHeaders& = {}, long = 5) override {
    throw HttpError(HttpErrorKind::kConnect, "no network in unit tests");
  }
};

/// Discovery from a table: each operation stores what `found` holds for its category (nothing
/// when absent) and records that it ran; `fail_on` makes one category's operation raise.
class TableManager : public PlatformManager {
 public:
  using PlatformManager::PlatformManager;

  std::map<std::string, Report> found;
  std::vector<std::string> ran;
  std::string fail_on;

  void cpu_info() override { put("CPU"); }
  void mobo_info() override { put(std::string(board_category())); }
  void gpu_info() override { put("GPU"); }
  void mem_info() override { put("Memory"); }
  void net_info() override { put("Network"); }
  void audio_info() override { put("Audio"); }
  void input_info() override { put("Input"); }
  void storage_info() override { put("Storage"); }
  void usb_info() override { put("USB"); }

 protected:
  std::string_view tag() const override { return "LINUX"; }

 private:
  void put(const std::string& category) {
    ran.push_back(category);
    if (category == fail_on) throw std::runtime_error("probe of " + category + " failed");
    if (const auto it = found.find(category); it != found.end()) info[category] = it->second;
  }
};

inline const std::vector<std::string> kAllCategories{
    "CPU", "Motherboard", "GPU", "Memory", "Network", "Audio", "Input", "Storage", "USB"};

/// A DeviceManager over fakes whose discovery is a TableManager, with a scripted console.
struct Rig {
  TempDir dir;
  FsRoot fs{dir.path()};
  FakeRunner runner;
  NoHttp http;
  FakeConsole console;
  Settings settings = Settings::defaults();
  Logger logger{dir.str()};
  HostInfo host{"Linux", "6.1.0", "", "x86_64", dir.str() + "/home", std::nullopt};
  std::unique_ptr<DeviceManager> dm;
  TableManager* manager = nullptr;

  Rig() { runner.add({"clear"}, "<CLEAR>"); }

  LinuxBackends linux_sources{fs, runner};
  // An empty registry: a Darwin device manager builds, and its discovery finds nothing.
  IoRegistryReplay registry{nlohmann::ordered_json::parse(R"({"entries": []})")};
  MacBackends mac_sources{registry, runner};

  Services services() { return {settings, http, console, runner, host, {.linux = &linux_sources, .macos = &mac_sources}}; }

  /// Builds the device manager (the real platform manager sees every category switched off,
  /// so it discovers nothing) and runs the table discovery with `off` switched off.
  DeviceManager& discover(std::map<std::string, Report> found, std::vector<std::string> off = {}) {
    dm = std::make_unique<DeviceManager>(logger, kAllCategories, true, services(), host,
                                         std::make_unique<FakePCIIDs>(), nullptr);
    dm->off_data = std::move(off);
    auto table = std::make_unique<TableManager>(ManagerContext{
        dm->info, *dm->pci, logger, dm->offline, dm->off_data, console, settings, {}});
    table->found = std::move(found);
    manager = table.get();
    dm->manager = std::move(table);
    dm->manager->dump();
    return *dm;
  }

  std::string log() const { return read_file(dir.path() / "corvane.log"); }
};

/// A one-entry list category.
inline Report entry_list(const std::string& name, Report fields) {
  Report list = Report::array();
  Report entry = Report::object();
  entry[name] = std::move(fields);
  list.push_back(std::move(entry));
  return list;
}

}  // namespace corvane::testing
