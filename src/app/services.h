#pragma once
#include <memory>

#include "core/host.h"
#include "core/services.h"
#include "core/settings.h"

namespace corvane {

/// Everything a run talks to, made once at start and kept until the end: the host's web
/// client, terminal and command runner, and the inventoried machine's sources.
class ServiceSet {
 public:
  virtual ~ServiceSet() = default;

  const Settings settings;
  /// Where the program runs: the user's directories and screen clearing.
  const HostInfo host;
  /// What is inventoried: the host itself.
  const HostInfo machine;

  virtual Services services() = 0;

 protected:
  ServiceSet(Settings settings_in, HostInfo host_in, HostInfo machine_in)
      : settings(std::move(settings_in)),
        host(std::move(host_in)),
        machine(std::move(machine_in)) {}
};

/// The real services of the system the program was built for, configured by the environment.
std::unique_ptr<ServiceSet> make_services();

}  // namespace corvane
