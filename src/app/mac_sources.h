#pragma once
#include <memory>
#include <ostream>
#include <string>

#include "app/machine_sources.h"
#include "core/settings.h"
#include "model/backends.h"
#include "model/io_registry.h"
#include "platform/macos/native/native_registry.h"

namespace corvane {

/// The live Mac's discovery sources: the I/O Kit and Core Foundation bound by name from the
/// libraries the settings name, and the host's commands for `sysctl`.
class LiveMacSources {
 public:
  LiveMacSources(const Settings& settings, CommandRunner& runner);
  LiveMacSources(const LiveMacSources&) = delete;
  LiveMacSources& operator=(const LiveMacSources&) = delete;

  /// Valid while this object lives. When the frameworks could not be bound, the registry holds
  /// nothing and discovery finds what the commands alone tell.
  const MacBackends& backends() const { return backends_; }
  /// "" when bound; otherwise one line saying why the I/O Kit is unavailable.
  const std::string& error() const { return native_.error(); }

 private:
  macos::native::NativeMacos native_;
  MacBackends backends_;
};

/// The inventoried machine's sources on a Mac: a replayed capture's (the frameworks are then
/// never opened), or the live ones made into `live`; wrapped for record mode by `sources`.
/// When the frameworks cannot be bound, the reason is written to `errors` as one line.
Backends mac_backends(MachineSources& sources, std::unique_ptr<LiveMacSources>& live,
                      const Settings& settings, CommandRunner& runner, std::ostream& errors);

}  // namespace corvane
