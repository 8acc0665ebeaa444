// Windows GPU, Network and Audio: identifiers from PNP device IDs, names, paths and codenames.
#include <gtest/gtest.h>

#include "platform/windows/win_util.h"
#include "unit/windows/windows_rig.h"

namespace corvane {
namespace {

using testing::FakePCIIDs;
using testing::pnp_entity;
using testing::WindowsRig;
using testing::wmi_null;
using testing::wmi_text;

TEST(PnpIdentifiers, FirstPairSplitIntoVendorAndDevice) {
  struct Case {
    const char* pnp;
    std::optional<std::pair<std::string, std::string>> gpu;
    std::optional<std::pair<std::string, std::string>> other;
  };
  using P = std::pair<std::string, std::string>;
  const Case cases[] = {
      {"PCI\\VEN_10DE&DEV_1C82&SUBSYS_11BF1043&REV_A1\\4&2B", P{"0x10DE", "0x1C82"},
       P{"0x10DE", "0x1C82"}},
      {"USB\\VID_0BDA&PID_8153\\000001", std::nullopt, P{"0x0BDA", "0x8153"}},
      {"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0892&SUBSYS_1462EE02", P{"0x10EC", "0x0892"},
       P{"0x10EC", "0x0892"}},
      {"ROOT\\DISPLAY\\0000", std::nullopt, std::nullopt},
      {"pci\\ven_8086&dev_a0f0", std::nullopt, std::nullopt},  // the tags are upper case
      {"PCI\\VEN_10de&DEV_1c82", P{"0x10de", "0x1c82"}, P{"0x10de", "0x1c82"}},  // case kept
      // A word character may be "_": the value stops at the next "_".
      {"PCI\\VEN_AB_C&DEV_1234", P{"0xAB", "0x1234"}, P{"0xAB", "0x1234"}},
      {"PCI\\VEN_123&DEV_4567", std::nullopt, std::nullopt},
      {"SWD\\MSRRAS\\MS_NDISWANIP", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pnp);
    const auto gpu = windows::gpu_ids(c.pnp);
    const auto other = windows::pci_or_usb_ids(c.pnp);
    ASSERT_EQ(gpu.has_value(), c.gpu.has_value());
    ASSERT_EQ(other.has_value(), c.other.has_value());
    if (gpu) {
      EXPECT_EQ((P{gpu->vendor, gpu->device}), *c.gpu);
    }
    if (other) {
      EXPECT_EQ((P{other->vendor, other->device}), *c.other);
    }
  }
}

constexpr const char* kNvidia = "PCI\\VEN_10DE&DEV_1C82&SUBSYS_11BF1043&REV_A1\\4&2B8260C3&0&0008";

TEST(WindowsGpu, EntryFieldsInOrderWithPathsAndCodename) {
  WindowsRig rig;
  rig.wmi.add("Win32_VideoController", {{"Name", wmi_text("NVIDIA GeForce GTX 1050 Ti")},
                                        {"PNPDeviceID", wmi_text(kNvidia)}});
  rig.wmi.add("Win32_VideoController", {{"Name", wmi_text("Microsoft Basic Display Adapter")},
                                        {"PNPDeviceID", wmi_text("ROOT\\DISPLAY\\0000")}});
  rig.wmi.add("Win32_VideoController",
              {{"Name", wmi_text("Remote Display")}, {"PNPDeviceID", wmi_null()}});
  rig.wmi.add("Win32_VideoController", {{"Name", wmi_null()}, {"PNPDeviceID", wmi_text("X\\Y")}});
  rig.wmi.cimv2["Win32_PnPEntity"].instances.push_back(pnp_entity(
      kNvidia, {"PCIROOT(0)#PCI(0100)#PCI(0000)", "ACPI(_SB_)#ACPI(PCI0)#ACPI(PEG0)#ACPI(PEGP)"}));
  rig.manager().gpu_info();
  EXPECT_EQ(
      rig.info["GPU"].dump(),
      R"j([{"NVIDIA GeForce GTX 1050 Ti":{"Device ID":"0x1C82","Vendor":"0x10DE",)j"
      R"j("PCI Path":"PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)","ACPI Path":"\\_SB.PCI0.PEG0.PEGP",)j"
      R"j("Codename":"Pascal"}},{"Microsoft Basic Display Adapter":{}},)j"
      R"j({"Unknown GPU Device":{}}])j");
  EXPECT_EQ(rig.records(),
            (std::vector<std::string>{
                // The basic display adapter has no PnP entity in this machine.
                "UNKNOWN | ERROR: Failed to retrieve ACPI/PCI path of anonymous device "
                "(WMI)\n\t^^^^^^^^^no Win32_PnPEntity for ROOT\\DISPLAY\\0000",
                "win | ERROR: Failed to obtain GPU device (WMI)\n\t^^^^^^^^^PNPDeviceID is null",
                "UNKNOWN | ERROR: Failed to retrieve ACPI/PCI path of anonymous device "
                "(WMI)\n\t^^^^^^^^^no Win32_PnPEntity for X\\Y",
                "win | WARNING: [POST]: Failed to obtain GPU device (WMI)"}));
  EXPECT_TRUE(rig.has_line("--> [GPU]: Failed to obtain GPU device – ignoring! — (WMI)", "red"));
  // The query names the ID with its backslashes escaped.
  EXPECT_NE(std::find(rig.wmi.calls.begin(), rig.wmi.calls.end(),
                      "query SELECT * FROM Win32_PnPEntity WHERE PNPDeviceID = "
                      "'PCI\\\\VEN_10DE&DEV_1C82&SUBSYS_11BF1043&REV_A1\\\\4&2B8260C3&0&0008'"),
            rig.wmi.calls.end());
}

TEST(WindowsGpu, PathErrorKeepsTheEntryAndListingFailureKeepsTheCategory) {
  WindowsRig rig;
  rig.wmi.add("Win32_VideoController",
              {{"Name", wmi_text("GPU")}, {"PNPDeviceID", wmi_text(kNvidia)}});
  rig.wmi.cimv2["Win32_PnPEntity"].instances.push_back(pnp_entity(kNvidia, {"PCIROOT(0)#PCI0000"}));
  rig.manager().gpu_info();
  EXPECT_EQ(rig.info["GPU"].dump(),
            R"j([{"GPU":{"Device ID":"0x1C82","Vendor":"0x10DE","Codename":"Pascal"}}])j");
  EXPECT_EQ(rig.records(),
            std::vector<std::string>{"win | WARNING: Failed to construct PCI/ACPI paths for GPU "
                                     "device\n\t^^^^^^^^^location path component 'PCI0000' has "
                                     "no '('"});
  EXPECT_NE(
      rig.debug_text().find(
          color_text("--> [GPU]: Failed to construct PCI/ACPI paths for 'GPU'! — (WMI)", "red") +
          "\n\t^^^^^^^location path component"),
      std::string::npos);

  rig.wmi.fail("Win32_VideoController", WmiError(0x80041010, "Invalid class"));
  rig.manager().gpu_info();
  EXPECT_EQ(rig.info["GPU"].size(), 1U);
  EXPECT_EQ(rig.records().back(),
            "win | CRITICAL: Failed to obtain list of GPU devices (WMI)\n\t^^^^^^^^^Invalid class "
            "(0x80041010)");
}

constexpr const char* kIntelWifi =
    "PCI\\VEN_8086&DEV_2723&SUBSYS_00848086&REV_1A\\4&1A0C2F1E&0&00E0";
constexpr const char* kUsbNic = "USB\\VID_0BDA&PID_8153\\000001";

void add_nics(WindowsRig& rig) {
  for (const char* pnp : {kIntelWifi, kUsbNic, "ROOT\\NET\\0000", ""}) {
    rig.wmi.add("Win32_NetworkAdapter", {{"PNPDeviceID", wmi_text(pnp)}});
  }
  rig.wmi.add("Win32_NetworkAdapter", {{"PNPDeviceID", wmi_null()}});
  rig.wmi.cimv2["Win32_PnPEntity"].instances.push_back(pnp_entity(
      kIntelWifi,
      {"PCIROOT(0)#PCI(1C00)#PCI(0000)", "ACPI(_SB_)#ACPI(PCI0)#ACPI(RP01)#ACPI(PXSX)"}));
  rig.wmi.cimv2["Win32_PnPEntity"].instances.push_back(
      pnp_entity(kUsbNic, {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)", "ACPI(_SB_)#ACPI(PCI0)"}));
}

TEST(WindowsNetwork, NamesOfflineAndOnlineWithTheirFallbacks) {
  struct Case {
    const char* name;
    bool offline;
    bool lookup_fails;
    const char* wifi_name;
    std::vector<std::string> extra_records;
  };
  const Case cases[] = {
      // Without a looked-up name, the built-in lists name both adapters (the USB one from
      // the USB list, though its lookup asks for a PCI device).
      {"offline", true, false, "Wi-Fi 6 AX200", {}},
      {"online", false, false, "Wi-Fi 6 AX201", {}},
      {"lookup fails",
       false,
       true,
       "Wi-Fi 6 AX200",
       {"win | WARNING: Failed to obtain model for Network controller (WMI) – Non-critical, "
        "ignoring",
        "win | WARNING: Failed to obtain model for Network controller (WMI) – Non-critical, "
        "ignoring"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsRig rig(c.offline);
    add_nics(rig);
    rig.pci.names[{"2723", "8086", "pci"}] = PciName{"Wi-Fi 6 AX201", "Intel Corporation"};
    rig.pci.fail = c.lookup_fails;
    rig.manager().net_info();
    EXPECT_EQ(
        rig.info["Network"].dump(),
        std::string(R"j([{")j") + c.wifi_name +
            R"j(":{"Device ID":"0x2723","Vendor":"0x8086",)j"
            R"j("PCI Path":"PciRoot(0x0)/Pci(0x1c,0x0)/Pci(0x0,0x0)","ACPI Path":"\\_SB.PCI0.RP01.PXSX"}},)j"
            R"j({"RTL8153 Gigabit Ethernet Adapter":{"Device ID":"0x8153","Vendor":"0x0BDA"}}])j");
    // USB adapters are looked up as PCI devices too.
    const std::vector<FakePCIIDs::Key> lookups = {{"2723", "8086", "pci"}, {"8153", "0BDA", "pci"}};
    EXPECT_EQ(rig.pci.calls, c.offline ? std::vector<FakePCIIDs::Key>{} : lookups);
    // Each adapter's lookup comes before its paths; the USB adapter's path is refused.
    std::vector<std::string> expected = c.extra_records;
    expected.push_back(
        "UNKNOWN | WARNING: [USB WARNING]: Non-constructable ACPI/PCI path - ignoring.. (WMI)");
    expected.push_back("win | WARNING: [POST]: Failed to obtain Network controller (WMI)");
    EXPECT_EQ(rig.records(), expected);
    EXPECT_EQ(rig.has_line("--> [Network]: Model name of current NIC unavailable – ignoring! — "
                           "(WMI)",
                           "red"),
              c.offline);
    EXPECT_EQ(rig.has_line("--> [Network]: Named from the built-in PCI ID database (2026.08.22)",
                           "green"),
              c.offline || c.lookup_fails);
    EXPECT_TRUE(rig.has_line("--> [Network]: Named from the built-in USB ID database (2026.06.26)",
                             "green"));
  }
}

TEST(WindowsNetwork, ListingFailureAndUnreadableIdentifier) {
  WindowsRig rig;
  rig.wmi.add("Win32_NetworkAdapter", {{"Name", wmi_text("no PNPDeviceID property")}});
  rig.wmi.add("Win32_NetworkAdapter", {{"PNPDeviceID", testing::wmi_int(5)}});
  rig.manager().net_info();
  EXPECT_EQ(rig.info["Network"], Report::array());
  EXPECT_EQ(rig.records(),
            (std::vector<std::string>{
                "win | WARNING: Failed to obtain Network controller (WMI)\n\t^^^^^^^^^Not found "
                "(0x80041002)",
                "win | WARNING: Failed to obtain Network controller (WMI)\n\t^^^^^^^^^PNPDeviceID "
                "is not a text"}));
  rig.wmi.fail("Win32_NetworkAdapter", WmiError(0x80041003, "Access denied"));
  rig.manager().net_info();
  EXPECT_EQ(rig.records().back(),
            "win | CRITICAL: Failed to obtain list of Network controllers (WMI)\n\t^^^^^^^^^Access "
            "denied (0x80041003)");
  EXPECT_TRUE(rig.debug_text().find("Failted to fetch list of Network controllers") !=
              std::string::npos);
  EXPECT_EQ(rig.info["Network"], Report::array());
}

TEST(WindowsAudio, RealtekCodecsAreNamedFromTheirDeviceId) {
  struct Case {
    const char* pnp;
    bool offline;
    const char* name;
  };
  const Case cases[] = {
      {"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0892&SUBSYS_1462EE02&REV_1003\\4&2A", true, "Realtek ALC892"},
      {"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0295&SUBSYS_10280A0E", false, "Realtek ALC295"},
      {"HDAUDIO\\FUNC_01&VEN_10ec&DEV_0B00&SUBSYS_1", true, "Realtek ALCb00"},
      // A codec's IDs are no PCI IDs (8086:2812 is an LPC controller in the PCI list): no
      // built-in name for it.
      {"HDAUDIO\\FUNC_01&VEN_8086&DEV_2812&SUBSYS_80860101", true, "Unknown Sound Device"},
      {"HDAUDIO\\FUNC_01&VEN_8086&DEV_2812&SUBSYS_80860101", false, "Intel Kabylake HDMI"},
      // The lookup finds nothing: the built-in PCI and USB lists name them.
      {"PCI\\VEN_1022&DEV_1487&SUBSYS_1", false, "Starship/Matisse HD Audio Controller"},
      {"PCI\\VEN_1022&DEV_1487&SUBSYS_1", true, "Starship/Matisse HD Audio Controller"},
      {"USB\\VID_046D&PID_0A44&MI_00\\7&1", false, "Headset H390"},
      {"PCI\\VEN_1022&DEV_0000&SUBSYS_1", false, "Unknown Sound Device"},  // no list knows it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pnp) + (c.offline ? " offline" : " online"));
    WindowsRig rig(c.offline);
    rig.wmi.add("Win32_SoundDevice", {{"PNPDeviceID", wmi_text(c.pnp)}});
    rig.wmi.cimv2["Win32_PnPEntity"];
    rig.pci.names[{"2812", "8086", "pci"}] = PciName{"Intel Kabylake HDMI", std::nullopt};
    rig.manager().audio_info();
    ASSERT_EQ(rig.info["Audio"].size(), 1U);
    EXPECT_EQ(rig.info["Audio"][0].begin().key(), c.name);
    const bool realtek = std::string_view(c.name).rfind("Realtek", 0) == 0;
    EXPECT_EQ(rig.pci.calls.empty(), c.offline || realtek);
    EXPECT_EQ(rig.has_line("--> [Audio]: Model name of current Audio controller – unavailable! — "
                           "(WMI)",
                           "red"),
              c.offline && !realtek);
  }
}

TEST(WindowsAudio, DevicesWithoutIdentifiersAreDroppedAndLookupErrorsFallBack) {
  WindowsRig rig(/*offline_mode=*/false);
  rig.wmi.add("Win32_SoundDevice", {{"PNPDeviceID", wmi_text("SWD\\MMDEVAPI\\{0.0.0}")}});
  rig.wmi.add("Win32_SoundDevice", {{"PNPDeviceID", wmi_text("")}});
  rig.wmi.add("Win32_SoundDevice", {{"PNPDeviceID", wmi_null()}});
  rig.wmi.add("Win32_SoundDevice", {{"Name", wmi_text("no ID property")}});
  rig.wmi.add("Win32_SoundDevice",
              {{"PNPDeviceID", wmi_text("HDAUDIO\\FUNC_01&VEN_1002&DEV_AA01&SUBSYS_00AA0100")}});
  rig.wmi.cimv2["Win32_PnPEntity"];
  rig.pci.fail = true;
  rig.manager().audio_info();
  EXPECT_EQ(rig.info["Audio"].dump(),
            R"j([{"Unknown Sound Device":{"Device ID":"0xAA01","Vendor":"0x1002"}}])j");
  EXPECT_EQ(rig.records(),
            (std::vector<std::string>{
                "win | WARNING: [POST]: Failed to obtain Sound device (WMI)",
                "win | ERROR: Failed to obtain Sound device (WMI)\n\t^^^^^^^^^Not found "
                "(0x80041002)",
                "win | WARNING: Failed to obtain model for Sound device (WMI) – Non-critical, "
                "ignoring",
                "UNKNOWN | ERROR: Failed to retrieve ACPI/PCI path of anonymous device "
                "(WMI)\n\t^^^^^^^^^no Win32_PnPEntity for "
                "HDAUDIO\\FUNC_01&VEN_1002&DEV_AA01&SUBSYS_00AA0100"}));
  EXPECT_NE(rig.debug_text().find(
                color_text("--> [Audio]: Unable to obtain model name for Audio controller – "
                           "ignoring! — (WMI)",
                           "red") +
                "\n\t^^^^^^^lookup failed"),
            std::string::npos);
  rig.wmi.fail("Win32_SoundDevice", WmiError(0x80041010, "Invalid class"));
  rig.manager().audio_info();
  EXPECT_EQ(rig.info["Audio"].size(), 1U);
  EXPECT_EQ(rig.records().back(),
            "win | CRITICAL: Failed to obtain list of Sound devices (WMI)\n\t^^^^^^^^^Invalid "
            "class (0x80041010)");
}

}  // namespace
}  // namespace corvane
