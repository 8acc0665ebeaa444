#include "enrich/device_paths_windows.h"
#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"

namespace corvane::windows {

void WindowsHardwareManager::net_info() {
  const auto listed =
      list_step("Win32_NetworkAdapter",
                {"--> [Network]: Attempting to fetch list of Network controllers... — (WMI)",
                 "--> [Network]: Failted to fetch list of Network controllers – critical! — (WMI)",
                 "--> [Network]: Successfully fetched list of Network controllers! — (WMI)",
                 "Failed to obtain list of Network controllers (WMI)"});
  if (!listed) return;
  const WmiObjects& adapters = *listed;

  info["Network"] = Report::array();
  for (const auto& adapter : adapters) {
    debug_line("--> [Network]: Attempting to fetch identifier of current NIC... — (WMI)", "yellow");
    std::string pnp_id;
    try {
      if (!adapter) throw std::runtime_error("no instance");
      pnp_id = get_text(*adapter, "PNPDeviceID").value_or("");
    } catch (const std::exception& e) {
      debug_failure("--> [Network]: Failed to obtain identifier of current NIC – ignoring! — (WMI)",
                    e.what());
      ctx_.logger.warning(
          std::string("Failed to obtain Network controller (WMI)\n\t^^^^^^^^^") + e.what(),
          kWinLogTag);
      continue;
    }
    if (pnp_id.empty()) continue;
    debug_line("--> [Network]: Successfully obtained identifier of current NIC! — (WMI)", "green");

    // Virtual adapters (SWD\…, ROOT\…) have no bus identifiers and are dropped here.
    const auto ids = pci_or_usb_ids(pnp_id);
    if (!ids) {
      debug_line(
          "--> [Network]: Failed to obtain Device/Vendor ID(s) of current NIC – critical! — (WMI)",
          "red");
      ctx_.logger.warning("[POST]: Failed to obtain Network controller (WMI)", kWinLogTag);
      continue;
    }

    std::optional<std::string> name;  // a looked-up device name
    if (ctx_.offline) {
      debug_line("--> [Network]: Model name of current NIC unavailable – ignoring! — (WMI)", "red");
    } else {
      try {
        // USB adapters are looked up as "pci" too.
        const PciName found =
            ctx_.pci.get_item(ids->device.substr(2), ids->vendor.substr(2), "pci");
        if (found.device && !found.device->empty()) name = *found.device;
      } catch (const std::exception& e) {
        debug_failure(
            "--> [Network]: Model name of current NIC can't be obtained – ignoring! — (WMI)",
            e.what());
        ctx_.logger.warning(
            "Failed to obtain model for Network controller (WMI) – Non-critical, ignoring",
            kWinLogTag);
      }
    }
    if (!name) name = listed_name_or(*ids, "Unknown Network Controller", "Network");

    Report fields = Report::object();
    fields["Device ID"] = ids->device;
    fields["Vendor"] = ids->vendor;
    try {
      const DevicePaths paths = pci_from_acpi_win(*c_, pnp_id, ctx_.logger);
      add_win_paths(fields, paths.pci_path, paths.acpi_path);
    } catch (const std::exception& e) {
      debug_failure(
          "--> [Network]: Failed to construct PCI/ACPI paths for current NIC – ignoring! — (WMI)",
          e.what());
      ctx_.logger.warning(
          std::string("Failed to construct PCI/ACPI paths for Network controller\n\t^^^^^^^^^") +
              e.what(),
          kWinLogTag);
    }
    debug_line("--> [Network]: Successfully parsed information for current NIC! — (WMI)", "green");
    info["Network"].push_back(make_entry(*name, std::move(fields)));
  }
}

}  // namespace corvane::windows
