#include "enrich/device_paths.h"
#include "platform/linux/linux_manager.h"
#include "platform/linux/sysfs_util.h"

namespace corvane {

void LinuxHardwareManager::net_info() {
  const auto& fs = ctx_.services.fs;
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

    std::string name = "Unknown Network Controller";
    if (ctx_.offline) {
      debug_line(
          "--> [Network]: Cannot obtain model of current NIC - machine is offline – ignoring! — "
          "(SYS_FS/NET)",
          "red");
    } else {
      debug_line("--> [Network]: Attempting to obtain model of current NIC... — (SYS_FS/NET)",
                 "yellow");
      try {
        name =
            name_or(ctx_.pci.get_item(ids->device.substr(2), ids->vendor.substr(2), "pci"), name);
      } catch (const std::exception& e) {
        debug_failure(
            "--> [Network]: Failed to obtain model of current NIC – ignoring! — (SYS_FS/NET)",
            e.what());
        ctx_.logger.warning(
            "Failed to obtain model for Network Controller (SYS_FS/NET) – Non-critical, ignoring",
            kLinuxLogTag);
      }
    }

    Report fields = Report::object();
    fields["Device ID"] = ids->device;
    fields["Vendor"] = ids->vendor;
    try {
      add_paths(fields, pci_from_acpi_linux(fs, dir, ctx_.logger));
    } catch (const std::exception& e) {
      debug_failure(
          "--> [Network]: Failed during PCI/ACPI path construction – ignoring! — (SYS_FS/NET)",
          e.what());
      ctx_.logger.error(
          std::string("Failed during ACPI/PCI path construction (SYS_FS/NET)\n\t^^^^^^^^^") +
          e.what());
    }
    info["Network"].push_back(make_entry(name, std::move(fields)));
  }
}

}  // namespace corvane
