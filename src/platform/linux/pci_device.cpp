#include "platform/linux/pci_device.h"

#include <exception>

#include "enrich/device_paths.h"
#include "enrich/fallback_names.h"

namespace corvane::linux {

namespace {

void write_failure(const FailureLine& line, std::string_view error) {
  if (line.with_error) {
    debug_failure(line.text, error);
  } else {
    debug_line(line.text, "red");
  }
}

}  // namespace

std::string lookup_pci_name(PCIIDs& pci, bool offline, Logger& logger, const PciIds& ids,
                            std::string_view fallback, const NameLookupTexts& texts) {
  // Only a name the step would fall back from is asked of the built-in list.
  const auto listed_or_fallback = [&] {
    auto listed = corvane::ids::name_in_place_of_fallback(
        corvane::ids::Bus::kPci, without_hex_prefix(ids.vendor), without_hex_prefix(ids.device),
        texts.tag);
    return listed ? std::move(*listed) : std::string(fallback);
  };
  if (offline) {
    debug_line(texts.offline, "red");
    return listed_or_fallback();
  }
  debug_line(texts.attempt, "yellow");
  try {
    const auto found =
        pci.get_item(without_hex_prefix(ids.device), without_hex_prefix(ids.vendor), "pci");
    if (!texts.success.empty()) debug_line(texts.success, "green");
    if (found.device && !found.device->empty()) return *found.device;
  } catch (const std::exception& e) {
    write_failure(texts.failure, e.what());
    logger.warning(texts.warning, kLinuxLogTag);
  }
  return listed_or_fallback();
}

Report pci_device_fields(const FileSystem& fs, const std::string& dir, const PciIds& ids,
                         Logger& logger, const PathFailureTexts& texts) {
  Report fields = Report::object();
  fields["Device ID"] = ids.device;
  fields["Vendor"] = ids.vendor;
  try {
    add_paths(fields, pci_from_acpi_linux(fs, dir, logger));
  } catch (const std::exception& e) {
    write_failure(texts.line, e.what());
    logger.error(std::string(texts.error) + "\n\t^^^^^^^^^" + e.what());
  }
  return fields;
}

bool is_gpu_function(std::string_view address, std::string_view pci_class) {
  return address.ends_with(".0") && pci_class.starts_with("0x03");
}

}  // namespace corvane::linux
