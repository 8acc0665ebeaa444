#pragma once
// A LinuxHardwareManager wired to fakes: a file-system root of the test's choosing, a scripted
// `uname`, a table of device names, a recording codename lookup, a real log file.
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/debugger.h"
#include "core/logger.h"
#include "core/settings.h"
#include "platform/linux/linux_manager.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"
#include "sys/http_client.h"

namespace corvane::testing {

struct LinuxHarness {
  explicit LinuxHarness(const std::filesystem::path& root, std::string machine = "x86_64\n",
                        bool offline_mode = true)
      : fs(root), settings(Settings::defaults()), logger(log_dir.str()), offline(offline_mode) {
    runner.add({"uname", "-m"}, std::move(machine));
    Debugger.toggle(true);
    Debugger.set_output(debug);
  }
  ~LinuxHarness() { Debugger.toggle(false); }

  LinuxHardwareManager& manager() {
    if (!manager_) {
      ManagerContext ctx{info,
                         pci,
                         logger,
                         offline,
                         off_data,
                         Services{fs, runner, http, console, settings},
                         [this](std::string_view name, std::string_view vendor) {
                           codename_calls.emplace_back(name, vendor);
                           return codename;
                         }};
      manager_ = std::make_unique<LinuxHardwareManager>(std::move(ctx));
    }
    return *manager_;
  }

  std::string log() const { return read_file(log_dir.path() / "corvane.log"); }

  FsRoot fs;
  FakeRunner runner;
  FakeConsole console;
  CurlHttpClient http;
  Settings settings;
  TempDir log_dir;
  Logger logger;
  FakePCIIDs pci;
  Report info = Report::object();
  bool offline;
  std::vector<std::string> off_data;
  std::string codename;
  std::vector<std::pair<std::string, std::string>> codename_calls;
  std::ostringstream debug;

 private:
  std::unique_ptr<LinuxHardwareManager> manager_;
};

}  // namespace corvane::testing
