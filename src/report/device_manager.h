#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/logger.h"
#include "enrich/pci_ids.h"
#include "platform/platform_manager.h"
#include "report/report.h"

namespace corvane {

/// Owns the run's Report, off-data list and PCIIDs, and the platform manager that fills them.
/// Building it runs the whole discovery.
class DeviceManager {
 public:
  /// `system` is the system name as the OS reports it ("Linux", "Darwin", "Windows"); any
  /// other name throws std::invalid_argument.
  DeviceManager(Logger& logger, std::vector<std::string> off_data, bool offline, Services services,
                std::string system);

  /// For tests: a PCIIDs and codename lookup of the caller's choosing.
  DeviceManager(Logger& logger, std::vector<std::string> off_data, bool offline, Services services,
                std::string system, std::unique_ptr<PCIIDs> pci, CodenameLookup codename);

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
