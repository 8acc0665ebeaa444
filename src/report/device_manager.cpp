#include "report/device_manager.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/codename_manager.h"
#include "platform/make_platform_manager.h"

namespace corvane {

DeviceManager::DeviceManager(Logger& logger, std::vector<std::string> off_data, bool offline,
                             Services services, const HostInfo& machine)
    : DeviceManager(
          logger, std::move(off_data), offline, services, machine,
          std::make_unique<PCIIDs>(services.http, services.settings),
          [services](std::string_view name, std::string_view vendor) {
            return CodenameManager(name, vendor, services.http, services.settings).codename;
          }) {}

DeviceManager::DeviceManager(Logger& logger, std::vector<std::string> off_data, bool offline,
                             Services services, const HostInfo& machine,
                             std::unique_ptr<PCIIDs> pci, CodenameLookup codename)
    : info(Report::object()),
      pci(std::move(pci)),
      platform(machine.platform()),
      logger(logger),
      offline(offline),
      off_data(std::move(off_data)),
      services(services) {
  Debugger.log_dbg(color_text(
      "--> [DeviceManager]: Instantiating device manager for " + machine.system + "...", "yellow"));
  ManagerContext ctx{info,
                     *this->pci,
                     logger,
                     this->offline,
                     this->off_data,
                     services.console,
                     services.settings,
                     std::move(codename),
                     services.after_dump,
                     {}};
  if (!this->offline && services.http.prefetches()) {
    // The platform manager plans the lookups from its own steps; they start side by side.
    // Offline no step looks a name up, so there is nothing to plan.
    ctx.lookups_ahead = [pci = this->pci.get()](std::vector<PciLookup> lookups) {
      pci->prefetch(lookups);
    };
  }
  manager = make_platform_manager(machine, std::move(ctx), services.backends);
  Debugger.log_dbg(
      color_text("--> [DeviceManager]: Successfully instantiated device manager!\n", "green"));
  manager->dump();
}

}  // namespace corvane
