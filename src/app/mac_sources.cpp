#include "app/mac_sources.h"

namespace corvane {

LiveMacSources::LiveMacSources(const Settings& settings, CommandRunner& runner)
    : native_(settings.iokit_lib, settings.corefoundation_lib),
      backends_{native_.registry(), runner} {}

Backends mac_backends(MachineSources& sources, std::unique_ptr<LiveMacSources>& live,
                      const Settings& settings, CommandRunner& runner, std::ostream& errors) {
  if (sources.replaying()) return sources.backends(Backends{});
  live = std::make_unique<LiveMacSources>(settings, runner);
  if (!live->error().empty()) errors << live->error() << "\n";
  return sources.backends(Backends{.macos = &live->backends()});
}

}  // namespace corvane
