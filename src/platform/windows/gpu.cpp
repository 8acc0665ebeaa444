#include "enrich/device_paths_windows.h"
#include "enrich/gpu_codename.h"
#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"

namespace corvane::windows {

void WindowsHardwareManager::gpu_info() {
  const auto listed =
      list_step("Win32_VideoController",
                {"--> [GPU]: Attempting to fetch list of GPU devices... — (WMI)",
                 "--> [GPU]: Failed to obtain list of GPU devices – critical! — (WMI)",
                 "--> [GPU]: Successfully obtained list of GPU devices! — (WMI)",
                 "Failed to obtain list of GPU devices (WMI)"});
  if (!listed) return;
  const WmiObjects& controllers = *listed;

  info["GPU"] = Report::array();
  for (const auto& controller : controllers) {
    debug_line("--> [GPU]: Attempting to fetch GPU device name and identifier... — (WMI)",
               "yellow");
    std::optional<std::string> name;
    std::string pnp_id;
    std::optional<PnpIds> ids;
    try {
      if (!controller) throw std::runtime_error("no instance");
      name = get_text(*controller, "Name");
      const auto pnp = get_text(*controller, "PNPDeviceID");
      if (!pnp) throw std::runtime_error("PNPDeviceID is null");
      pnp_id = *pnp;
      ids = gpu_ids(pnp_id);
    } catch (const std::exception& e) {
      debug_failure("--> [GPU]: Failed to obtain device name and identifier! — (WMI)", e.what());
      ctx_.logger.error(std::string("Failed to obtain GPU device (WMI)\n\t^^^^^^^^^") + e.what(),
                        kWinLogTag);
      continue;
    }
    debug_line("--> [GPU]: Successfully obtained device name and identifier! — (WMI)", "green");

    Report fields = Report::object();
    // Software adapters have no VEN_/DEV_ pair: they stay listed, without identifiers.
    const PnpIds used = ids.value_or(PnpIds{"Unable to detect.", "Unable to detect."});
    if (ids) {
      fields["Device ID"] = ids->device;
      fields["Vendor"] = ids->vendor;
    }
    try {
      const DevicePaths paths = pci_from_acpi_win(*c_, pnp_id, ctx_.logger);
      add_win_paths(fields, paths.pci_path, paths.acpi_path);
    } catch (const std::exception& e) {
      debug_failure("--> [GPU]: Failed to construct PCI/ACPI paths for '" + name.value_or("None") +
                        "'! — (WMI)",
                    e.what());
      ctx_.logger.warning(
          std::string("Failed to construct PCI/ACPI paths for GPU device\n\t^^^^^^^^^") + e.what(),
          kWinLogTag);
    }
    if (auto codename = gpu(used.device, used.vendor); !codename.empty()) {
      fields["Codename"] = std::move(codename);
    }
    if (!name || name->empty()) {
      debug_line("--> [GPU]: Failed to obtain GPU device – ignoring! — (WMI)", "red");
      ctx_.logger.warning("[POST]: Failed to obtain GPU device (WMI)", kWinLogTag);
      name = "Unknown GPU Device";
    }
    info["GPU"].push_back(make_entry(*name, std::move(fields)));
  }
}

}  // namespace corvane::windows
