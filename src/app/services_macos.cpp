#include <iostream>
#include <memory>

#include "app/mac_sources.h"
#include "app/services.h"
#include "sys/command_runner.h"
#include "sys/console.h"
#include "sys/curl_http_client.h"
#include "sys/process.h"

namespace corvane {

namespace {

/// The Mac's services. Everything that is the Mac's own lives in `mac_backends`, which builds
/// and is tested on every system; this file only puts the pieces together.
class MacServiceSet final : public ServiceSet {
 public:
  MacServiceSet(Settings settings_in, HostInfo host_in, std::unique_ptr<MachineSources> sources)
      : ServiceSet(std::move(settings_in), std::move(host_in), std::move(sources)),
        backends_(mac_backends(*sources_, live_, settings, runner_, std::cerr)) {}

  Services services() override {
    return Services{settings, http_, console_, runner_, machine, backends_, sources_->after_dump()};
  }

  std::unique_ptr<HttpClient> new_http_client() override {
    return std::make_unique<CurlHttpClient>();
  }

 private:
  CurlHttpClient http_;
  StdConsole console_;
  /// The host's commands: screen clearing and, through `backends_`, sysctl.
  ProcessRunner runner_;
  std::unique_ptr<LiveMacSources> live_;
  Backends backends_;
};

}  // namespace

std::unique_ptr<ServiceSet> make_services() { return make_service_set<MacServiceSet>(); }

}  // namespace corvane
