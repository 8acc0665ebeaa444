#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/settings.h"
#include "report/device_manager.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"
#include "sys/http_client.h"

namespace corvane::testing {

/// Any request fails: nothing under test may go to the web.
class NoHttp : public HttpClient {
 public:
  HttpResponse get(const std::string& url, const HttpHeaders& = {}, long = 5) override {
    throw HttpError(HttpErrorKind::kConnect, "no network in tests: " + url);
  }
};

/// A DeviceManager whose discovery does nothing (offline, every category switched off), so a
/// test fills `dm->info` by hand. Owns a Logger writing into its own temporary directory.
class ReportFixture {
 public:
  ReportFixture()
      : fs_(empty_root_.path()),
        settings_(Settings::defaults()),
        logger(log_dir_.str()),
        dm(std::make_unique<DeviceManager>(
            logger,
            std::vector<std::string>{"CPU", "Motherboard", "Vendor", "GPU", "Memory", "Network",
                                     "Audio", "Input", "Storage", "USB"},
            true, Services{settings_, http_, console_, runner_, machine_, {.linux = &sources_}},
            machine_, std::make_unique<FakePCIIDs>(),
            [](std::string_view, std::string_view) { return std::string(); })) {}

  /// Everything the Logger wrote so far.
  std::string log() const { return read_file(logger.file_path()); }

 private:
  TempDir empty_root_;
  TempDir log_dir_;
  FsRoot fs_;
  FakeRunner runner_;
  NoHttp http_;
  FakeConsole console_;
  Settings settings_;
  HostInfo machine_{"Linux", "6.1.0", "", "x86_64", "/nonexistent", std::nullopt};
  LinuxBackends sources_{fs_, runner_};

 public:
  Logger logger;
  std::unique_ptr<DeviceManager> dm;
};

}  // namespace corvane::testing
