#include <gtest/gtest.h>

#include <filesystem>

#include "unit/linux/manager_rig.h"

namespace corvane::linux {
namespace {

using testing::ManagerRig;
using testing::TempDir;
namespace fs = std::filesystem;

/// /sys/block/{name} links into the device tree, as the kernel lays it out.
void link_block(const TempDir& root, const std::string& name, const std::string& device_dir) {
  fs::create_directories(root.path() / "sys/block");
  fs::create_symlink("../" + device_dir, root.path() / "sys/block" / name);
}

void disk_flags(const TempDir& root, const std::string& dir, int rotational, int removable) {
  root.write("sys/" + dir + "/queue/rotational", std::to_string(rotational) + "\n");
  root.write("sys/" + dir + "/removable", std::to_string(removable) + "\n");
}

/// A SCSI disk (SATA or USB) below its host adapter, with the padded SCSI texts.
void scsi_disk(const TempDir& root, const std::string& name, const std::string& vendor,
               const std::string& model, int rotational, int removable, int host = 0) {
  const std::string hctl = std::to_string(host) + ":0:0:0";
  const std::string sdev = "devices/pci0000:00/0000:00:17.0/ata" + std::to_string(host + 1) +
                           "/host" + std::to_string(host) + "/target" + std::to_string(host) +
                           ":0:0/" + hctl;
  if (!vendor.empty()) root.write("sys/" + sdev + "/vendor", vendor + "\n");
  if (!model.empty()) root.write("sys/" + sdev + "/model", model + "\n");
  const std::string dir = sdev + "/block/" + name;
  disk_flags(root, dir, rotational, removable);
  fs::create_symlink("../../../" + hctl, root.path() / "sys" / dir / "device");
  link_block(root, name, dir);
}

/// An NVMe namespace; with `multipath` it hangs off an nvme-subsystem (no device/ link of its
/// own) instead of the controller.
void nvme_disk(const TempDir& root, bool multipath, int rotational = 0,
               const std::string& vendor = "0x144d") {
  const std::string function = "devices/pci0000:00/0000:00:01.1/0000:01:00.0";
  root.write("sys/" + function + "/vendor", vendor + "\n");
  root.write("sys/" + function + "/device", "0xa80a\n");
  const std::string ctrl = function + "/nvme/nvme0";
  root.write("sys/" + ctrl + "/model", "Samsung SSD 980 PRO 1TB                 \n");
  fs::create_symlink("../../../0000:01:00.0", root.path() / "sys" / ctrl / "device");
  if (!multipath) {
    disk_flags(root, ctrl + "/nvme0n1", rotational, 0);
    fs::create_symlink("../../nvme0", root.path() / "sys" / ctrl / "nvme0n1/device");
    link_block(root, "nvme0n1", ctrl + "/nvme0n1");
    return;
  }
  const std::string subsys = "devices/virtual/nvme-subsystem/nvme-subsys0";
  root.write("sys/" + subsys + "/model", "Samsung SSD 980 PRO 1TB                 \n");
  root.write("sys/" + subsys + "/nvme1n1/uevent", "");  // another namespace, not a controller
  fs::create_symlink("../../../pci0000:00/0000:00:01.1/0000:01:00.0/nvme/nvme0",
                     root.path() / "sys" / subsys / "nvme0");
  disk_flags(root, subsys + "/nvme0n1", rotational, 0);
  fs::create_symlink("../../nvme-subsys0", root.path() / "sys" / subsys / "nvme0n1/device");
  link_block(root, "nvme0n1", subsys + "/nvme0n1");
}

void virtual_disk(const TempDir& root, const std::string& name) {
  disk_flags(root, "devices/virtual/block/" + name, 1, 0);
  link_block(root, name, "devices/virtual/block/" + name);
}

Report disk(const std::string& name, const std::string& type, const std::string& connector,
            const std::string& location) {
  return make_entry(name, {{"Type", type}, {"Connector", connector}, {"Location", location}});
}

const std::string kSsd = "Solid State Drive (SSD)";
const std::string kHdd = "Hard Disk Drive (HDD)";
const std::string kNvme = "Non-Volatile Memory Express (NVMe)";

TEST(BlockInfo, KindsOfDisks) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    Report entries;
  };
  const std::vector<Case> cases = {
      {"SATA SSD",
       [](const TempDir& r) { scsi_disk(r, "sda", "ATA     ", "Samsung SSD 870 ", 0, 0); },
       {disk("ATA Samsung SSD 870", kSsd, "SCSI", "Internal")}},
      {"rotational SATA disk",
       [](const TempDir& r) { scsi_disk(r, "sdb", "ATA     ", "ST2000DM008-2FR1", 1, 0); },
       {disk("ATA ST2000DM008-2FR1", kHdd, "SCSI", "Internal")}},
      {"USB stick",
       [](const TempDir& r) { scsi_disk(r, "sdc", "SanDisk ", "Ultra           ", 1, 1); },
       {disk("SanDisk Ultra", kHdd, "SCSI", "External")}},
      // Offline, the vendor comes from the built-in PCI ID list (0x144d).
      {"NVMe offline: the vendor from the built-in list",
       [](const TempDir& r) { nvme_disk(r, false); },
       {disk("Samsung Electronics Co Ltd Samsung SSD 980 PRO 1TB", kNvme, "PCIe", "Internal")}},
      {"NVMe of a vendor no list knows: the name starts with a blank",
       [](const TempDir& r) { nvme_disk(r, false, 0, "0xfff0"); },
       {disk(" Samsung SSD 980 PRO 1TB", kNvme, "PCIe", "Internal")}},
      {"NVMe whatever its rotational flag",
       [](const TempDir& r) { nvme_disk(r, false, 1); },
       {disk("Samsung Electronics Co Ltd Samsung SSD 980 PRO 1TB", kNvme, "PCIe", "Internal")}},
      {"NVMe below an nvme-subsystem",
       [](const TempDir& r) { nvme_disk(r, true); },
       {disk("Samsung Electronics Co Ltd Samsung SSD 980 PRO 1TB", kNvme, "PCIe", "Internal")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    c.make(root);
    ManagerRig rig(root.path());
    rig.manager.block_info();
    EXPECT_EQ(rig.info["Storage"], c.entries);
    EXPECT_EQ(rig.log(), "");
    EXPECT_TRUE(rig.pci.calls.empty());
  }
}

TEST(BlockInfo, OtherBlockDevicesArePassedOver) {
  TempDir root;
  for (const auto* name : {"loop0", "loop1", "dm-0", "zram0", "sr0", "mmcblk0", "vda", "md127"}) {
    virtual_disk(root, name);
  }
  scsi_disk(root, "sda", "ATA     ", "QEMU HARDDISK   ", 1, 0);
  ManagerRig rig(root.path());
  rig.manager.block_info();
  EXPECT_EQ(rig.info["Storage"],
            Report::array({disk("ATA QEMU HARDDISK", kHdd, "SCSI", "Internal")}));
  EXPECT_EQ(rig.count(color_text(
                "--> [Storage]: Unsupported storage device detected – skipping! — (SYS_FS/BLOCK)",
                "red")),
            8u);
}

TEST(BlockInfo, NvmeVendorFromTheLookupOnline) {
  struct Case {
    const char* name;
    bool multipath;
    std::optional<PciName> answer;  // absent: the lookup raises
    std::string display;
  };
  const PciName found{"NVMe SSD Controller PM9A1/PM9A3/980PRO", "Samsung Electronics Co Ltd"};
  const std::vector<Case> cases = {
      {"vendor found", false, found, "Samsung Electronics Co Ltd Samsung SSD 980 PRO 1TB"},
      {"vendor found, nvme-subsystem", true, found,
       "Samsung Electronics Co Ltd Samsung SSD 980 PRO 1TB"},
      // Without a vendor from the lookup, the built-in PCI ID list gives it.
      {"device name only", false, PciName{"PM9A1", std::nullopt},
       "Samsung Electronics Co Ltd Samsung SSD 980 PRO 1TB"},
      {"lookup failed", false, std::nullopt, "Samsung Electronics Co Ltd Samsung SSD 980 PRO 1TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    nvme_disk(root, c.multipath);
    ManagerRig rig(root.path(), /*offline=*/false);
    if (c.answer) rig.pci.names[{"a80a", "144d", "pci"}] = *c.answer;
    rig.pci.fail = !c.answer;
    rig.manager.block_info();
    EXPECT_EQ(rig.info["Storage"], Report::array({disk(c.display, kNvme, "PCIe", "Internal")}));
    EXPECT_EQ(rig.pci.calls, (std::vector<testing::FakePCIIDs::Key>{{"a80a", "144d", "pci"}}));
    EXPECT_EQ(rig.count("--> [Storage]: Vendor named from the built-in PCI ID database"),
              c.answer && c.answer->vendor ? 0u : 1u);
    if (!c.answer) {
      // The failure's lines, then the list's.
      EXPECT_NE(rig.debug_text().find(
                    color_text("--> [Storage]: Failed to obtain vendor of current Storage device – "
                               "ignoring! — (SYS_FS/BLOCK)",
                               "red") +
                    "\n\t^^^^^^^lookup failed\n" +
                    color_text("--> [Storage]: Vendor named from the built-in PCI ID database "
                               "(2026.08.22)",
                               "green")),
                std::string::npos);
      EXPECT_NE(rig.log().find("| UNKNOWN | WARNING: Failed to obtain vendor for block device "
                               "(SYS_FS/BLOCK) – Non-critical, ignoring\n"),
                std::string::npos);
    }
  }
}

TEST(BlockInfo, AFailedReadEndsTheStepKeepingEarlierDisks) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> break_sdb;
  };
  const std::vector<Case> cases = {
      {"no device/model", [](const TempDir& r) { scsi_disk(r, "sdb", "ATA     ", "", 1, 0, 1); }},
      {"no device/vendor",
       [](const TempDir& r) { scsi_disk(r, "sdb", "", "ST2000DM008-2FR1", 1, 0, 1); }},
      {"no queue/rotational",
       [](const TempDir& r) {
         scsi_disk(r, "sdb", "ATA     ", "ST2000DM008-2FR1", 1, 0, 1);
         fs::remove_all(r.path() / "sys/block/sdb/queue");
       }},
      {"a name with sd that is no disk", [](const TempDir& r) { virtual_disk(r, "sdb"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    scsi_disk(root, "sda", "ATA     ", "Samsung SSD 870 ", 0, 0);
    c.break_sdb(root);
    scsi_disk(root, "sdc", "SanDisk ", "Ultra", 1, 1, 2);
    ManagerRig rig(root.path());
    rig.manager.block_info();

    Report expected = Report::array();
    for (const auto& name : rig.fs.list_dir("/sys/block")) {
      if (name == "sdb") break;
      expected.push_back(name == "sda" ? disk("ATA Samsung SSD 870", kSsd, "SCSI", "Internal")
                                       : disk("SanDisk Ultra", kHdd, "SCSI", "External"));
    }
    EXPECT_EQ(rig.info["Storage"], expected);
    EXPECT_NE(rig.debug_text().find(
                  color_text("--> [Storage]: Failed to obtain block device info – critical! — "
                             "(SYS_FS/BLOCK)",
                             "red") +
                  "\n\t^^^^^^^/sys/block/sdb/"),
              std::string::npos);
    EXPECT_NE(rig.log().find("| linux | ERROR: Failed to obtain block device info (SYS_FS/BLOCK) "
                             "– Non-critical, ignoring\n"),
              std::string::npos);
  }
}

TEST(BlockInfo, NoBlockDirectoryLeavesTheCategoryAbsent) {
  TempDir root;
  root.write("sys/class/block/.keep", "");
  ManagerRig rig(root.path());
  rig.manager.block_info();
  EXPECT_FALSE(rig.info.contains("Storage"));
  EXPECT_TRUE(rig.has_line(
      "--> [Storage]: Storage devices are not enumerated – critical! — (SYS_FS/BLOCK)", "red"));
}

}  // namespace
}  // namespace corvane::linux
