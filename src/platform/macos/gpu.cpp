#include "platform/macos/device_paths.h"
#include "enrich/gpu_codename.h"
#include "platform/macos/mac_manager.h"
#include "platform/macos/mac_util.h"
#include "sys/text.h"

namespace corvane::macos {

namespace {

/// `key` of the GPU's configuration map in decimal; throws PropertyError when it is not an
/// integer.
std::string config_number(const NativeMap& config, std::string_view key) {
  const auto* value = find(config, key);
  if (value == nullptr || value->integer() == nullptr) {
    throw PropertyError("'" + std::string(key) + "' of GPUConfigurationVariable is not a number");
  }
  return std::to_string(*value->integer());
}

/// True when `key` is present and not zero.
bool nonzero(const NativeMap& config, std::string_view key) {
  const auto* value = find(config, key);
  if (value == nullptr) return false;
  if (const auto* number = value->integer()) return *number != 0;
  if (const auto* real = value->real()) return *real != 0;
  if (const auto* truth = value->truth()) return *truth;
  return true;
}

/// The display name from `model`; absent (the entry is skipped silently) when it is missing or
/// empty. Throws PropertyError when it cannot be read.
std::optional<std::string> gpu_model(const NativeMap& properties, bool pci) {
  const auto* value = find(properties, "model");
  if (value == nullptr) return std::nullopt;
  if (const auto* text = value->text()) {
    if (text->empty()) return std::nullopt;
    if (pci) throw PropertyError("'model' is not a byte string");
    return *text;
  }
  const auto* bytes = value->bytes();
  if (bytes == nullptr) throw PropertyError("'model' is neither a text nor a byte string");
  if (bytes->empty()) return std::nullopt;
  auto name = decode_utf8(*bytes, "the 'model' bytes");
  if (pci) {
    // The registry stores the C string with its terminating NUL: the last character goes,
    // whole even when it is not the NUL.
    std::size_t cut = name.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.erase(cut);
  } else {
    name = name.substr(0, name.find('\0'));
  }
  return name;
}

}  // namespace

void MacHardwareManager::gpu_info(bool pci) {
  debug_line("--> [GPU]: Attempting to fetch list of GPU devices... — (IOKit)", "yellow");
  auto walk = pci ? matching_services(registry_, {{"IOProviderClass", "IOPCIDevice"},
                                                  {"IOPCIClassMatch", "0x03000000&0xff000000"}})
                  : matching_services(registry_, {{"IONameMatched", "gpu*"}});
  debug_line("--> [GPU]: Successfully obtained list of GPU devices! — (IOKit)", "green");
  if (pci || !info["GPU"].is_array()) info["GPU"] = Report::array();

  while (auto entry = walk.next()) {
    const auto properties = entry_properties(registry_, entry->get());
    if (!properties) continue;
    if (!pci) {
      const auto matched = text_or_empty(*properties, "IONameMatched");
      const auto bundle = text_or_empty(*properties, "CFBundleIdentifierKernel");
      if (to_lower(matched).find("gpu") == std::string::npos &&
          bundle.find("AGX") == std::string::npos) {
        continue;
      }
    }

    debug_line("--> [GPU]: Attempting to fetch GPU device model... — (IOKit)", "yellow");
    std::string name;
    try {
      const auto model = gpu_model(*properties, pci);
      if (!model) continue;
      name = *model;
      debug_line("--> [GPU]: Successfully obtained GPU device model! — (IOKit)", "green");
    } catch (const PropertyError& e) {
      debug_failure("--> [GPU]: Failed to obtain GPU device model – critical! — (IOKit)", e.what());
      ctx_.logger.error(
          std::string("Failed to obtain GPU device model (IOKit)\n\t^^^^^^^^^") + e.what(),
          kMacLogTag);
      continue;
    }

    debug_line("--> [GPU]: Attempting to fetch other GPU information... — (IOKit)", "yellow");
    Report fields = Report::object();
    std::string device, vendor;
    try {
      if (pci) {
        device = pci_id_from_bytes(bytes_property(*properties, "device-id"));
      } else {
        const auto* value = find(*properties, "GPUConfigurationVariable");
        const NativeMap empty;
        const NativeMap& config = value && value->map() ? *value->map() : empty;
        fields["Cores"] = config_number(config, "num_cores") + " Cores";
        // The Neural Engine count stands under num_gps, shown only when num_mgpus is set.
        fields["NE Cores"] = nonzero(config, "num_mgpus")
                                 ? Report(config_number(config, "num_gps") + " Neural Engine Cores")
                                 : Report(nullptr);
        fields["Generation"] = nonzero(config, "gpu_gen")
                                   ? Report("Generation " + config_number(config, "gpu_gen"))
                                   : Report(nullptr);
      }
      vendor = pci_id_from_bytes(bytes_property(*properties, "vendor-id"));
      fields["Vendor ID"] = vendor;
      if (!device.empty()) fields["Device ID"] = device;
      if (pci) {
        add_mac_paths(fields, construct_pcip_osx(registry_, entry->get(),
                                                 acpi_path_text(*properties), ctx_.logger));
      }
      debug_line("--> [GPU]: Successfully obtained other GPU information! — (IOKit)", "green");
    } catch (const std::runtime_error& e) {
      debug_failure("--> [GPU]: Failed to obtain other GPU information – ignoring! — (IOKit)",
                    e.what());
      ctx_.logger.error(
          std::string("Failed to obtain other information for GPU device (IOKit)\n\t^^^^^^^^^") +
              e.what(),
          kMacLogTag);
      fields = Report::object();
      device.clear();
      vendor.clear();
    }
    if (pci) {
      if (auto codename = gpu(device, vendor); !codename.empty()) {
        fields["Codename"] = std::move(codename);
      }
    }
    info["GPU"].push_back(make_entry(name, std::move(fields)));
  }

  if (pci && apple()) gpu_info(false);
}

}  // namespace corvane::macos
