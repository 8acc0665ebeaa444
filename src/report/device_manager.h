#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/logger.h"
#include "core/services.h"
#include "enrich/pci_ids.h"
#include "model/report.h"
#include "platform/platform_manager.h"

namespace corvane {

/// Owns the run's Report, off-data list and PCIIDs, and the platform manager that fills them.
/// Building it runs the whole discovery.
class DeviceManager {
 public:
  /// `machine` names the inventoried system ("Linux", "Darwin", "Windows"), whose sources are
  /// among `services.backends`; any other name throws std::invalid_argument.
  DeviceManager(Logger& logger, std::vector<std::string> off_data, bool offline, Services services,
                const HostInfo& machine);

  /// For tests: a PCIIDs and codename lookup of the caller's choosing.
  DeviceManager(Logger& logger, std::vector<std::string> off_data, bool offline, Services services,
                const HostInfo& machine, std::unique_ptr<PCIIDs> pci, CodenameLookup codename);

  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  Report info;
  std::unique_ptr<PCIIDs> pci;
  std::string platform;
  Logger& logger;
  bool offline;
  std::vector<std::string> off_data;
  std::unique_ptr<PlatformManager> manager;
  Services services;
};

}  // namespace corvane
