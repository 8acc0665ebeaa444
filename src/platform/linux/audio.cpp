#include "platform/linux/linux_manager.h"
#include "platform/linux/pci_device.h"
#include "platform/linux/sysfs_util.h"
#include "sys/text.h"

namespace corvane::linux {

void LinuxHardwareManager::audio_info() {
  const auto& fs = sources_.fs;
  if (!fs.is_dir("/sys/class/sound")) {
    debug_line("--> [Audio]: Audio controllers are not enumerated – critical! — (SYS_FS/SOUND)",
               "red");
    return;
  }
  info["Audio"] = Report::array();
  for (const auto& entry : fs.list_dir("/sys/class/sound")) {
    // card0; not controlC0 nor pcmC0D0p.
    const auto lower = to_lower(entry);
    if (lower.find("card") == std::string::npos || lower.find('-') != std::string::npos) continue;
    const std::string dir = "/sys/class/sound/" + entry + "/device";

    debug_line(
        "--> [Audio]: Attempting to obtain device/vendor IDs of current Audio controller... — "
        "(SYS_FS/SOUND)",
        "yellow");
    std::string error;
    const auto ids = read_pci_ids(fs, dir, error);
    if (!ids) {
      // A USB sound card's device directory has no PCI IDs: it is left out.
      debug_failure(
          "--> [Audio]: Failed to obtain IDs of current Audio controller – critical! — "
          "(SYS_FS/SOUND)",
          error);
      ctx_.logger.warning(
          "Failed to obtain vendor/device id for Audio device/controller "
          "(SYS_FS/SOUND)\n\t^^^^^^^^^" +
              error,
          kLinuxLogTag);
      continue;
    }
    debug_line(
        "--> [Audio]: Successfully obtained IDs of current Audio controller! — (SYS_FS/SOUND)",
        "green");

    const std::string name = lookup_pci_name(
        ctx_.pci, ctx_.offline, ctx_.logger, *ids, "Unknown Sound Device",
        {.tag = "Audio",
         .offline = "--> [Audio]: Cannot obtain model of current Audio controller - machine is "
                    "offline – ignoring! — (SYS_FS/SOUND)",
         .attempt = "--> [Audio]: Attempting to obtain model of current Audio controller... — "
                    "(SYS_FS/SOUND)",
         .success = "--> [Audio]: Successfully obtained model of current Audio controller! — "
                    "(SYS_FS/SOUND)",
         .failure = {"--> [Audio]: Failed to obtain model of current Audio controller – "
                     "ignoring! — (SYS_FS/SOUND)"},
         .warning = "Failed to obtain model for Audio device/controller (SYS_FS/SOUND) – "
                    "Non-critical, ignoring"});

    Report fields = pci_device_fields(
        fs, dir, *ids, ctx_.logger,
        {.line = {"--> [Audio]: Failed during PCI/ACPI path construction – ignoring! — "
                  "(SYS_FS/SOUND)"},
         .error = "Failed during ACPI/PCI path construction (SYS_FS/SOUND)"});

    debug_line(
        "--> [Audio]: Attempting to obtain HDA codec for all matching devices... — (SYS_FS/SOUND)",
        "yellow");
    std::error_code ec;
    const auto children = fs.list_dir(dir, &ec);
    bool failed = static_cast<bool>(ec);
    if (failed) error = dir + ": " + ec.message();
    for (std::size_t i = 0; !failed && i < children.size(); ++i) {
      // hdaudioC0D0, hdaudioC0D2, ...: the kernel's codec devices on this controller.
      if (to_lower(children[i]).find("hdaudio") == std::string::npos) continue;
      const std::string chip_path = dir + "/" + children[i] + "/chip_name";
      if (!is_regular_file(fs, chip_path)) continue;
      const auto chip = read_trimmed(fs, chip_path, error);
      if (!chip) {
        failed = true;
      } else if (!chip->empty()) {
        debug_line("--> [Audio]: Obtained '" + *chip + "' codec! — (SYS_FS/SOUND)", "green");
        // With several codecs (analog and HDMI), the last one listed wins.
        fields["Codec"] = *chip;
      }
    }
    if (failed) {
      debug_failure("--> [Audio]: Failed to obtain HDA codec of device! — (SYS_FS/SOUND)", error);
      ctx_.logger.warning("Failed to obtain HDA codec of device (SYS_FS/SOUND)\n\t^^^^^^^^^" +
                          error);
    }
    info["Audio"].push_back(make_entry(name, std::move(fields)));
  }
}

}  // namespace corvane::linux
