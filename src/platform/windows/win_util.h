#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/windows_seams.h"
#include "model/report.h"

namespace corvane::windows {

/// The Windows manager's source tag in the log.
inline constexpr std::string_view kWinLogTag = "win";

/// Writes a debug line in `color`.
void debug_line(std::string_view text, std::string_view color);
/// Writes a red debug line followed, in the same call, by the seven-caret marker and `error`.
void debug_failure(std::string_view text, std::string_view error);

/// A property as text: absent when it holds NULL. Throws std::runtime_error naming `name` when
/// it holds something else; the WmiError of a missing property passes through.
std::optional<std::string> get_text(const WmiObject& object, std::string_view name);

/// A property value as the Report holds it: text, integer, real, truth value, list or null.
Report to_report(const WmiValue& value);

/// The first instance of `objects`; throws std::runtime_error naming `class_name` when there
/// is none.
const WmiObject& first_instance(const WmiObjects& objects, std::string_view class_name);

/// A vendor and a device identifier, each "0x" and the four characters of a PNP device ID.
struct PnpIds {
  std::string vendor;
  std::string device;
  bool usb = false;  ///< The USB form, "VID_xxxx&PID_xxxx".
};

/// GPU identifiers: the first "VEN_xxxx&DEV_xxxx" of `pnp_id`.
std::optional<PnpIds> gpu_ids(std::string_view pnp_id);
/// Network and sound identifiers: the first "VEN_xxxx&DEV_xxxx" or "VID_xxxx&PID_xxxx".
std::optional<PnpIds> pci_or_usb_ids(std::string_view pnp_id);

/// The name of a network or sound device that would get `fallback` (offline, a lookup that
/// raised or gave no device name): the built-in ID list's name of `pnp`, or `fallback` when the
/// list does not know them. The USB form asks the USB list: the lookup sends it to the device
/// search as "pci", but its IDs are USB vendor and product IDs, which the PCI list would not
/// know or would give another device's name for.
std::string listed_name_or(const PnpIds& pnp, std::string_view fallback, std::string_view tag);

/// A device's two paths, "PCI Path" first, each copied only when non-empty.
void add_win_paths(Report& fields, const std::string& pci_path, const std::string& acpi_path);

}  // namespace corvane::windows
