#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::linux {

/// The sysfs directories named by the kernel's input device list (/proc/bus/input/devices).
struct InputDeviceList {
  /// "/sys" + the value of each "S: Sysfs=" line, in the list's order.
  std::vector<std::string> paths;
  /// Lines that mention sysfs but carry no "=", as written: they name no path.
  std::vector<std::string> malformed;
};

/// Reads every line that mentions "sysfs" (any letter case) in every block of the list; the
/// path is the text after the first "=" up to a second one.
InputDeviceList parse_input_devices(std::string_view text);

/// The PS/2 port of an i8042 path: the first run of digits directly followed by "/input"
/// ("serio1/rmi4-00/input/input20" gives "00"). Absent when there is none.
std::optional<std::string> ps2_port(std::string_view path);

}  // namespace corvane::linux
