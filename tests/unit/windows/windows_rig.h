#pragma once
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/debugger.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/style.h"
#include "platform/windows/windows_manager.h"
#include "model/report.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/windows_fakes.h"
#include "sys/fs_root.h"
#include "sys/http_client.h"

namespace corvane::testing {

/// Lookups go through FakePCIIDs; nothing here may reach the network.
class NoNetwork final : public HttpClient {
 public:
  HttpResponse get(const std::string& url, const HttpHeaders&, long) override {
    throw HttpError(HttpErrorKind::kConnect, "no network in unit tests: " + url);
  }
};

/// One log record without its time: "{tag} | {LEVEL}: {message}".
inline std::vector<std::string> log_records(const std::string& text) {
  static const std::regex kStart(R"((^|\n)\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M \| )");
  std::vector<std::string> records;
  std::vector<std::size_t> starts;
  std::vector<std::size_t> bodies;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kStart);
       it != std::sregex_iterator(); ++it) {
    starts.push_back(static_cast<std::size_t>(it->position()));
    bodies.push_back(static_cast<std::size_t>(it->position() + it->length()));
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    std::string record = text.substr(bodies[i], end - bodies[i]);
    while (!record.empty() && record.back() == '\n') record.pop_back();
    records.push_back(record);
  }
  return records;
}

/// A WindowsHardwareManager over in-memory backends and fake services, with its debug lines
/// captured and its log in a temporary directory. The manager is built on first use, so a test
/// fills the backends first.
struct WindowsRig {
  explicit WindowsRig(bool offline_mode = true, std::string machine_type = "AMD64")
      : logger(logs.str()),
        settings(Settings::defaults()),
        offline(offline_mode),
        machine(std::move(machine_type)) {
    Debugger.set_output(debug);
    Debugger.toggle(true);
  }
  ~WindowsRig() {
    Debugger.toggle(false);
    Debugger.set_output(std::cout);
  }
  WindowsRig(const WindowsRig&) = delete;
  WindowsRig& operator=(const WindowsRig&) = delete;

  windows::WindowsHardwareManager& manager() {
    return manager_with(WindowsBackends{wmi, nodes, cpuid});
  }
  windows::WindowsHardwareManager& manager_with(WindowsBackends backends) {
    if (!manager_) {
      ManagerContext ctx{info,
                         pci,
                         logger,
                         offline,
                         off_data,
                         console,
                         settings,
                         [this](std::string_view name, std::string_view vendor) {
                           codename_calls.emplace_back(name, vendor);
                           return codename;
                         }};
      manager_ =
          std::make_unique<windows::WindowsHardwareManager>(std::move(ctx), backends, machine);
    }
    return *manager_;
  }

  std::string log() const { return read_file(logger.file_path()); }
  std::vector<std::string> records() const { return log_records(log()); }
  std::string debug_text() const { return debug.str(); }
  bool has_line(std::string_view text, std::string_view color) const {
    return debug.str().find(color_text(text, color)) != std::string::npos;
  }

  TempDir logs;
  Logger logger;
  FsRoot fs;
  FakeRunner runner;
  NoNetwork http;
  FakeConsole console;
  Settings settings;
  FakePCIIDs pci;
  Report info = Report::object();
  bool offline;
  std::vector<std::string> off_data;
  std::ostringstream debug;
  std::string machine;

  FakeWmi wmi;
  FakeDeviceNodes nodes;
  FakeCpuid cpuid;
  std::string codename;
  std::vector<std::pair<std::string, std::string>> codename_calls;

 private:
  std::unique_ptr<windows::WindowsHardwareManager> manager_;
};

/// Leaf 1 with these ECX and EDX bits.
inline CPUID_struct leaf1(std::uint32_t ecx, std::uint32_t edx) { return {0, 0, ecx, edx}; }

}  // namespace corvane::testing
