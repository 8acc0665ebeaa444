// GPU, Network and Audio: broken devices between good ones, each costing only itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/linux/pci_device.h"
#include "unit/linux/linux_harness.h"
#include "unit/linux/pci_devices_harness.h"
#include "unit/linux/sysfs_tree.h"

namespace corvane::linux {
namespace {

using testing::device_ids;
using testing::LinuxHarness;
using testing::names;
using testing::occurrences;
using testing::SysfsTree;
using testing::TempDir;

// One good device and one broken one per class; the broken one must cost only itself.
class BrokenDevices : public ::testing::Test {
 protected:
  BrokenDevices() : tree(dir) {}

  void good_devices() {
    tree.class_entry("drm", "card0",
                     tree.pci("pci0000:00/0000:00:02.0", "0x8086", "0x9bc4", "\\_SB_.PCI0.GFX0"));
    tree.class_entry("net", "eno1",
                     tree.pci("pci0000:00/0000:00:1f.6", "0x8086", "0x15bc", "\\_SB_.PCI0.GLAN"));
    tree.class_entry("sound", "card0",
                     tree.pci("pci0000:00/0000:00:1f.3", "0x8086", "0x06c8", "\\_SB_.PCI0.HDAS"));
  }

  TempDir dir;
  SysfsTree tree;
};

// The broken GPU, NIC and sound card of one case each, between good ones.
void add_broken_devices(SysfsTree& t, const std::function<void(const std::string&)>& vendor) {
  t.class_entry("drm", "card0",
                t.pci("pci0000:00/0000:00:02.0", "0x8086", "0x9bc4", "\\_SB_.PCI0.GFX0"));
  t.class_entry("net", "eno1",
                t.pci("pci0000:00/0000:00:1f.6", "0x8086", "0x15bc", "\\_SB_.PCI0.GLAN"));
  t.class_entry("net", "wlan0",
                t.pci("pci0000:00/0000:00:14.3", "0x8086", "0xa0f0", "\\_SB_.PCI0.CNVW"));
  t.class_entry("sound", "card0",
                t.pci("pci0000:00/0000:00:1f.3", "0x8086", "0x06c8", "\\_SB_.PCI0.HDAS"));
  for (const char* dev :
       {"sys/devices/pci0000:00/0000:00:01.0", "sys/devices/pci0000:00/0000:00:1c.0",
        "sys/devices/pci0000:00/0000:00:1b.0"}) {
    t.write(std::string(dev) + "/device", "0x1234\n");
    vendor(std::string(dev) + "/vendor");
  }
  t.class_entry("drm", "card1", "sys/devices/pci0000:00/0000:00:01.0");
  t.class_entry("net", "eth9", "sys/devices/pci0000:00/0000:00:1c.0");
  t.class_entry("sound", "card1", "sys/devices/pci0000:00/0000:00:1b.0");
}

TEST_F(BrokenDevices, UnreadableIdsLeaveOnlyThatDeviceOut) {
  TempDir root;
  SysfsTree t(root);
  // A directory named vendor: reading it fails.
  add_broken_devices(t, [&](const std::string& path) { t.mkdir(path); });
  LinuxHarness h(root.path());
  h.manager().gpu_info();
  h.manager().net_info();
  h.manager().audio_info();
  EXPECT_EQ(device_ids(h.info["GPU"]), std::vector<std::string>{"0x9bc4"});
  auto nics = device_ids(h.info["Network"]);
  std::sort(nics.begin(), nics.end());
  EXPECT_EQ(nics, (std::vector<std::string>{"0x15bc", "0xa0f0"}));
  EXPECT_EQ(device_ids(h.info["Audio"]), std::vector<std::string>{"0x06c8"});
  const auto log = h.log();
  EXPECT_NE(log.find("linux | CRITICAL: Failed to obtain vendor/device id for GPU device "
                     "(SYS_FS/DRM)\n\t^^^^^^^^^/sys/class/drm/card1/device/vendor: Is a directory"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("linux | ERROR: Failed to obtain vendor/device id for Network controller "
                     "(SYS_FS/NET)\n\t^^^^^^^^^/sys/class/net/eth9/device/vendor: Is a directory"),
            std::string::npos);
  EXPECT_NE(log.find("linux | WARNING: Failed to obtain vendor/device id for Audio "
                     "device/controller (SYS_FS/SOUND)\n\t^^^^^^^^^/sys/class/sound/card1/device/"
                     "vendor: Is a directory"),
            std::string::npos);
}

TEST_F(BrokenDevices, OddIdTextsAreStoredAndLookedUpAsTheyAre) {
  std::string huge;
  for (int i = 0; i < 50000; ++i) huge += "0x10de";
  struct Case {
    const char* name;
    std::string file;    // the vendor file's content
    std::string vendor;  // "Vendor" as stored: the text trimmed
    std::string lookup;  // the vendor as the lookup gets it: without its first two characters
  };
  const Case cases[] = {
      {"no 0x", "8086\n", "8086", "86"},
      {"empty", "", "", ""},
      {"only blanks", " \n", "", ""},
      {"one character", "8", "8", ""},
      {"five digits", "0x80861\n", "0x80861", "80861"},
      {"not hexadecimal", "  0xzz12\n", "0xzz12", "zz12"},
      {"upper-case X", "0X10DE\n", "0X10DE", "10DE"},
      {"huge", huge, huge, huge.substr(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    SysfsTree t(root);
    add_broken_devices(t, [&](const std::string& path) { t.write(path, c.file); });
    LinuxHarness h(root.path(), "x86_64\n", /*offline=*/false);
    h.pci.names[{"1234", c.lookup, "pci"}] = PciName{"Odd Device", {}};
    h.manager().gpu_info();
    h.manager().net_info();
    h.manager().audio_info();
    for (const char* category : {"GPU", "Network", "Audio"}) {
      SCOPED_TRACE(category);
      const auto& list = h.info[category];
      const auto odd = std::find_if(list.begin(), list.end(), [](const Report& entry) {
        return entry.front()["Device ID"] == "0x1234";
      });
      ASSERT_NE(odd, list.end());
      EXPECT_EQ(odd->begin().key(), "Odd Device");
      EXPECT_EQ(odd->begin().value().at("Vendor"), c.vendor);
      EXPECT_FALSE(odd->begin().value().contains("Codename"));
    }
    EXPECT_EQ(h.info["GPU"].size(), 2u);
    EXPECT_EQ(h.info["Network"].size(), 3u);
    EXPECT_EQ(h.info["Audio"].size(), 2u);
    EXPECT_EQ(h.log().find("vendor/device id"), std::string::npos) << h.log();
  }
}

TEST_F(BrokenDevices, DriverlessGpusAndTheirFailures) {
  const auto display = [this](const std::string& chain, const std::string& device,
                              const std::string& pci_class) {
    const auto dir = tree.pci(chain, "0x10de", device);
    tree.write(dir + "/class", pci_class + "\n");
    return dir;
  };
  const auto card0 = display("pci0000:00/0000:00:02.0", "0x0001", "0x030000");
  tree.class_entry("drm", "card0", card0);
  display("pci0000:00/0000:01:00.0", "0x0002", "0x030000");
  display("pci0000:00/0000:02:00.0", "0x0003", "0x030200");
  display("pci0000:00/0000:03:00.0", "0x0004", "0x038000");
  display("pci0000:00/0000:00:02.1", "0x0011", "0x038000");  // second function: no GPU
  display("pci0000:00/0000:01:00.1", "0x0012", "0x040300");  // audio function: no GPU
  tree.pci("pci0000:00/0000:04:00.0", "0x10de", "0x0013");   // no class file: no GPU
  // A card whose IDs cannot be read fails once, as a card: its function is not tried again.
  const auto card1 = display("pci0000:00/0000:06:00.0", "0x0014", "0x030000");
  std::filesystem::remove(dir.path() / card1 / "vendor");
  tree.class_entry("drm", "card1", card1);
  // A display function without a card fails as a card does, and costs only itself.
  const auto broken = display("pci0000:00/0000:05:00.0", "0x0015", "0x030000");
  std::filesystem::remove(dir.path() / broken / "vendor");

  LinuxHarness h(dir.path());
  std::vector<std::string> expected{"0x0001"};
  for (const auto& address : h.fs.list_dir("/sys/bus/pci/devices")) {
    if (address == "0000:01:00.0") expected.push_back("0x0002");
    if (address == "0000:02:00.0") expected.push_back("0x0003");
    if (address == "0000:03:00.0") expected.push_back("0x0004");
  }
  h.manager().gpu_info();
  EXPECT_EQ(device_ids(h.info["GPU"]), expected);

  const auto log = h.log();
  const std::string failed =
      "linux | CRITICAL: Failed to obtain vendor/device id for GPU device "
      "(SYS_FS/DRM)\n\t^^^^^^^^^";
  EXPECT_NE(log.find(failed + "/sys/class/drm/card1/device/vendor: No such file or directory"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find(failed + "/sys/bus/pci/devices/0000:05:00.0/vendor: No such file or directory"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("0000:06:00.0"), std::string::npos) << "card1's function was tried again";
  EXPECT_EQ(
      occurrences(h.debug.str(), "--> [GPU]: Failed to obtain IDs – critical! — (SYS_FS/DRM)"), 2u);
  EXPECT_EQ(occurrences(h.debug.str(),
                        "--> [GPU]: Attempting to fetch device/vendor IDs... — (SYS_FS/DRM)"),
            6u);
}

TEST_F(BrokenDevices, NoDrmDirectoryStillSkipsTheGpus) {
  // Under WSL there is no DRM class at all; a PCI display function there is not looked for.
  const auto dir_of = tree.pci("pci0000:00/0000:01:00.0", "0x10de", "0x1f36");
  tree.write(dir_of + "/class", "0x030200\n");
  LinuxHarness h(dir.path());
  h.manager().gpu_info();
  EXPECT_FALSE(h.info.contains("GPU"));
}

TEST_F(BrokenDevices, LookupNamesKeepTheirBlanks) {
  good_devices();
  struct Case {
    const char* name;
    std::string looked_up;  // the device name as the lookup gives it
    std::string shown;      // "" for the name a step falls back to
  };
  const Case cases[] = {
      {"leading blanks", "   GPU0 leading", "   GPU0 leading"},
      {"both ends", "  NET both  ", "  NET both  "},
      {"tab and carriage return", "\tAudio\r", "\tAudio\r"},
      {"only blanks", "   ", "   "},
      {"empty", "", ""},
  };
  // An empty name is no name: the built-in PCI ID list names the device instead of the
  // category's fallback name.
  const std::pair<const char*, const char*> categories[] = {
      {"GPU", "CometLake-H GT2 [UHD Graphics]"},
      {"Network", "Ethernet Connection (7) I219-V"},
      {"Audio", "400 Series Chipset Family HD Audio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxHarness h(dir.path(), "x86_64\n", /*offline=*/false);
    for (const char* dev : {"9bc4", "15bc", "06c8"}) {
      h.pci.names[{dev, "8086", "pci"}] = PciName{c.looked_up, "Intel"};
    }
    h.manager().gpu_info();
    h.manager().net_info();
    h.manager().audio_info();
    for (const auto& [category, fallback] : categories) {
      SCOPED_TRACE(category);
      EXPECT_EQ(names(h.info[category]),
                std::vector<std::string>{c.shown.empty() ? fallback : c.shown});
    }
  }
}

TEST_F(BrokenDevices, UnreadableNicCostsOnlyItself) {
  // Stopping at the broken interface would drop whichever controllers the kernel happens to
  // list after it, so it must not be listed last. Created between the others, it is not where
  // the listing follows creation or its reverse; where the listing follows a hash of the name,
  // a few other names for it make sure.
  const auto broken = tree.pci("pci0000:00/0000:07:00.0", "0x8086", "0x1539");
  std::filesystem::remove(dir.path() / broken / "vendor");
  std::string broken_name = "enp7s0";
  for (int n = 1; n <= 5; ++n) {
    const std::string slot = "0000:0" + std::to_string(n) + ":00.0";
    tree.class_entry("net", "enp" + std::to_string(n) + "s0",
                     tree.pci("pci0000:00/" + slot, "0x8086", "0x153" + std::to_string(n)));
    if (n == 3) tree.class_entry("net", broken_name, broken);
  }
  LinuxHarness h(dir.path());
  for (int n = 8; h.fs.list_dir("/sys/class/net").back() == broken_name && n < 40; ++n) {
    std::filesystem::remove(dir.path() / "sys/class/net" / broken_name);
    std::filesystem::remove_all(dir.path() / broken / "net" / broken_name);
    broken_name = "enp" + std::to_string(n) + "s0";
    tree.class_entry("net", broken_name, broken);
  }
  ASSERT_NE(h.fs.list_dir("/sys/class/net").back(), broken_name);
  h.manager().net_info();
  EXPECT_EQ(h.info["Network"].size(), 5u);
  EXPECT_NE(h.log().find("linux | ERROR: Failed to obtain vendor/device id for Network controller"),
            std::string::npos);
}

TEST_F(BrokenDevices, CardsWithoutADeviceAndDanglingLinks) {
  good_devices();
  // A virtual DRM card (vgem) has no device link at all.
  tree.mkdir("sys/devices/virtual/drm/card1");
  tree.link("sys/class/drm/card1", "sys/devices/virtual/drm/card1");
  // A class entry whose target is gone.
  tree.link("sys/class/drm/card2", "sys/devices/pci0000:00/0000:00:05.0/drm/card2");
  tree.link("sys/class/net/eth3", "sys/devices/pci0000:00/0000:00:06.0/net/eth3");
  tree.link("sys/class/sound/card3", "sys/devices/pci0000:00/0000:00:07.0/sound/card3");
  // A USB sound card: its device directory is a USB interface without PCI IDs.
  tree.mkdir("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
  tree.class_entry("sound", "card4", "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");

  LinuxHarness h(dir.path());
  h.manager().gpu_info();
  h.manager().net_info();
  h.manager().audio_info();
  EXPECT_EQ(device_ids(h.info["GPU"]), std::vector<std::string>{"0x9bc4"});
  EXPECT_EQ(device_ids(h.info["Network"]), std::vector<std::string>{"0x15bc"});
  EXPECT_EQ(device_ids(h.info["Audio"]), std::vector<std::string>{"0x06c8"});
  EXPECT_NE(h.debug.str().find("--> [Audio]: Failed to obtain IDs of current Audio controller – "
                               "critical! — (SYS_FS/SOUND)\x1b[0m\n\t^^^^^^^/sys/class/sound/card4/"
                               "device/vendor: No such file or directory"),
            std::string::npos);
}

TEST_F(BrokenDevices, PathFailuresKeepTheDevice) {
  good_devices();
  for (const char* dev : {"0000:00:02.0", "0000:00:1f.6", "0000:00:1f.3"}) {
    tree.write(std::string("sys/devices/pci0000:00/") + dev + "/uevent",
               "PCI_SLOT_NAME=0000:00:0x.0\n");
  }
  LinuxHarness h(dir.path());
  h.manager().gpu_info();
  h.manager().net_info();
  h.manager().audio_info();
  EXPECT_EQ(h.info["GPU"],
            Report::parse(R"j([{"CometLake-H GT2 [UHD Graphics]": {"Device ID": "0x9bc4",
                            "Vendor": "0x8086", "Codename": "Comet Lake"}}])j"));
  EXPECT_EQ(h.info["Network"].size(), 1u);
  EXPECT_EQ(h.info["Audio"].size(), 1u);
  const auto log = h.log();
  for (const char* cls : {"SYS_FS/DRM", "SYS_FS/NET", "SYS_FS/SOUND"}) {
    EXPECT_NE(log.find(std::string("UNKNOWN | ERROR: Failed during ACPI/PCI path construction (") +
                       cls + ")\n\t^^^^^^^^^Invalid PCI slot name '0000:00:0x.0'"),
              std::string::npos)
        << cls;
  }
}

TEST_F(BrokenDevices, CodecsLastListedWins) {
  const auto hda = tree.pci("pci0000:00/0000:00:1f.3", "0x8086", "0x06c8", "\\_SB_.PCI0.HDAS");
  tree.class_entry("sound", "card0", hda);
  tree.write(hda + "/hdaudioC0D0/chip_name", "ALC256\n");
  tree.write(hda + "/hdaudioC0D2/chip_name", "Kabylake HDMI\n");
  tree.mkdir(hda + "/hdaudioC0D3");  // a codec without a chip name counts for nothing
  tree.write(hda + "/hdaudioC0D1/vendor_name", "Conexant\n");

  LinuxHarness h(dir.path());
  std::string last;
  for (const auto& name : h.fs.list_dir("/sys/class/sound/card0/device")) {
    if (name == "hdaudioC0D0") last = "ALC256";
    if (name == "hdaudioC0D2") last = "Kabylake HDMI";
  }
  h.manager().audio_info();
  EXPECT_EQ(h.info["Audio"][0]["400 Series Chipset Family HD Audio"]["Codec"], last);
  EXPECT_EQ(h.log(), "");
}

}  // namespace
}  // namespace corvane::linux
