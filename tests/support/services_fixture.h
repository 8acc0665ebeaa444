/*
 * Gives tests a ready set of fakes and per-platform backends, which services bundles with the
 * machine a test describes.
 */
#pragma once
#include <gtest/gtest.h>

#include "capture/macos_replay.h"
#include "core/host.h"
#include "core/logger.h"
#include "core/services.h"
#include "core/settings.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/windows_fakes.h"
#include "sys/curl_http_client.h"
#include "sys/fs_root.h"

namespace corvane::testing {

/// A log in a temporary directory and fakes for every service, for building managers.
class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() : logger_(dir_.str()) {}
  Services services(const HostInfo& machine) {
    // The backends go in by address, so the result must not outlive the fixture.
    return Services{settings_, http_, console_, runner_, machine, {.linux = &sources_, .windows = &windows_, .macos = &macos_}};
  }

  // Members are built in this order: the directory comes before the logger and file root that use
  // its path, and the fakes before the backends built on them.
  TempDir dir_;
  Logger logger_;
  FsRoot fs_{dir_.path()};
  FakeRunner runner_;
  CurlHttpClient http_;
  FakeConsole console_;
  Settings settings_ = Settings::defaults();
  LinuxBackends sources_{fs_, runner_};
  FakeWmi wmi_;
  FakeDeviceNodes nodes_;
  FakeCpuid cpuid_;
  WindowsBackends windows_{wmi_, nodes_, cpuid_};
  IoRegistryReplay registry_{nlohmann::ordered_json::parse(R"({"entries": []})")};
  MacBackends macos_{registry_, runner_};
};

}  // namespace corvane::testing
