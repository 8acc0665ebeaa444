#pragma once
#include <string>
#include <string_view>

#include "core/logger.h"
#include "enrich/pci_ids.h"
#include "model/report.h"
#include "platform/linux/sysfs_util.h"
#include "sys/file_system.h"

namespace corvane::linux {

/// A red debug line written when a step fails: with `with_error`, the raised error follows it
/// under the seven-caret marker; without, the line stands alone.
struct FailureLine {
  std::string_view text;
  bool with_error = true;
};

/// One category's whole texts for the online name lookup of a PCI device.
struct NameLookupTexts {
  std::string_view tag;      ///< The category's debug tag ("GPU"), for the built-in list's line.
  std::string_view offline;  ///< Red line when the system is offline (no lookup is made).
  std::string_view attempt;  ///< Yellow line before the lookup.
  std::string_view success;  ///< Green line after it; empty when the category writes none.
  FailureLine failure;       ///< When the lookup raises.
  std::string_view warning;  ///< Logged under kLinuxLogTag when the lookup raises.
};

/// The device name of `ids` from the online lookup. When offline, when the lookup finds no name,
/// or when it raises (then a non-critical warning is logged), the built-in PCI ID list's name of
/// the same IDs, or `fallback` when the list does not know them.
std::string lookup_pci_name(PCIIDs& pci, bool offline, Logger& logger, const PciIds& ids,
                            std::string_view fallback, const NameLookupTexts& texts);

/// One category's whole texts for a failed PCI/ACPI path construction.
struct PathFailureTexts {
  FailureLine line;
  /// Logged as an error (no source tag), followed by the nine-caret marker and the error.
  std::string_view error;
};

/// A PCI device's fields: "Device ID", "Vendor", then the ACPI and PCI paths of the sysfs
/// device directory `dir`. When the path construction raises, the paths are left out and the
/// failure is written and logged.
Report pci_device_fields(const FileSystem& fs, const std::string& dir, const PciIds& ids,
                         Logger& logger, const PathFailureTexts& texts);

/// True for the PCI function of a GPU of its own: `address` (e.g. "0000:01:00.0") is function 0
/// and its `class` file text starts with "0x03", the display controller base class. A second
/// display function (an older Intel GPU's "0000:00:02.1") belongs to the GPU at function 0.
bool is_gpu_function(std::string_view address, std::string_view pci_class);

}  // namespace corvane::linux
