#include <memory>

#include "app/services.h"
#include "platform/windows/native/native_windows.h"
#include "sys/command_runner.h"
#include "sys/console.h"
#include "sys/process.h"
#include "sys/winhttp_client.h"

namespace corvane {

namespace {

class WindowsServiceSet final : public ServiceSet {
 public:
  WindowsServiceSet(Settings settings_in, HostInfo host_in, std::unique_ptr<MachineSources> sources)
      : ServiceSet(std::move(settings_in), std::move(host_in), std::move(sources)),
        windows_(native_.backends()),
        backends_(sources_->backends(Backends{.windows = &windows_})) {}

  Services services() override {
    return Services{settings, http_, console_, runner_, machine, backends_, sources_->after_dump()};
  }

  std::unique_ptr<HttpClient> new_http_client() override {
    return std::make_unique<WinHttpClient>();
  }

 private:
  WinHttpClient http_;
  StdConsole console_;
  /// The host's commands: screen clearing (cls) runs through it.
  ProcessRunner runner_;
  /// COM, cfgmgr32 and CPUID of this machine, unless a capture stands in for them.
  windows::NativeWindows native_;
  WindowsBackends windows_;
  Backends backends_;
};

}  // namespace

std::unique_ptr<ServiceSet> make_services() { return make_service_set<WindowsServiceSet>(); }

}  // namespace corvane
