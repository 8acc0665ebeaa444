#include <memory>

#include "app/services.h"
#include "sys/command_runner.h"
#include "sys/console.h"
#include "sys/curl_http_client.h"
#include "sys/fs_root.h"
#include "sys/process.h"

namespace corvane {

namespace {

class LinuxServiceSet final : public ServiceSet {
 public:
  LinuxServiceSet(Settings settings_in, HostInfo host_in)
      : ServiceSet(std::move(settings_in), host_in, host_in),
        fs_(settings.sysroot),
        linux_{fs_, runner_} {}

  Services services() override {
    return Services{settings, http_, console_, runner_, machine, Backends{.linux = &linux_}};
  }

 private:
  CurlHttpClient http_;
  StdConsole console_;
  ProcessRunner runner_;
  FsRoot fs_;
  LinuxBackends linux_;
};

}  // namespace

std::unique_ptr<ServiceSet> make_services() {
  prepare_process();
  return std::make_unique<LinuxServiceSet>(Settings::from_env(), HostInfo::current());
}

}  // namespace corvane
