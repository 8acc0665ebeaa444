#pragma once
#include <memory>

#include "app/machine_sources.h"
#include "core/host.h"
#include "core/services.h"
#include "core/settings.h"
#include "sys/process.h"

namespace corvane {

/// Everything a run talks to, made once at start and kept until the end: the host's web
/// client, terminal and command runner, and the inventoried machine's sources.
class ServiceSet {
 public:
  virtual ~ServiceSet() = default;

  const Settings settings;
  /// Where the program runs: the user's directories and screen clearing.
  const HostInfo host;
  /// What is inventoried: the host itself, or the machine of a replayed capture.
  const HostInfo machine;

  virtual Services services() = 0;

  /// A web client of its own for a request made on a worker thread (the version manifest);
  /// none when this system has no such client, and the request is then made on the main
  /// thread with `services().http`.
  virtual std::unique_ptr<HttpClient> new_http_client() { return nullptr; }

  /// The end of the run (every way out of it once the log is open): record mode writes what
  /// was read since its last write.
  void finish(Logger& logger, Console& console) noexcept { sources_->finish(logger, console); }

 protected:
  /// `sources` is the inventoried machine, read from the settings before anything else.
  ServiceSet(Settings settings_in, HostInfo host_in, std::unique_ptr<MachineSources> sources)
      : settings(std::move(settings_in)),
        host(std::move(host_in)),
        machine(sources->info()),
        sources_(std::move(sources)) {}

  std::unique_ptr<MachineSources> sources_;
};

/// The real services of the system the program was built for, configured by the environment.
/// A bad CORVANE_CAPTURE file throws ExitRequest (status 1) before anything else is made.
std::unique_ptr<ServiceSet> make_services();

/// What every system's `make_services` does: the process prepared, the settings and the host
/// read, the inventoried machine's sources opened, then `Set` over them.
template <typename Set>
std::unique_ptr<ServiceSet> make_service_set() {
  prepare_process();
  auto settings = Settings::from_env();
  auto host = HostInfo::current();
  auto sources = std::make_unique<MachineSources>(settings, host);
  return std::make_unique<Set>(std::move(settings), std::move(host), std::move(sources));
}

}  // namespace corvane
