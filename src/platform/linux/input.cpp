#include <exception>
#include <string>
#include <string_view>

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/fallback_names.h"
#include "platform/linux/input_devices.h"
#include "platform/linux/linux_manager.h"
#include "platform/linux/sysfs_util.h"
#include "sys/text.h"

namespace corvane::linux {

namespace {

constexpr std::string_view kDevices = "/proc/bus/input/devices";

constexpr SourceDebug kInputDebug{"SYS_FS/INPUT"};

}  // namespace

void LinuxHardwareManager::input_info() {
  const auto& fs = sources_.fs;
  auto& logger = ctx_.logger;

  if (!fs.exists(kDevices)) {
    kInputDebug.line("--> [Input]: Input devices not enumerated – critical!", "red");
    return;
  }

  info["Input"] = Report::array();
  auto& devices = info["Input"];
  kInputDebug.line("--> [Input]: Attempting to obtain list of input devices...", "yellow");
  std::error_code ec;
  const auto text = fs.read_text(kDevices, &ec);
  if (!text) {
    kInputDebug.failed("--> [Input]: Failed to obtain input devices – critical!", ec.message());
    logger.critical(
        "Failed to obtain Input devices (SYS_FS/INPUT) — THIS GENERALLY SHOULD NOT HAPPEN ON "
        "LAPTOP DEVICES.\n\t^^^^^^^^^" +
            ec.message(),
        kLinuxLogTag);
    return;
  }

  const auto list = parse_input_devices(trim(*text));
  for (const auto& bad : list.malformed) {
    kInputDebug.failed("--> [Input]: Failed to read sysfs path of input device – skipping!", bad);
    logger.warning("Failed to read sysfs path of input device (SYS_FS/INPUT) – Skipping",
                   kLinuxLogTag);
  }
  if (!list.paths.empty()) {
    kInputDebug.line("--> [Input]: Successfully obtained sysfs paths of input devices!", "green");
  }

  for (const auto& path : list.paths) {
    const std::string lower = to_lower(path);
    std::string error;

    if (contains(lower, "rmi4")) {
      // The function nodes below an RMI4 device (rmi4-00.fn01, ...) are parts of it.
      if (contains(path, "fn")) continue;
      if (!is_regular_file(fs, path + "/name") || !is_regular_file(fs, path + "/id/vendor")) {
        kInputDebug.line(
            "--> [Input]: Failed to identify device using the RMI4 protocol – skipping!", "red");
        logger.warning(
            "Failed to identify device using the RMI4 protocol (SYS_FS/INPUT) – Skipping",
            kLinuxLogTag);
        continue;
      }
      kInputDebug.line(
          "--> [Input]: Attempting to obtain product/vendor IDs of device using the RMI4 "
          "protocol...",
          "yellow");
      const auto name = read_trimmed(fs, path + "/name", error);
      const auto vendor = name ? read_trimmed(fs, path + "/id/vendor", error) : std::nullopt;
      if (!vendor) {
        kInputDebug.failed(
            "--> [Input]: Failed to obtain product/vendor IDs of device using the RMI4 protocol "
            "– skipping!",
            error);
        logger.error(
            "Failed to obtain product/vendor id of device using the RMI4 protocol (SYS_FS/INPUT) "
            "– Skipping",
            kLinuxLogTag);
        continue;
      }
      kInputDebug.line("--> [Input]: Successfully obtained product/vendor IDs!", "green");
      devices.push_back(
          make_entry("Synaptics SMbus Trackpad", {{"Device ID", *name}, {"Vendor", *vendor}}));
    }

    if (contains(lower, "i8042")) {
      if (!is_regular_file(fs, path + "/name")) {
        kInputDebug.line("--> [Input]: Failed to identify PS2 device – skipping!", "red");
        logger.warning("Failed to identify PS2 device (SYS_FS/INPUT) – Non-critical, ignoring",
                       kLinuxLogTag);
        continue;
      }
      kInputDebug.line("--> [Input]: Attempting to obtain name of PS2 device...", "yellow");
      const auto name = read_trimmed(fs, path + "/name", error);
      if (!name) {
        kInputDebug.failed("--> [Input]: Failed to obtain name of PS2 device – skipping!", error);
        logger.warning("Failed to obtain PS2 device name (SYS_FS/INPUT) – Non-critical, ignoring",
                       kLinuxLogTag);
        continue;
      }
      kInputDebug.line("--> [Input]: Successfully obtained name!", "green");
      auto port = ps2_port(path);
      // Both outcomes are written in green: a missing port is no failure of the device.
      kInputDebug.line(port ? "--> [Input]: Successfully detected PS2 port of device!"
                            : "--> [Input]: Failed to detect PS2 port of device – ignoring!",
                       "green");
      devices.push_back(make_entry(*name, {{"PS2 Port", port.value_or("UNKNOWN")}}));
    }

    if (contains(lower, "thinkpad_acpi")) {
      kInputDebug.line("--> [Input]: Detected HKEYs ACPI device!", "cyan");
      devices.push_back(make_entry("Thinkpad Fn Keys", Report::object()));
    }

    if (contains(lower, "i2c")) {
      // An I2C entry names no IDs, so every I2C device is first logged as lacking them, before
      // anything is read; the IDs are then looked for in the device's id/ directory.
      kInputDebug.line("--> [Input]: Failed to obtain device/vendor ID of I2C device – ignoring!",
                       "red");
      logger.warning(
          "Failed to obtain device/vendor id of I2C device (SYS_FS/INPUT) – Non-critical, "
          "ignoring",
          kLinuxLogTag);
      kInputDebug.line("--> [Input]: Attempting to obtain device/vendor ID of I2C device...",
                       "yellow");
      const auto product = read_trimmed(fs, path + "/id/product", error);
      const auto vendor = product ? read_trimmed(fs, path + "/id/vendor", error) : std::nullopt;
      if (!vendor) {
        kInputDebug.failed("--> [Input]: Failed to obtain device/vendor ID of of I2C device...",
                           error);
        logger.warning(
            "Failed to obtain device/vendor id of I2C device (SYS_FS/INPUT) – Non-critical, "
            "ignoring",
            kLinuxLogTag);
        continue;
      }
      kInputDebug.line("--> [Input]: Successfully obtained device/vendor ID of of I2C device!",
                       "green");
      devices.push_back(make_entry("Ambiguous Input Device (I2C)",
                                   {{"Device ID", *product}, {"Vendor ID", *vendor}}));
    }

    if (!contains(lower, "usb")) {
      kInputDebug.line(
          "--> [Input]: Detected I2C HID device – skipping due to lack of implementation!", "cyan");
      continue;
    }

    if (!is_regular_file(fs, path + "/id/vendor")) continue;
    kInputDebug.line("--> [Input]: Detected ambiguous input device!", "cyan");
    kInputDebug.line(
        "--> [Input]: Attempting to obtain product/vendor IDs of ambiguous input device...",
        "yellow");
    const auto product = read_trimmed(fs, path + "/id/product", error);
    const auto vendor = product ? read_trimmed(fs, path + "/id/vendor", error) : std::nullopt;
    if (!vendor) {
      kInputDebug.failed(
          "--> [Input]: Failed to obtain product/vendor IDs of ambiguous input device – "
          "skipping!",
          error);
      logger.warning(
          "Failed to obtain device/vendor id of ambiguous Input device (SYS_FS/INPUT) – "
          "Non-critical, ignoring",
          kLinuxLogTag);
      continue;
    }
    kInputDebug.line("--> [Input]: Successfully obtained IDs!", "green");

    std::string model = "Unknown Input Device";
    bool looked_up = false;  // the lookup gave a device name
    if (ctx_.offline) {
      kInputDebug.line(
          "--> [Input]: Cannot obtain model of ambiguous input device - machine is offline – "
          "ignoring!",
          "red");
    } else {
      kInputDebug.line("--> [Input]: Attempting to obtain model of ambiguous input device...",
                       "yellow");
      try {
        const auto found = ctx_.pci.get_item(*product, *vendor, "usb");
        if (found.device) model = *found.device;
        looked_up = found.device && !found.device->empty();
        kInputDebug.line("--> [Input]: Successfully obtained model of ambiguous input device!",
                         "green");
      } catch (const std::exception& e) {
        kInputDebug.failed(
            "--> [Input]: Failed to obtain model of ambiguous input device – ignoring!", e.what());
        logger.warning(
            "Failed to obtain model for Input device (SYS_FS/INPUT) – Non-critical, ignoring",
            kLinuxLogTag);
      }
    }
    // Without a looked-up name, the built-in USB ID list names the device when it knows it.
    if (!looked_up) {
      if (auto listed =
              ids::name_in_place_of_fallback(ids::Bus::kUsb, *vendor, *product, "Input")) {
        model = std::move(*listed);
      }
    }
    devices.push_back(
        make_entry(model, {{"Device ID", "0x" + *product}, {"Vendor", "0x" + *vendor}}));
  }
}

}  // namespace corvane::linux
