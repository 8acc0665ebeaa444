#include "core/host.h"

#include "sys/process.h"
#include "sys/text.h"

namespace corvane {

std::string HostInfo::platform() const { return to_lower(system); }

HostInfo HostInfo::current() {
  HostInfo host;
  auto names = system_names();
  host.system = std::move(names.system);
  host.release = std::move(names.release);
  host.version = std::move(names.version);
  host.machine = std::move(names.machine);
  host.home = home_directory();
  host.localappdata = environment("LOCALAPPDATA");
  return host;
}

}  // namespace corvane
