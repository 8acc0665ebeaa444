#include "report/device_manager.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/codename_manager.h"
#include "platform/make_platform_manager.h"
#include "sys/text.h"

namespace corvane {

namespace {

// Notes the lookups asked of it and answers each with nothing.
class LookupRecorder final : public PCIIDs {
 public:
  PciName get_item(std::string_view dev, std::string_view ven, std::string_view types) override {
    lookups.push_back({std::string(dev), std::string(ven), std::string(types)});
    return {};
  }
  PciName get_item_dh(std::string_view, std::string_view, std::string_view) override { return {}; }
  PciName get_item_pi(std::string_view, std::string_view) override { return {}; }

  std::vector<PciLookup> lookups;
};

// Debug output off for as long as this lives.
class QuietDebug {
 public:
  QuietDebug() : was_(Debugger.debug) { Debugger.toggle(false); }
  ~QuietDebug() { Debugger.toggle(was_); }
  QuietDebug(const QuietDebug&) = delete;
  QuietDebug& operator=(const QuietDebug&) = delete;

 private:
  bool was_;
};

// The device-name lookups the discovery will make, in order: the lookup categories run once on
// the same sources into a Report, log and debug output nobody sees, every lookup answered with
// nothing. A name only ever fills a field, so the lookups asked do not depend on the answers.
std::vector<PciLookup> planned_lookups(const HostInfo& machine, const ManagerContext& real,
                                       const Backends& backends) {
  Report info = Report::object();
  LookupRecorder recorder;
  Logger discard{Logger::Discard{}};
  const bool offline = false;
  std::vector<std::string> off_data = real.off_data;
  QuietDebug quiet;
  try {
    make_platform_manager(machine,
                          ManagerContext{info,
                                         recorder,
                                         discard,
                                         offline,
                                         off_data,
                                         real.console,
                                         real.settings,
                                         {},
                                         nullptr,
                                         {}},
                          backends)
        ->rehearse_lookups();
  } catch (...) {
    // The discovery itself stops at the same point: the lookups before it are made all the
    // same, and none after it.
  }
  return std::move(recorder.lookups);
}

}  // namespace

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
    // The lookups start side by side once the processor's step can no longer end the run:
    // when its codename lookup starts (which they overlap), or else before the next category.
    auto planned =
        std::make_shared<std::vector<PciLookup>>(planned_lookups(machine, ctx, services.backends));
    auto start_lookups = [pci = this->pci.get(), planned] {
      if (planned->empty()) return;
      const auto lookups = std::exchange(*planned, {});
      pci->prefetch(lookups);
    };
    ctx.lookups_due = start_lookups;
    if (ctx.codename) {
      ctx.codename = [inner = std::move(ctx.codename), start_lookups](std::string_view name,
                                                                      std::string_view vendor) {
        start_lookups();
        return inner(name, vendor);
      };
    }
  }
  manager = make_platform_manager(machine, std::move(ctx), services.backends);
  Debugger.log_dbg(
      color_text("--> [DeviceManager]: Successfully instantiated device manager!\n", "green"));
  manager->dump();
}

}  // namespace corvane
