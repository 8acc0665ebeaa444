#include "report/device_manager.h"

#include <stdexcept>

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/codename_manager.h"
#include "platform/linux/linux_manager.h"
#include "platform/windows/windows_manager.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

/// Stands in for the macOS manager until the platform factory hands the registry binding over:
/// it keeps the macOS course of `dump` (the OSX lines, the "Vendor" category) and discovers
/// nothing.
class UnwiredMacManager final : public PlatformManager {
 public:
  explicit UnwiredMacManager(ManagerContext ctx) : PlatformManager(std::move(ctx)) {}
  void cpu_info() override {}
  void mobo_info() override {}
  void gpu_info() override {}
  void mem_info() override {}
  void net_info() override {}
  void audio_info() override {}
  void input_info() override {}
  void storage_info() override {}

 protected:
  std::string_view tag() const override { return "OSX"; }
  std::string_view board_category() const override { return "Vendor"; }
};

}  // namespace

DeviceManager::DeviceManager(Logger& logger, std::vector<std::string> off_data, bool offline,
                             Services services, std::string system)
    : DeviceManager(
          logger, std::move(off_data), offline, services, std::move(system),
          std::make_unique<PCIIDs>(services.http, services.settings),
          [services](std::string_view name, std::string_view vendor) {
            return CodenameManager(name, vendor, services.http, services.settings).codename;
          }) {}

DeviceManager::DeviceManager(Logger& logger, std::vector<std::string> off_data, bool offline,
                             Services services, std::string system, std::unique_ptr<PCIIDs> pci,
                             CodenameLookup codename)
    : info(Report::object()),
      pci(std::move(pci)),
      platform(to_lower(system)),
      logger(logger),
      offline(offline),
      off_data(std::move(off_data)),
      services(services) {
  Debugger.log_dbg(color_text(
      "--> [DeviceManager]: Instantiating device manager for " + system + "...", "yellow"));
  ManagerContext ctx{info,     *this->pci,         logger, this->offline, this->off_data,
                     services, std::move(codename)};
  if (platform == "darwin") {
    manager = std::make_unique<UnwiredMacManager>(std::move(ctx));
  } else if (platform == "windows") {
    manager = std::make_unique<WindowsHardwareManager>(std::move(ctx));
  } else if (platform == "linux") {
    manager = std::make_unique<LinuxHardwareManager>(std::move(ctx));
  } else {
    // The directory preparation stops the program first on any other system; reaching this
    // means a caller passed a name no manager serves, and guessing one would hide that.
    throw std::invalid_argument("Unknown OS/kernel type \u2013 this is not supposed to happen.");
  }
  Debugger.log_dbg(
      color_text("--> [DeviceManager]: Successfully instantiated device manager!\n", "green"));
  manager->dump();
}

}  // namespace corvane
