#include <algorithm>
#include <vector>

#include "enrich/gpu_codename.h"
#include "platform/linux/linux_manager.h"
#include "platform/linux/pci_device.h"
#include "platform/linux/sysfs_util.h"

namespace corvane::linux {

namespace {

constexpr std::string_view kPciDevices = "/sys/bus/pci/devices";

}  // namespace

void LinuxHardwareManager::gpu_info() {
  const auto& fs = sources_.fs;
  if (!fs.exists("/sys/class/drm")) {
    debug_line("--> [GPU]: WSL detected – skipping! — (SYS_FS/DRM)", "cyan");
    return;
  }
  info["GPU"] = Report::array();

  // One GPU from its PCI function directory `dir`.
  const auto add_gpu = [&](const std::string& dir) {
    debug_line("--> [GPU]: Attempting to fetch device/vendor IDs... — (SYS_FS/DRM)", "yellow");
    std::string error;
    const auto ids = read_pci_ids(fs, dir, error);
    if (!ids) {
      debug_line("--> [GPU]: Failed to obtain IDs – critical! — (SYS_FS/DRM)", "red");
      ctx_.logger.critical(
          "Failed to obtain vendor/device id for GPU device (SYS_FS/DRM)\n\t^^^^^^^^^" + error,
          kLinuxLogTag);
      return;
    }
    debug_line("--> [GPU]: Successfully obtained IDs! — (SYS_FS/DRM)", "green");

    const std::string name = lookup_pci_name(
        ctx_.pci, ctx_.offline, ctx_.logger, *ids, "Unknown GPU Device",
        {.tag = "GPU",
         .offline =
             "--> [GPU]: Model name is unobtainable - system is offline – ignoring! — (SYS_FS/DRM)",
         .attempt = "--> [GPU]: Attempting to fetch model... — (SYS_FS/DRM)",
         .success = "--> [GPU]: Successfully obtained model! — (SYS_FS/DRM)",
         .failure = {"--> [GPU]: Failed to obtain model – ignoring! — (SYS_FS/DRM)",
                     /*with_error=*/false},
         .warning = "Failed to obtain model for GPU Device (SYS_FS/DRM) – Non-critical, ignoring"});

    Report fields = pci_device_fields(
        fs, dir, *ids, ctx_.logger,
        {.line = {"--> [GPU]: Failed during PCI/ACPI path construction – ignoring! — (SYS_FS/DRM)",
                  /*with_error=*/false},
         .error = "Failed during ACPI/PCI path construction (SYS_FS/DRM)"});
    if (auto codename = gpu(ids->device, ids->vendor); !codename.empty()) {
      fields["Codename"] = std::move(codename);
    }
    info["GPU"].push_back(make_entry(name, std::move(fields)));
  };

  // The kernel's listing order, never sorted: it decides which GPU comes first.
  std::vector<std::string> card_functions;  // where the cards' device links lead
  for (const auto& entry : fs.list_dir("/sys/class/drm/")) {
    // card0, card1; not connectors (card0-DP-1) nor render nodes (renderD128).
    if (entry.find("card") == std::string::npos || entry.find('-') != std::string::npos) continue;
    const std::string dir = "/sys/class/drm/" + entry + "/device";
    if (auto function = fs.resolve(dir)) card_functions.push_back(std::move(*function));
    add_gpu(dir);
  }

  // A GPU whose driver is not loaded (the discrete GPU of a laptop without its vendor's driver,
  // one bound to vfio-pci for a virtual machine) has no DRM card, but its PCI function is there.
  // A card that failed above counts as its function's entry too: it would only fail again.
  for (const auto& address : fs.list_dir(kPciDevices)) {
    const std::string dir = std::string(kPciDevices) + "/" + address;
    std::string error;  // a function without a readable class is no display controller
    const auto pci_class = read_trimmed(fs, dir + "/class", error);
    if (!pci_class || !is_gpu_function(address, *pci_class)) continue;
    // An SR-IOV virtual function (it links to its physical function) is a share of a GPU
    // listed already, not a GPU of its own.
    if (fs.exists(dir + "/physfn")) continue;
    const auto function = fs.resolve(dir);
    if (function && std::find(card_functions.begin(), card_functions.end(), *function) !=
                        card_functions.end()) {
      continue;
    }
    add_gpu(dir);
  }
}

}  // namespace corvane::linux
