#include <exception>
#include <string>
#include <string_view>

#include "core/debugger.h"
#include "core/style.h"
#include "enrich/fallback_names.h"
#include "platform/linux/linux_manager.h"
#include "platform/linux/sysfs_util.h"

namespace corvane::linux {

namespace {

constexpr std::string_view kBlock = "/sys/block";

constexpr SourceDebug kStorageDebug{"SYS_FS/BLOCK"};

/// "0x144d" → "144d": the lookup takes the bare hexadecimal digits.
std::string without_prefix(const std::string& id) { return id.size() > 2 ? id.substr(2) : ""; }

/// "nvme0", "nvme12": a controller's name, as opposed to a namespace's ("nvme0n1").
bool is_controller_name(std::string_view name) {
  if (name.size() <= 4 || name.substr(0, 4) != "nvme") return false;
  return name.find_first_not_of("0123456789", 4) == std::string_view::npos;
}

/// The NVMe controller's PCI function as seen from a disk. Without native multipath the
/// disk's device/ is the controller and device/device the PCI function. With it (the default
/// of many distributions' kernels) the disk hangs off an nvme-subsystem, which links its
/// controllers as nvme0, nvme1, ... and has no device/ of its own.
std::string nvme_pci_function(const FileSystem& fs, const std::string& base) {
  const std::string direct = base + "/device/device";
  if (fs.is_dir(direct)) return direct;
  for (const auto& name : fs.list_dir(base + "/device")) {
    const std::string candidate = base + "/device/" + name + "/device";
    if (is_controller_name(name) && fs.is_dir(candidate)) return candidate;
  }
  return direct;  // its reads fail and say so
}

}  // namespace

void LinuxHardwareManager::block_info() {
  const auto& fs = sources_.fs;

  if (!fs.is_dir(kBlock)) {
    kStorageDebug.line("--> [Storage]: Storage devices are not enumerated – critical!", "red");
    return;
  }

  info["Storage"] = Report::array();
  for (const auto& name : fs.list_dir(kBlock)) {
    if (name.find("nvme") == std::string::npos && name.find("sd") == std::string::npos) {
      kStorageDebug.line("--> [Storage]: Unsupported storage device detected – skipping!", "red");
      continue;
    }
    kStorageDebug.line("--> [Storage]: Fetching relevant information of current Storage device...",
                       "yellow");
    const std::string base = std::string(kBlock) + "/" + name;

    std::string error;
    std::optional<std::string> vendor;
    // Trimmed: model names come padded with blanks.
    auto model = read_trimmed(fs, base + "/device/model", error);
    auto rotational = model ? read_trimmed(fs, base + "/queue/rotational", error) : std::nullopt;
    auto removable = rotational ? read_trimmed(fs, base + "/removable", error) : std::nullopt;
    std::string type;
    std::string connector;
    if (removable) {
      type = *rotational == "0" ? "Solid State Drive (SSD)" : "Hard Disk Drive (HDD)";
      if (name.find("nvme") != std::string::npos) {
        connector = "PCIe";
        type = "Non-Volatile Memory Express (NVMe)";
        const std::string function = nvme_pci_function(fs, base);
        const auto dev = read_trimmed(fs, function + "/device", error);
        const auto ven = dev ? read_trimmed(fs, function + "/vendor", error) : std::nullopt;
        if (ven) {
          vendor = "";
          if (!ctx_.offline) {
            try {
              vendor =
                  ctx_.pci.get_item(without_prefix(*dev), without_prefix(*ven)).vendor.value_or("");
            } catch (const std::exception& e) {
              kStorageDebug.failed(
                  "--> [Storage]: Failed to obtain vendor of current Storage device – ignoring!",
                  e.what());
              ctx_.logger.warning(
                  "Failed to obtain vendor for block device (SYS_FS/BLOCK) – Non-critical, "
                  "ignoring");
            }
          }
          // A vendor the lookup did not fill comes from the built-in PCI ID list, if it knows
          // the controller's vendor.
          if (vendor->empty()) {
            if (auto listed = ids::vendor_in_place_of_empty(ids::Bus::kPci, without_prefix(*ven),
                                                            "Storage")) {
              vendor = std::move(listed);
            }
          }
        }
      } else {
        connector = "SCSI";
        vendor = read_trimmed(fs, base + "/device/vendor", error);
      }
    }
    if (!vendor) {
      kStorageDebug.failed("--> [Storage]: Failed to obtain block device info – critical!", error);
      ctx_.logger.error(
          "Failed to obtain block device info (SYS_FS/BLOCK) – Non-critical, ignoring",
          kLinuxLogTag);
      return;
    }

    info["Storage"].push_back(make_entry(
        *vendor + " " + *model, {{"Type", type},
                                 {"Connector", connector},
                                 {"Location", *removable == "0" ? "Internal" : "External"}}));
  }
}

}  // namespace corvane::linux
