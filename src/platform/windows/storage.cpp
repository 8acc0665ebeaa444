#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"
#include "platform/windows/wmi_tables.h"
#include "sys/text.h"

namespace corvane::windows {

void WindowsHardwareManager::storage_info() {
  debug_line("--> [Storage]: Attempting to obtain list of Storage devices... — (WMI)", "yellow");
  WmiObjects disks;
  try {
    // The storage classes live in their own namespace; the connection lasts for this run.
    const auto storage = backends_.wmi.connect("Microsoft/Windows/Storage");
    disks = storage->query("SELECT * FROM MSFT_PhysicalDisk");
  } catch (const std::exception& e) {
    debug_failure("--> [Storage]: Failed to obtain list of Storage devices – critical! — (WMI)",
                  e.what());
    ctx_.logger.critical(
        std::string("Failed to obtain list of Storage devices (WMI)\n\t^^^^^^^^^") + e.what(),
        kWinLogTag);
    return;
  }
  debug_line("--> [Storage]: Successfully obtained list of Storage devices! — (WMI)", "green");

  info["Storage"] = Report::array();
  for (const auto& disk : disks) {
    debug_line("--> [Storage]: Attempting to fetch information of Storage device... — (WMI)",
               "yellow");
    try {
      if (!disk) throw std::runtime_error("no instance");
      auto name = get_text(*disk, "FriendlyName");
      if (!name || name->empty()) {
        debug_line(
            "--> [Storage]: Failed to resolve “friendly name” for storage device – ignoring! — "
            "(WMI)",
            "red");
        ctx_.logger.warning("Failed to resolve friendly name for storage device (WMI)", kWinLogTag);
        name = "UNKNOWN";
      }
      const WmiValue media = disk->get("MediaType");
      const WmiValue bus = disk->get("BusType");
      std::string type = "Unspecified";
      if (const auto* code = media.integer()) {
        type = std::string(media_type(*code).value_or("Unspecified"));
      }
      std::string connector = "Unknown";
      std::string location = "Unknown";
      if (const auto* code = bus.integer()) {
        if (const auto row = bus_type(*code)) {
          connector = std::string(row->type);
          location = std::string(row->location);
        }
      }
      if (to_lower(connector).find("nvme") != std::string::npos) {
        type = "NVMe";
        connector = "PCI Express";
      }
      Report fields = Report::object();
      fields["Type"] = type;
      fields["Connector"] = connector;
      fields["Location"] = location;
      info["Storage"].push_back(make_entry(*name, std::move(fields)));
      debug_line(
          "--> [Storage]: Successfully obtained information of current Storage device! — (WMI)",
          "green");
    } catch (const std::exception& e) {
      debug_failure(
          "--> [Storage]: Failed to obtain information of current Storage device – ignoring! — "
          "(WMI)",
          e.what());
      ctx_.logger.warning(
          std::string("Failed to properly resolve storage device (WMI)\n\t^^^^^^^^^") + e.what(),
          kWinLogTag);
    }
  }
}

}  // namespace corvane::windows
