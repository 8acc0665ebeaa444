#include "platform/linux/linux_manager.h"
#include "platform/linux/pci_device.h"
#include "platform/linux/sysfs_util.h"

namespace corvane::linux {

void LinuxHardwareManager::net_info() {
  const auto& fs = sources_.fs;
  if (!fs.is_dir("/sys/class/net")) {
    debug_line("--> [Network]: Network controllers are not enumerated – critical! — (SYS_FS/NET)",
               "red");
    return;
  }
  info["Network"] = Report::array();
  for (const auto& entry : fs.list_dir("/sys/class/net")) {
    const std::string dir = "/sys/class/net/" + entry + "/device";
    // lo, bridges and tunnels have no bus device of their own.
    if (!is_regular_file(fs, dir + "/device")) continue;

    debug_line(
        "--> [Network]: Attempting to obtain device/vendor IDs of current NIC... — (SYS_FS/NET)",
        "yellow");
    std::string error;
    const auto ids = read_pci_ids(fs, dir, error);
    if (!ids) {
      // One unreadable interface costs only itself: the listing order is the kernel's hash
      // order, so stopping here would drop arbitrary other controllers.
      debug_failure(
          "--> [Network]: Failed to obtain IDs of current NICs – critical! — (SYS_FS/NET)", error);
      ctx_.logger.error(
          "Failed to obtain vendor/device id for Network controller (SYS_FS/NET)\n\t^^^^^^^^^" +
              error,
          kLinuxLogTag);
      continue;
    }

    const std::string name = lookup_pci_name(
        ctx_.pci, ctx_.offline, ctx_.logger, *ids, "Unknown Network Controller",
        {.tag = "Network",
         .offline = "--> [Network]: Cannot obtain model of current NIC - machine is offline – "
                    "ignoring! — (SYS_FS/NET)",
         .attempt = "--> [Network]: Attempting to obtain model of current NIC... — (SYS_FS/NET)",
         .success = "",
         .failure = {"--> [Network]: Failed to obtain model of current NIC – ignoring! — "
                     "(SYS_FS/NET)"},
         .warning = "Failed to obtain model for Network Controller (SYS_FS/NET) – Non-critical, "
                    "ignoring"});

    Report fields = pci_device_fields(
        fs, dir, *ids, ctx_.logger,
        {.line = {"--> [Network]: Failed during PCI/ACPI path construction – ignoring! — "
                  "(SYS_FS/NET)"},
         .error = "Failed during ACPI/PCI path construction (SYS_FS/NET)"});
    info["Network"].push_back(make_entry(name, std::move(fields)));
  }
}

}  // namespace corvane::linux
