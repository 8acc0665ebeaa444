#include "core/host.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "sys/utf8.h"

namespace corvane {

std::string HostInfo::platform() const { return to_lower(system); }

HostInfo HostInfo::current() {
  HostInfo host;
  utsname names{};
  if (::uname(&names) == 0) {
    host.system = names.sysname;
    host.release = names.release;
    host.version = names.version;
    host.machine = names.machine;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    host.home = home;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    host.home = pw->pw_dir;
  }
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0') {
    host.localappdata = local;
  }
  return host;
}

}  // namespace corvane
