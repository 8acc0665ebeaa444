#include "platform/make_platform_manager.h"

#include <stdexcept>

#include "model/io_registry.h"
#include "model/windows_seams.h"
#include "platform/linux/linux_manager.h"
#include "platform/macos/mac_manager.h"
#include "platform/windows/windows_manager.h"

namespace corvane {

namespace {

template <typename Bundle>
const Bundle& require(const Bundle* bundle, const std::string& system) {
  if (bundle == nullptr) throw std::runtime_error("No discovery sources for " + system);
  return *bundle;
}

}  // namespace

std::unique_ptr<PlatformManager> make_platform_manager(const HostInfo& machine, ManagerContext ctx,
                                                       const Backends& backends) {
  const auto platform = machine.platform();
  if (platform == "darwin") {
    return std::make_unique<macos::MacHardwareManager>(
        std::move(ctx), require(backends.macos, machine.system), machine.release);
  }
  if (platform == "windows") {
    return std::make_unique<windows::WindowsHardwareManager>(
        std::move(ctx), require(backends.windows, machine.system), machine.machine);
  }
  if (platform == "linux") {
    return std::make_unique<linux::LinuxHardwareManager>(
        std::move(ctx), require(backends.linux, machine.system), machine.machine);
  }
  // The directory preparation stops the program first on any other system; reaching this
  // means a caller passed a name no manager serves, and guessing one would hide that.
  throw std::invalid_argument("Unknown OS/kernel type \u2013 this is not supposed to happen.");
}

}  // namespace corvane
