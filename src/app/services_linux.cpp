#include <memory>

#include "app/services.h"
#include "sys/command_runner.h"
#include "sys/console.h"
#include "sys/curl_http_client.h"
#include "sys/fs_root.h"
#include "sys/prestart_runner.h"
#include "sys/process.h"

namespace corvane {

namespace {

class LinuxServiceSet final : public ServiceSet {
 public:
  LinuxServiceSet(Settings settings_in, HostInfo host_in, std::unique_ptr<MachineSources> sources)
      : ServiceSet(std::move(settings_in), std::move(host_in), std::move(sources)),
        runner_(process_),
        fs_(settings.sysroot),
        linux_{fs_, runner_},
        backends_(sources_->backends(Backends{.linux = &linux_})) {}

  Services services() override {
    return Services{settings, http_, console_, runner_, machine, backends_, sources_->after_dump()};
  }

  std::unique_ptr<HttpClient> new_http_client() override {
    return std::make_unique<CurlHttpClient>();
  }

 private:
  CurlHttpClient http_;
  StdConsole console_;
  ProcessRunner process_;
  /// The host's commands, some started ahead (`start`): handed to screen clearing as it is, to
  /// discovery through `backends_` (which a capture replaces and record mode wraps).
  PrestartRunner runner_;
  FsRoot fs_;
  LinuxBackends linux_;
  Backends backends_;
};

}  // namespace

std::unique_ptr<ServiceSet> make_services() { return make_service_set<LinuxServiceSet>(); }

}  // namespace corvane
