#include "enrich/regex.h"
#include "platform/windows/driver_type.h"
#include "platform/windows/win_util.h"
#include "platform/windows/windows_manager.h"

namespace corvane::windows {

void WindowsHardwareManager::input_info() {
  debug_line("--> [Input]: Attempting to fetch list of Input devices... — (WMI)", "yellow");
  WmiObjects keyboards;
  WmiObjects pointing;
  try {
    keyboards = c_->instances("Win32_Keyboard");
    pointing = c_->instances("Win32_PointingDevice");
  } catch (const std::exception& e) {
    debug_failure("--> [Input]: Failed to obtain list of Input devices – critical! — (WMI)",
                  e.what());
    ctx_.logger.critical(
        std::string("Failed to obtain list of Input devices (WMI)\n\t^^^^^^^^^") + e.what(),
        kWinLogTag);
    return;
  }
  debug_line("--> [Input]: Successfully obtained list of Input devices! — (WMI)", "green");

  info["Input"] = Report::array();
  for (auto& entry : get_kbpd(keyboards)) info["Input"].push_back(std::move(entry));
  for (auto& entry : get_kbpd(pointing)) info["Input"].push_back(std::move(entry));
}

std::vector<Report> WindowsHardwareManager::get_kbpd(const WmiObjects& items) {
  // Four word characters right after "PID_" or "VID_".
  static const Regex kIdPattern(R"((?<=(PID_)|(VID_))((\d|\w){4}))");
  std::vector<Report> entries;
  for (const auto& item : items) {
    debug_line("--> [Input]: Attempting to fetch information about current Input device... — (WMI)",
               "yellow");
    try {
      if (!item) throw std::runtime_error("no instance");
      const auto description = get_text(*item, "Description");
      const auto pnp_id = get_text(*item, "PNPDeviceID");
      if (!pnp_id) throw std::runtime_error("PNPDeviceID is null");
      const auto found = kIdPattern.find_all(*pnp_id);
      if (found.size() != 2) {
        throw std::runtime_error("expected two VID_/PID_ identifiers in the PNP device ID, found " +
                                 std::to_string(found.size()));
      }
      // By position, not by tag: the first is taken as the vendor.
      const std::string vendor(found[0]);
      const std::string product(found[1]);
      std::string name;
      if (const auto kind = protocol(*pnp_id, ctx_.logger, *c_, cm32_)) {
        if (!description) throw std::runtime_error("Description is null");
        name = *description + " (" + *kind + ")";
      } else {
        name = description.value_or("Unknown Input Device");
      }
      Report fields = Report::object();
      fields["Product ID"] = "0x" + product;
      fields["Vendor ID"] = "0x" + vendor;
      entries.push_back(make_entry(name, std::move(fields)));
      debug_line(
          "--> [Input]: Successfully obtained information about current Input device! — (WMI)",
          "green");
    } catch (const std::exception& e) {
      debug_failure(
          "--> [Input]: Failed to obtain information about current Input device – ignoring! — "
          "(WMI)",
          e.what());
      ctx_.logger.error(std::string("Failed to obtain information about keyboard/pointing device "
                                    "(WMI)\n\t^^^^^^^^^") +
                            e.what(),
                        kWinLogTag);
    }
  }
  return entries;
}

}  // namespace corvane::windows
