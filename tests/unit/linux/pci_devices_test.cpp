// GPU, Network and Audio: the sysfs class directories, their filters and failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/pci_device.h"
#include "unit/linux/linux_harness.h"
#include "unit/linux/pci_devices_harness.h"
#include "unit/linux/sysfs_tree.h"

namespace corvane::linux {
namespace {

using testing::device_ids;
using testing::fixture;
using testing::LinuxHarness;
using testing::names;
using testing::occurrences;
using testing::SysfsTree;
using testing::TempDir;

TEST(LinuxPciDevices, LaptopOffline) {
  LinuxHarness h(fixture("linux/laptop"));
  h.manager().gpu_info();
  h.manager().net_info();
  h.manager().audio_info();

  // Connectors (card0-eDP-1) and render nodes never become GPUs.
  auto gpus = h.info["GPU"];
  ASSERT_EQ(gpus.size(), 2u);
  std::sort(gpus.begin(), gpus.end(), [](const Report& a, const Report& b) {
    return a.front()["Device ID"] < b.front()["Device ID"];
  });
  // Offline, every device is named from the built-in PCI ID list.
  EXPECT_EQ(gpus, Report::parse(R"j([
    {"TU117GLM [Quadro T1000 Mobile]": {"Device ID": "0x1fb0", "Vendor": "0x10de",
      "ACPI Path": "\\_SB_.PCI0.PEG0.PEGP", "PCI Path": "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)",
      "Codename": "Turing"}},
    {"CometLake-H GT2 [UHD Graphics]": {"Device ID": "0x9bc4", "Vendor": "0x8086",
      "ACPI Path": "\\_SB_.PCI0.GFX0", "PCI Path": "PciRoot(0x0)/Pci(0x2,0x0)",
      "Codename": "Comet Lake"}}])j"));

  // The loopback interface has no device of its own.
  EXPECT_EQ(h.info["Network"], Report::parse(R"j([
    {"Wi-Fi 6 AX200": {"Device ID": "0x2723", "Vendor": "0x8086",
      "ACPI Path": "\\_SB_.PCI0.RP01.PXSX", "PCI Path": "PciRoot(0x0)/Pci(0x1c,0x0)/Pci(0x0,0x0)"}}])j"));

  ASSERT_EQ(h.info["Audio"].size(), 1u);
  const auto& audio = h.info["Audio"][0]["400 Series Chipset Family HD Audio"];
  EXPECT_EQ(audio["PCI Path"], "PciRoot(0x0)/Pci(0x1f,0x3)");
  EXPECT_EQ(std::prev(audio.end()).key(), "Codec");

  EXPECT_TRUE(h.pci.calls.empty()) << "offline: no web lookups";
  EXPECT_NE(
      h.debug.str().find(
          "--> [GPU]: Model name is unobtainable - system is offline – ignoring! — (SYS_FS/DRM)"),
      std::string::npos);
  // Each red offline line is followed by the list's green line.
  for (const char* tag : {"GPU", "Network", "Audio"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(occurrences(h.debug.str(), "--> [" + std::string(tag) +
                                             "]: Named from the built-in PCI ID database "
                                             "(2026.08.22)\x1b[0m\n"),
              std::string(tag) == "GPU" ? 2u : 1u);
  }
  EXPECT_NE(h.debug.str().find("(SYS_FS/NET)\x1b[0m\n\x1b[92m--> [Network]: Named from the "
                               "built-in PCI ID database (2026.08.22)"),
            std::string::npos);
  EXPECT_EQ(h.log(), "");
}

TEST(LinuxPciDevices, EntriesFollowTheKernelsListingOrder) {
  // The file system lists entries in its own order (by hash, by creation or the reverse), as
  // the kernel does, and that order must reach the report unchanged. Only an unsorted listing
  // tells that apart from sorting, so cards are created out of order, and more are added in the
  // rare case that hashing happened to list them sorted.
  TempDir dir;
  SysfsTree tree(dir);
  const auto add_card = [&](int n) {
    const std::string slot = "0000:00:0" + std::to_string(n) + ".0";
    const std::string id = "0x000" + std::to_string(n);
    tree.class_entry(
        "drm", "card" + std::to_string(n),
        tree.pci("pci0000:00/" + slot, "0x8086", id, "\\_SB_.PCI0.GFX" + std::to_string(n)));
  };
  for (const int n : {3, 0, 5, 1, 4, 2}) add_card(n);
  LinuxHarness h(dir.path());
  std::vector<std::string> listed;
  for (int next = 6;; ++next) {
    listed.clear();
    for (const auto& name : h.fs.list_dir("/sys/class/drm")) {
      listed.push_back("0x000" + name.substr(4));
    }
    if (!std::is_sorted(listed.begin(), listed.end()) || next > 9) break;
    add_card(next);
  }
  ASSERT_FALSE(std::is_sorted(listed.begin(), listed.end())) << "every listing came out sorted";
  h.manager().gpu_info();
  EXPECT_EQ(device_ids(h.info["GPU"]), listed);
}

// The cards first, in the DRM listing order, then the display functions without a card, in the
// PCI listing order.
TEST(LinuxPciDevices, GpusWithoutADriverFollowTheCards) {
  struct Case {
    const char* machine;
    std::vector<std::string> driverless;  // device IDs of display functions without a card
  };
  const Case cases[] = {
      {"hybrid-laptop", {"0x1f36"}},  // NVIDIA driver not installed
      {"meteor-laptop", {"0x28e0"}},  // and an SR-IOV virtual function (00:02.1): no GPU
      {"ddr5-desktop", {"0x1c03"}},   // bound to vfio-pci
      {"old-laptop", {}},             // its second display function (00:02.1) is no GPU
      {"laptop", {}},                 // both GPUs have cards: neither comes twice
      {"amd-desktop", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    LinuxHarness h(fixture(std::string("linux/") + c.machine));
    std::vector<std::string> expected;
    for (const auto& entry : h.fs.list_dir("/sys/class/drm")) {
      if (entry.starts_with("card") && entry.find('-') == std::string::npos) {
        std::string error;
        expected.push_back(
            *read_trimmed(h.fs, "/sys/class/drm/" + entry + "/device/device", error));
      }
    }
    expected.insert(expected.end(), c.driverless.begin(), c.driverless.end());
    h.manager().gpu_info();
    EXPECT_EQ(device_ids(h.info["GPU"]), expected);
    EXPECT_EQ(occurrences(h.debug.str(), "--> [GPU]: Successfully obtained IDs! — (SYS_FS/DRM)"),
              expected.size());
  }

  LinuxHarness h(fixture("linux/hybrid-laptop"));
  h.manager().gpu_info();
  EXPECT_EQ(h.info["GPU"], Report::parse(R"j([
    {"CometLake-H GT2 [UHD Graphics]": {"Device ID": "0x9bc4", "Vendor": "0x8086",
      "ACPI Path": "\\_SB_.PCI0.GFX0", "PCI Path": "PciRoot(0x0)/Pci(0x2,0x0)",
      "Codename": "Comet Lake"}},
    {"TU106GLM [Quadro RTX 3000 Mobile / Max-Q]": {"Device ID": "0x1f36", "Vendor": "0x10de",
      "ACPI Path": "\\_SB_.PCI0.PEG0.PEGP", "PCI Path": "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)",
      "Codename": "Turing"}}])j"));
  EXPECT_EQ(h.log(), "");
}

TEST(LinuxPciDevices, DriverlessGpuNamedOnline) {
  LinuxHarness h(fixture("linux/ddr5-desktop"), "x86_64\n", /*offline=*/false);
  h.pci.names[{"1c03", "10de", "pci"}] = PciName{"GP106 [GeForce GTX 1060 6GB]", "NVIDIA"};
  h.manager().gpu_info();
  ASSERT_FALSE(h.info["GPU"].empty());
  EXPECT_EQ(h.info["GPU"].back(), Report::parse(R"j(
    {"GP106 [GeForce GTX 1060 6GB]": {"Device ID": "0x1c03", "Vendor": "0x10de",
      "ACPI Path": "\\_SB_.PCI0.RP05.PXSX", "PCI Path": "PciRoot(0x0)/Pci(0x1c,0x4)/Pci(0x0,0x0)",
      "Codename": "Pascal"}})j"));
}

TEST(LinuxPciDevices, GpuFunctionIsFunctionZeroOfTheDisplayClass) {
  struct Case {
    const char* address;
    const char* pci_class;
    bool gpu;
  };
  const Case cases[] = {
      {"0000:01:00.0", "0x030000", true},   // VGA
      {"0000:01:00.0", "0x030200", true},   // 3D controller, as hybrid laptops' GPUs are
      {"0000:00:02.0", "0x038000", true},   // other display controller
      {"0001:0a:1f.0", "0x030000", true},   // another segment, another slot
      {"0000:00:02.1", "0x038000", false},  // second display function of older Intel graphics
      {"0000:01:00.1", "0x040300", false},  // the GPU's HD Audio function
      {"0000:01:00.0", "0x0403", false},
      {"0000:01:00.0", "0x020000", false},
      {"0000:01:00.0", "", false},
      {"0000:01:00.0", "030000", false},  // not as the kernel writes it
      {"0000:01:00.10", "0x030000", false},
      {"", "0x030000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.pci_class);
    EXPECT_EQ(is_gpu_function(c.address, c.pci_class), c.gpu);
  }
}

TEST(LinuxPciDevices, OnlineNamesFromTheLookup) {
  LinuxHarness h(fixture("linux/amd-desktop"), "x86_64\n", /*offline=*/false);
  h.pci.names[{"67df", "1002", "pci"}] = PciName{"Radeon RX 580", "AMD"};
  h.pci.names[{"1539", "8086", "pci"}] = PciName{"I211 Gigabit Network Connection", "Intel"};
  h.pci.names[{"1487", "1022", "pci"}] = PciName{"Starship/Matisse HD Audio Controller", {}};
  // Found nothing for the others: named from the built-in PCI ID list.
  h.manager().gpu_info();
  h.manager().net_info();
  h.manager().audio_info();
  EXPECT_EQ(names(h.info["GPU"]), std::vector<std::string>{"Radeon RX 580"});
  auto nics = names(h.info["Network"]);
  std::sort(nics.begin(), nics.end());
  EXPECT_EQ(nics, (std::vector<std::string>{
                      "AQtion AQC107 NBase-T/IEEE 802.3an Ethernet Controller [Atlantic 10G]",
                      "I211 Gigabit Network Connection"}));
  auto sound = names(h.info["Audio"]);
  std::sort(sound.begin(), sound.end());
  EXPECT_EQ(sound,
            (std::vector<std::string>{"Ellesmere HDMI Audio [Radeon RX 470/480 / 570/580/590]",
                                      "Starship/Matisse HD Audio Controller"}));
  EXPECT_EQ(occurrences(h.debug.str(), "Named from the built-in PCI ID database"), 2u);
  EXPECT_EQ(h.pci.calls.size(), 5u);
  EXPECT_EQ(h.info["GPU"][0]["Radeon RX 580"]["Codename"], "Polaris 10");
}

TEST(LinuxPciDevices, FailedLookupsGiveFallbackNamesAndWarnings) {
  LinuxHarness h(fixture("linux/laptop"), "x86_64\n", /*offline=*/false);
  h.pci.fail = true;
  h.manager().gpu_info();
  h.manager().net_info();
  h.manager().audio_info();
  // The built-in PCI ID list names them all.
  auto gpus = names(h.info["GPU"]);
  std::sort(gpus.begin(), gpus.end());
  EXPECT_EQ(gpus, (std::vector<std::string>{"CometLake-H GT2 [UHD Graphics]",
                                            "TU117GLM [Quadro T1000 Mobile]"}));
  EXPECT_EQ(names(h.info["Network"]), std::vector<std::string>{"Wi-Fi 6 AX200"});
  EXPECT_EQ(names(h.info["Audio"]), std::vector<std::string>{"400 Series Chipset Family HD Audio"});
  const auto log = h.log();
  for (const char* line :
       {"linux | WARNING: Failed to obtain model for GPU Device (SYS_FS/DRM) – Non-critical, "
        "ignoring",
        "linux | WARNING: Failed to obtain model for Network Controller (SYS_FS/NET) – "
        "Non-critical, "
        "ignoring",
        "linux | WARNING: Failed to obtain model for Audio device/controller (SYS_FS/SOUND) – "
        "Non-critical, ignoring"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // The list's line comes right after the failure's.
  EXPECT_NE(h.debug.str().find("--> [Network]: Failed to obtain model of current NIC – ignoring! — "
                               "(SYS_FS/NET)\x1b[0m\n\t^^^^^^^lookup failed\n\x1b[92m--> "
                               "[Network]: Named from the built-in PCI ID database (2026.08.22)"),
            std::string::npos);
}

TEST(LinuxPciDevices, MissingClassDirectoriesLeaveCategoriesAbsent) {
  LinuxHarness h(fixture("linux/vm"));
  h.manager().gpu_info();
  h.manager().net_info();
  h.manager().audio_info();
  EXPECT_FALSE(h.info.contains("GPU"));
  EXPECT_FALSE(h.info.contains("Audio"));
  EXPECT_NE(h.debug.str().find("--> [GPU]: WSL detected – skipping! — (SYS_FS/DRM)"),
            std::string::npos);
  EXPECT_NE(h.debug.str().find(
                "--> [Audio]: Audio controllers are not enumerated – critical! — (SYS_FS/SOUND)"),
            std::string::npos);
  // The virtio device under the PCI function has IDs but no ACPI companion: no paths.
  EXPECT_EQ(h.info["Network"], Report::parse(R"j([
    {"Unknown Network Controller": {"Device ID": "0x0001", "Vendor": "0x1af4"}}])j"));
  EXPECT_NE(h.log().find("UNKNOWN | ERROR: Failed to construct ACPI/PATH of anonymous device"),
            std::string::npos);

  TempDir empty;
  LinuxHarness none(empty.path());
  none.manager().net_info();
  EXPECT_FALSE(none.info.contains("Network"));
  EXPECT_NE(none.debug.str().find(
                "--> [Network]: Network controllers are not enumerated – critical! — (SYS_FS/NET)"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::linux
