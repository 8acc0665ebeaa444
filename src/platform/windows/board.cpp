#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"

namespace corvane::windows {

void WindowsHardwareManager::mobo_info() {
  info["Motherboard"] = Report::object();
  debug_line(
      "--> [Motherboard/Vendor]: Attempting to obtain information about motherboard/vendor... — "
      "(WMI)",
      "yellow");
  Report board = Report::object();
  try {
    const WmiObjects boards = c_->instances("Win32_BaseBoard");
    const WmiObject& first = first_instance(boards, "Win32_BaseBoard");
    board["Model"] = to_report(first.get("Product"));
    board["Manufacturer"] = to_report(first.get("Manufacturer"));
  } catch (const std::exception& e) {
    debug_failure(
        "--> [Motherboard/Vendor]: Failed to obtain information about motherboard/vendor – "
        "critical! — (WMI)",
        e.what());
    ctx_.logger.critical(
        std::string("Failed to obtain Motherboard details (WMI)\n\t^^^^^^^^^") + e.what(),
        kWinLogTag);
    return;
  }
  debug_line(
      "--> [Motherboard/Vendor]: Successfully obtained information about motherboard/vendor! — "
      "(WMI)",
      "green");
  info["Motherboard"] = std::move(board);
}

}  // namespace corvane::windows
