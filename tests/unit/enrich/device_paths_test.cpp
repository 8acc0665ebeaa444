#include "enrich/device_paths.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/debugger.h"
#include "support/temp_dir.h"
#include "sys/fs_root.h"
#include "unit/linux/sysfs_tree.h"

namespace corvane {
namespace {

using testing::read_file;
using testing::SysfsTree;
using testing::TempDir;

TEST(GetValid, SlotNames) {
  struct Case {
    const char* slot;
    const char* device;
    const char* function;
  };
  const Case cases[] = {
      {"0000:02:00.0", "0x0", "0x0"},
      {"0000:00:1c.4", "0x1c", "0x4"},
      {"0000:00:1F.3", "0x1f", "0x3"},
      {"0001:03:00.0", "0x0", "0x0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(_get_valid(c.slot), (std::pair<std::string, std::string>{c.device, c.function}));
  }
  for (const char* bad : {"0000:00:zz.0", "0000:00:02", "0000:00:02.0.1", "0000:00:.0",
                          "0000:00:-1.0", "", "0000:00:123456789.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(_get_valid(bad), DevicePathError);
  }
  EXPECT_EQ(pci_number(0), "0x0");
  EXPECT_EQ(pci_number(0x1c), "0x1c");
}

class PciFromAcpiLinux : public ::testing::Test {
 protected:
  PciFromAcpiLinux() : tree(dir), fs(dir.path()), logger(log_dir.str()) {
    Debugger.toggle(true);
    Debugger.set_output(debug);
  }
  ~PciFromAcpiLinux() override { Debugger.toggle(false); }

  DevicePaths paths(const std::string& device_dir) {
    return pci_from_acpi_linux(fs, device_dir, logger);
  }
  std::string log() const { return read_file(log_dir.path() / "corvane.log"); }

  TempDir dir;
  SysfsTree tree;
  FsRoot fs;
  TempDir log_dir;
  Logger logger;
  std::ostringstream debug;
};

TEST_F(PciFromAcpiLinux, NodesRunFromTheHostBridgeDownToTheDevice) {
  struct Case {
    const char* name;
    std::vector<std::string> chain;  // bridges, then the device
    const char* expected;
  };
  const Case cases[] = {
      {"root bus", {"pci0000:00", "0000:00:02.0"}, "PciRoot(0x0)/Pci(0x2,0x0)"},
      {"behind a root port",
       {"pci0000:00", "0000:00:1c.4", "0000:02:00.0"},
       "PciRoot(0x0)/Pci(0x1c,0x4)/Pci(0x0,0x0)"},
      {"second PCI segment",
       {"pci0001:00", "0001:00:01.0", "0001:03:00.0"},
       "PciRoot(0x1)/Pci(0x1,0x0)/Pci(0x0,0x0)"},
      // The device's own node sorts above its bridge's as text; the path still goes
      // bridge first.
      {"legacy PCI bridge",
       {"pci0000:00", "0000:00:1e.0", "0000:05:02.0"},
       "PciRoot(0x0)/Pci(0x1e,0x0)/Pci(0x2,0x0)"},
      // A GPU behind its own switch: every bridge on the way is a node.
      {"behind a switch",
       {"pci0000:00", "0000:00:03.1", "0000:09:00.0", "0000:0a:00.0", "0000:0b:00.0"},
       "PciRoot(0x0)/Pci(0x3,0x1)/Pci(0x0,0x0)/Pci(0x0,0x0)/Pci(0x0,0x0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    SysfsTree t(root);
    std::string chain = c.chain[0];
    for (std::size_t i = 1; i < c.chain.size(); ++i) {
      chain += "/" + c.chain[i];
      t.pci(chain, "0x8086", "0x1234", "\\_SB_.PCI0.N" + std::to_string(i));
    }
    // An unrelated device listed alongside changes nothing.
    t.pci("pci0000:00/0000:00:1f.3", "0x8086", "0x06c8", "\\_SB_.PCI0.HDAS");
    const FsRoot root_fs(root.path());
    const auto result =
        pci_from_acpi_linux(root_fs, "/sys/bus/pci/devices/" + c.chain.back(), logger);
    EXPECT_EQ(result.pci_path, c.expected);
    EXPECT_EQ(result.acpi_path, "\\_SB_.PCI0.N" + std::to_string(c.chain.size() - 1));
  }
  EXPECT_EQ(log(), "");
}

TEST_F(PciFromAcpiLinux, NoFirmwareNodeGivesNothingWithARedLineAndAnErrorLog) {
  tree.pci("pci0000:00/0000:00:03.0", "0x1af4", "0x1041");
  EXPECT_EQ(paths("/sys/bus/pci/devices/0000:00:03.0"), DevicePaths{});
  EXPECT_NE(
      debug.str().find("--> [PCI/ACPI]: Failed to construct paths of anonymous device! — (SYS_FS)"),
      std::string::npos);
  EXPECT_NE(log().find("| UNKNOWN | ERROR: Failed to construct ACPI/PATH of anonymous device "
                       "(SYS_FS)\n\t^^^^^^^^^/sys/bus/pci/devices/0000:00:03.0/firmware_node/path: "
                       "No such file or directory"),
            std::string::npos)
      << log();
}

TEST_F(PciFromAcpiLinux, OddFilesAroundTheDevice) {
  const auto dev = tree.pci("pci0000:00/0000:00:02.0", "0x8086", "0x9bc4", "\\_SB_.PCI0.GFX0");
  const std::string node = "sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/0000:00:02.0/path";
  const std::string device = "/sys/bus/pci/devices/0000:00:02.0";

  // uevent without a slot name: the ACPI path alone.
  tree.write(dev + "/uevent", "DRIVER=i915\nPCI_CLASS=30000\n");
  auto result = paths(device);
  EXPECT_EQ(result.acpi_path, "\\_SB_.PCI0.GFX0");
  EXPECT_EQ(result.pci_path, "");

  // A slot name in any letter case, with blanks around it.
  tree.write(dev + "/uevent", "DRIVER=i915\npci_slot_name=0000:00:02.0 \r\n");
  EXPECT_EQ(paths(device).pci_path, "PciRoot(0x0)/Pci(0x2,0x0)");

  // An unparsable slot is the caller's to report.
  tree.write(dev + "/uevent", "PCI_SLOT_NAME=0000:00:0g.0\n");
  EXPECT_THROW(paths(device), DevicePathError);
  tree.write(dev + "/uevent", "PCI_SLOT_NAME=zzzz:00:02.0\n");
  EXPECT_THROW(paths(device), DevicePathError);

  // An empty firmware path: nothing, and nothing logged.
  tree.write(node, "\n");
  EXPECT_EQ(paths(device), DevicePaths{});
  EXPECT_EQ(log(), "");

  // A firmware_node that leads nowhere fails like a missing one.
  std::filesystem::remove_all(dir.path() / "sys/devices/LNXSYSTM:00");
  EXPECT_EQ(paths(device), DevicePaths{});
  EXPECT_NE(log().find("firmware_node/path: No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace corvane
