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
  LinuxServiceSet(Settings settings_in, HostInfo host_in, std::unique_ptr<MachineSources> sources)
      : ServiceSet(std::move(settings_in), std::move(host_in), std::move(sources)),
        fs_(settings.sysroot),
        linux_{fs_, runner_},
        backends_(sources_->backends(Backends{.linux = &linux_})) {}

  Services services() override {
    return Services{settings, http_, console_, runner_, machine, backends_, sources_->after_dump()};
  }

 private:
  CurlHttpClient http_;
  StdConsole console_;
  /// The host's commands: handed to screen clearing as it is, to discovery through
  /// `backends_` (which a capture replaces and record mode wraps).
  ProcessRunner runner_;
  FsRoot fs_;
  LinuxBackends linux_;
  Backends backends_;
};

}  // namespace

std::unique_ptr<ServiceSet> make_services() {
  prepare_process();
  auto settings = Settings::from_env();
  auto host = HostInfo::current();
  auto sources = std::make_unique<MachineSources>(settings, host);
  return std::make_unique<LinuxServiceSet>(std::move(settings), std::move(host),
                                           std::move(sources));
}

}  // namespace corvane
