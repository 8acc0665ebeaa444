#pragma once
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/debugger.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/style.h"
#include "model/report.h"
#include "platform/linux/linux_manager.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"
#include "sys/http_client.h"

namespace corvane::testing {

using linux::LinuxHardwareManager;

/// Lookups go through FakePCIIDs; nothing here may reach the network.
class NoHttp final : public HttpClient {
 public:
  HttpResponse get(const std::string& url, const HttpHeaders&, long) override {
    throw HttpError(HttpErrorKind::kConnect, "no network in unit tests: " + url);
  }
};

/// What a LinuxHardwareManager under test is wired to: a file-system root, fakes for everything
/// else, its debug lines captured and its log in a temporary directory.
struct LinuxFakes {
  explicit LinuxFakes(const std::filesystem::path& root, bool offline_mode = true,
                      std::vector<std::string> answers = {})
      : logger(logs.str()),
        fs(root),
        console(std::move(answers)),
        settings(Settings::defaults()),
        offline(offline_mode) {
    Debugger.set_output(debug);
    Debugger.toggle(true);
  }
  ~LinuxFakes() {
    Debugger.toggle(false);
    Debugger.set_output(std::cout);
  }
  LinuxFakes(const LinuxFakes&) = delete;
  LinuxFakes& operator=(const LinuxFakes&) = delete;

  std::string log() const { return read_file(logger.file_path()); }

  TempDir logs;
  Logger logger;
  FsRoot fs;
  FakeRunner runner;
  NoHttp http;
  FakeConsole console;
  Settings settings;
  FakePCIIDs pci;
  Report info = Report::object();
  bool offline;
  std::vector<std::string> off_data;
  std::ostringstream debug;
};

/// A LinuxHardwareManager built at once over LinuxFakes, with no codenames, on an x86_64
/// machine.
class ManagerRig : public LinuxFakes {
 public:
  /// `commands` replaces the fake runner (for the real one).
  explicit ManagerRig(const std::filesystem::path& root, bool offline_mode = true,
                      std::vector<std::string> answers = {}, CommandRunner* commands = nullptr)
      : LinuxFakes(root, offline_mode, std::move(answers)),
        manager(ManagerContext{info, pci, logger, offline, off_data, console, settings,
                               [](std::string_view, std::string_view) { return std::string(); }},
                LinuxBackends{fs, commands ? *commands : runner}, "x86_64") {}

  std::string debug_text() const { return debug.str(); }
  bool has_line(std::string_view text, std::string_view color) const {
    return debug.str().find(color_text(text, color)) != std::string::npos;
  }
  std::size_t count(std::string_view needle) const {
    const std::string all = debug.str();
    std::size_t n = 0;
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }

  LinuxHardwareManager manager;
};

/// A Memory entry as the Memory step writes it: "{part} (Part Number)" and its four fields.
inline Report memory_module(const std::string& part, const std::string& type,
                            const std::string& channel, const std::string& bank,
                            const std::string& maker, const std::string& capacity) {
  return make_entry(part + " (Part Number)", {{"Type", type},
                                              {"Slot", {{"Channel", channel}, {"Bank", bank}}},
                                              {"Manufacturer", maker},
                                              {"Capacity", capacity}});
}

}  // namespace corvane::testing
