#pragma once
// Small sysfs-shaped trees for tests: real directories, files and relative symlinks under a
// TempDir, laid out as the kernel lays them out.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace corvane::testing {

class SysfsTree {
 public:
  explicit SysfsTree(const TempDir& dir) : root_(dir.path()) {}

  void write(const std::string& rel, const std::string& content) const {
    const auto path = root_ / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  void mkdir(const std::string& rel) const { std::filesystem::create_directories(root_ / rel); }

  /// A relative symlink at `rel` to `target` (both relative to the root), as sysfs has them.
  void link(const std::string& rel, const std::string& target) const {
    const auto path = root_ / rel;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(std::filesystem::relative(root_ / target, path.parent_path()),
                                    path);
  }

  /// A PCI device at sys/devices/`chain` (e.g. "pci0000:00/0000:00:1c.0/0000:02:00.0") with its
  /// IDs, uevent and bus link; with a firmware node holding `acpi` unless that is empty.
  /// Returns its directory relative to the root.
  std::string pci(const std::string& chain, const std::string& vendor, const std::string& device,
                  const std::string& acpi = "") const {
    const std::string slot = chain.substr(chain.rfind('/') + 1);
    const std::string dir = "sys/devices/" + chain;
    write(dir + "/vendor", vendor + "\n");
    write(dir + "/device", device + "\n");
    write(dir + "/uevent",
          "DRIVER=test\nPCI_CLASS=30000\nPCI_SLOT_NAME=" + slot + "\nMODALIAS=pci:v0000\n");
    if (!acpi.empty()) {
      const std::string node = "sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/" + slot;
      write(node + "/path", acpi + "\n");
      link(dir + "/firmware_node", node);
    }
    link("sys/bus/pci/devices/" + slot, dir);
    return dir;
  }

  /// sys/class/`cls`/`name` → `device_dir`/`cls`/`name`, whose `device` link points back.
  void class_entry(const std::string& cls, const std::string& name,
                   const std::string& device_dir) const {
    const std::string dir = device_dir + "/" + cls + "/" + name;
    mkdir(dir);
    link(dir + "/device", device_dir);
    link("sys/class/" + cls + "/" + name, dir);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace corvane::testing
