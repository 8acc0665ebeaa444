#include "platform/linux/linux_manager.h"
#include "platform/linux/sysfs_util.h"

namespace corvane::linux {

void LinuxHardwareManager::mobo_info() {
  debug_line("--> [Baseboard]: Attempting to obtain information about baseboard... — (SYS_FS/DMI)",
             "yellow");
  const auto& fs = sources_.fs;
  std::string error;
  auto name = read_trimmed(fs, "/sys/devices/virtual/dmi/id/board_name", error);
  auto vendor =
      name ? read_trimmed(fs, "/sys/devices/virtual/dmi/id/board_vendor", error) : std::nullopt;
  if (!name || !vendor) {
    ctx_.logger.critical("Failed to obtain Motherboard details (SYS_FS/DMI)\n\t^^^^^^^^^" + error,
                         kLinuxLogTag);
    return;
  }
  if (name->empty()) return;

  debug_line("--> [Baseboard]: Successfully obtained information about baseboard! — (SYS_FS/DMI)",
             "green");
  Report board = Report::object();
  board["Model"] = std::move(*name);
  if (!vendor->empty()) board["Vendor"] = std::move(*vendor);
  info["Motherboard"] = std::move(board);
}

}  // namespace corvane::linux
