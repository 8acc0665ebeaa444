// GPU, Network and Audio: both passes of each, online and offline, with the failure lines and
// log records.
#include <gtest/gtest.h>

#include "support/macos_fakes.h"
#include "sys/text.h"

namespace corvane {
namespace {

using testing::cf_data;
using testing::cf_dict;
using testing::cf_int;
using testing::cf_string;
using testing::hex_of;
using testing::Json;
using testing::mac_entry;
using testing::mac_section;
using testing::MacRig;

/// A host bridge (id 1, _UID 0) with its PCI bridge driver (id 2).
std::vector<Json> host() {
  return {mac_entry(1, "IOACPIPlatformDevice", {"IOPlatformDevice", "IOService"},
                    {{"_UID", cf_int(0)}}),
          [] {
            auto bridge = mac_entry(2, "AppleACPIPCI", {"IOPCIBridge", "IOService"});
            bridge["parent"] = 1;
            return bridge;
          }()};
}

/// A PCI function on the root bus.
Json pci(std::uint64_t id, std::string location, std::string class_code, Json properties) {
  auto entry = mac_entry(id, "IOPCIDevice", {"IOService"}, std::move(properties));
  entry["properties"]["class-code"] = cf_data(class_code);
  entry["parent"] = 2;
  entry["location"] = std::move(location);
  return entry;
}

std::vector<Json> with(std::vector<Json> entries, const std::vector<Json>& more) {
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

TEST(MacGpu, PciPassNamesIdsPathsAndCodename) {
  MacRig rig(mac_section(with(
      host(), {pci(10, "2", "00000300",
                   {{"vendor-id", cf_data("02100000")},
                    {"device-id", cf_data("df670000")},
                    {"model", cf_data(hex_of("Radeon RX 580"))},
                    {"acpi-path", cf_string("IOACPIPlane:/_SB/PCI0@0/IGPU@20000")}}),
               pci(11, "3", "00000300",
                   {{"vendor-id", cf_data("86800000")}, {"device-id", cf_data("9b3e0000")}})})));
  rig.manager().gpu_info();
  EXPECT_EQ(
      rig.info["GPU"].dump(),
      R"j([{"Radeon RX 580":{"Vendor ID":"0x1002","Device ID":"0x67df","PCI Path":)j"
      R"j("PciRoot(0x0)/Pci(0x2,0x0)","ACPI Path":"\\_SB.PCI0.IGPU","Codename":"Polaris 10"}}])j");
  // A device without a model is skipped silently.
  EXPECT_EQ(rig.count_of("Attempting to fetch GPU device model"), 2u);
  EXPECT_EQ(rig.count_of("Successfully obtained GPU device model"), 1u);
  EXPECT_EQ(rig.log(), "");
  rig.expect_balanced();
}

TEST(MacGpu, ThePciModelLosesItsLastCharacterWhole) {
  // Without a final NUL the last character goes all the same, never half of it.
  MacRig rig(mac_section(with(host(), {pci(10, "2", "00000300",
                                           {{"vendor-id", cf_data("02100000")},
                                            {"device-id", cf_data("df670000")},
                                            {"model", cf_data(hex_of("GPU \u00e9", false))}})})));
  rig.manager().gpu_info();
  EXPECT_EQ(rig.info["GPU"][0].begin().key(), "GPU ");
  rig.expect_balanced();
}

TEST(MacGpu, FailuresOfModelAndIds) {
  MacRig rig(mac_section(with(
      host(),
      {pci(10, "2", "00000300", {{"vendor-id", cf_data("02100000")}, {"model", cf_string("X")}}),
       pci(11, "3", "00000300",
           {{"vendor-id", cf_data("02100000")}, {"model", cf_data(hex_of("No Device ID"))}})})));
  rig.manager().gpu_info();
  EXPECT_EQ(rig.info["GPU"].dump(), R"j([{"No Device ID":{}}])j");
  EXPECT_EQ(rig.log(),
            "mac | ERROR: Failed to obtain GPU device model (IOKit)\n\t^^^^^^^^^'model' is not a "
            "byte string\n"
            "mac | ERROR: Failed to obtain other information for GPU device (IOKit)\n\t^^^^^^^^^"
            "'device-id' is missing\n");
  EXPECT_NE(rig.debug_text().find(
                "--> [GPU]: Failed to obtain other GPU information – ignoring! — (IOKit)\x1b[0m"
                "\n\t^^^^^^^'device-id' is missing"),
            std::string::npos);
  rig.expect_balanced();
}

Json agx(Json config) {
  return mac_entry(20, "AGXAcceleratorG13X", {"IOAccelerator", "IOService"},
                   {{"IONameMatched", cf_string("gpu,t6000")},
                    {"model", cf_string("Apple M1 Pro")},
                    {"vendor-id", cf_data("6b100000")},
                    {"GPUConfigurationVariable", cf_dict(std::move(config))}});
}

TEST(MacGpu, ApplePassRunsOnlyOnAppleSilicon) {
  struct Case {
    const char* name;
    Json config;
    std::string fields;
  } cases[] = {
      {"all set",
       {{"num_cores", cf_int(16)},
        {"num_gps", cf_int(16)},
        {"num_mgpus", cf_int(2)},
        {"gpu_gen", cf_int(13)}},
       R"j({"Cores":"16 Cores","NE Cores":"16 Neural Engine Cores","Generation":"Generation 13","Vendor ID":"0x106b"})j"},
      {"no num_mgpus, gpu_gen 0",
       {{"num_cores", cf_int(8)}, {"num_gps", cf_int(4)}, {"gpu_gen", cf_int(0)}},
       R"j({"Cores":"8 Cores","NE Cores":null,"Generation":null,"Vendor ID":"0x106b"})j"},
      {"no num_cores", {{"gpu_gen", cf_int(13)}}, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacRig rig(mac_section({agx(c.config)}));
    rig.apple_cpu();
    rig.manager().cpu_info();
    rig.manager().gpu_info();
    ASSERT_EQ(rig.info["GPU"].size(), 1u);
    EXPECT_EQ(rig.info["GPU"][0]["Apple M1 Pro"].dump(), c.fields);
    EXPECT_EQ(rig.count_of("--> [GPU]: Attempting to fetch list of GPU devices..."), 2u);
    rig.expect_balanced();
  }
  // With the CPU switched off nothing says Apple silicon: only the PCI pass runs.
  MacRig rig(mac_section({agx({{"num_cores", cf_int(8)}})}));
  rig.manager().gpu_info();
  EXPECT_EQ(rig.info["GPU"].dump(), "[]");
}

TEST(MacNetwork, OfflineAndOnlineNaming) {
  const auto section = mac_section(
      with(host(), {pci(10, "1c", "00000200",
                        {{"vendor-id", cf_data("e4140000")}, {"device-id", cf_data("b4160000")}}),
                    pci(11, "1d", "00800200",
                        {{"vendor-id", cf_data("86800000")}, {"device-id", cf_data("f3240000")}}),
                    pci(12, "1e", "00000200", {{"vendor-id", cf_data("ec100000")}})}));
  {
    MacRig rig(section);
    rig.manager().net_info();
    EXPECT_EQ(rig.info["Network"].size(), 2u);
    EXPECT_EQ(
        rig.info["Network"][0].dump(),
        R"j({"NetXtreme BCM57765 Gigabit Ethernet PCIe":{"Device ID":"0x16b4","Vendor":"0x14e4","PCI Path":"PciRoot(0x0)/Pci(0x1c,0x0)"}})j");
    EXPECT_TRUE(rig.info["Network"][1].contains("Wireless 8260"));
    EXPECT_EQ(rig.count_of("Model name of current NIC can't be obtained – ignoring!"), 2u);
    EXPECT_EQ(rig.count_of("--> [Network]: Named from the built-in PCI ID database (2026.08.22)"),
              2u);
    EXPECT_EQ(rig.log(),
              "mac | CRITICAL: Failed to obtain vendor/device id for Network controller "
              "(IOKit)\n\t^^^^^^^^^'device-id' is missing\n");
    EXPECT_TRUE(rig.pci.calls.empty());
    rig.expect_balanced();
  }
  {
    MacRig rig(section, /*offline_mode=*/false);
    rig.pci.names[{"16b4", "14e4", "pci"}] = PciName{"NetXtreme BCM57765", "Broadcom"};
    rig.manager().net_info();
    // The one neither service knows is left out, though the built-in list knows it.
    EXPECT_EQ(rig.info["Network"].size(), 1u);
    EXPECT_TRUE(rig.info["Network"][0].contains("NetXtreme BCM57765"));
    EXPECT_EQ(rig.count_of("Named from the built-in"), 0u);
    rig.expect_balanced();
  }
  {
    MacRig rig(section, /*offline_mode=*/false);
    rig.pci.fail = true;
    rig.manager().net_info();
    EXPECT_EQ(rig.info["Network"].size(), 2u);
    EXPECT_TRUE(rig.info["Network"][1].contains("Wireless 8260"));
    EXPECT_NE(rig.log().find("mac | WARNING: Failed to obtain model for Network controller (IOKit) "
                             "– Non-critical, ignoring\n"),
              std::string::npos);
  }
}

TEST(MacNetwork, ApplePassListsOnlyWifiControllers) {
  auto wifi =
      mac_entry(30, "AppleBCMWLANCore",
                {"IO80211Controller", "IOEthernetController", "IOPlatformDevice", "IOService"},
                {{"IOModel", cf_string("BCM4387")}, {"IOVendor", cf_string("Broadcom")}});
  auto nameless = wifi;
  nameless["id"] = 31;
  nameless["properties"].erase("IOModel");
  auto other = mac_entry(32, "AppleARMIODevice", {"IOPlatformDevice", "IOService"});
  const auto section = mac_section({wifi, nameless, other});
  {
    MacRig rig(section);
    rig.apple_cpu();
    rig.manager().cpu_info();
    rig.manager().net_info();
    EXPECT_EQ(
        rig.info["Network"].dump(),
        R"j([{"BCM4387":{"IOClass":null,"Vendor":"Broadcom"}},{"Unknown Network Controller":{"IOClass":null,"Vendor":"Broadcom"}}])j");
    rig.expect_balanced();
  }
  MacRig rig(section, /*offline_mode=*/false);
  rig.apple_cpu();
  rig.manager().cpu_info();
  rig.manager().net_info();
  // Online, a controller without a model gets no name and is not listed.
  EXPECT_EQ(rig.info["Network"].size(), 1u);
  EXPECT_TRUE(rig.pci.calls.empty());
  rig.expect_balanced();
}

Json codec(std::uint64_t id, Json properties) {
  return mac_entry(id, "IOHDACodecDevice", {"IOService"}, std::move(properties));
}

TEST(MacAudio, CodecsFirstThenPciSoundDevices) {
  const auto section = mac_section(
      with(host(), {pci(10, "1f,3", "80030400",
                        {{"vendor-id", cf_data("86800000")},
                         {"device-id", cf_data("48a30000")},
                         {"acpi-path", cf_string("IOACPIPlane:/_SB/PCI0@0/HDEF@1f0003")}}),
                    codec(40, {{"IOHDACodecVendorID", cf_int(0x10ec0892)}}),
                    codec(41, {{"IOHDACodecVendorID", cf_int(0x80862806)},
                               {"DigitalAudioCapabilities", cf_int(1)}}),
                    codec(42, {{"IOHDACodecVendorID", cf_int(0x10134206)},
                               {"DigitalAudioCapabilities", cf_data("")}}),
                    codec(43, {{"IOHDACodecVendorID", cf_string("0x10ec0892")}})}));
  MacRig rig(section);
  rig.manager().audio_info();
  EXPECT_EQ(
      rig.info["Audio"].dump(),
      R"j([{"N/A":{"Device ID":"0x0892","Vendor":"0x10ec"}},{"N/A":{"Device ID":"0x4206","Vendor":"0x1013"}},)j"
      R"j({"300/C240 Series Chipset Family HD Audio":{"Device ID":"0xa348","Vendor":"0x8086","PCI Path":"PciRoot(0x0)/Pci(0x1f,0x3)","ACPI Path":"\\_SB.PCI0.HDEF"}}])j");
  // Codecs' IDs are no PCI IDs: only the PCI sound controller is named from the list.
  EXPECT_EQ(rig.count_of("--> [Audio]: Named from the built-in PCI ID database (2026.08.22)"), 1u);
  EXPECT_EQ(rig.count_of("--> [Audio]: Invalid HDA codec device – ignoring! — (IOKit)"), 1u);
  EXPECT_NE(
      rig.log().find("mac | ERROR: Failed to obtain vendor/device id of HDA codec device "
                     "(IOKit)\n\n\t^^^^^^^^^'IOHDACodecVendorID' is not a non-negative integer\n"),
      std::string::npos);
  rig.expect_balanced();
}

TEST(MacAudio, OnlineNamesAndAppleSilicon) {
  const auto section = mac_section({codec(40, {{"IOHDACodecVendorID", cf_int(0x10ec0892)}}),
                                    codec(41, {{"IOHDACodecVendorID", cf_int(0x10ec0295)}})});
  {
    MacRig rig(section, /*offline_mode=*/false);
    rig.pci.names[{"0892", "10ec", "pci"}] = PciName{"ALC892", std::nullopt};
    rig.manager().audio_info();
    // A device that neither service knows is still added, with an empty name.
    EXPECT_EQ(
        rig.info["Audio"].dump(),
        R"j([{"ALC892":{"Device ID":"0x0892","Vendor":"0x10ec"}},{"":{"Device ID":"0x0295","Vendor":"0x10ec"}}])j");
  }
  {
    MacRig rig(section, /*offline_mode=*/false);
    rig.pci.fail = true;
    rig.manager().audio_info();
    EXPECT_EQ(rig.info["Audio"][0].begin().key(), "N/A");
    EXPECT_NE(rig.log().find("mac | WARNING: Failed to obtain model for Sound Device (IOKit) – "
                             "Non-critical, ignoring\n"),
              std::string::npos);
  }
  MacRig rig(section);
  rig.apple_cpu();
  rig.manager().cpu_info();
  rig.manager().audio_info();
  EXPECT_FALSE(rig.info.contains("Audio"));
  EXPECT_EQ(rig.registry.calls, std::vector<std::string>{});
}

// Online without a looked-up name (none found, or the lookup failed), the built-in list names a
// PCI sound controller; a codec keeps the empty name or "N/A": its IDs are no PCI IDs, and
// 8086:2812, an Intel HDMI codec, is an LPC controller in the PCI list.
TEST(MacAudio, BuiltInNamesForPciSoundControllersOnly) {
  const auto section = mac_section(
      with(host(), {pci(10, "1f,3", "80030400",
                        {{"vendor-id", cf_data("86800000")}, {"device-id", cf_data("48a30000")}}),
                    codec(40, {{"IOHDACodecVendorID", cf_int(0x80862812)}})}));
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "lookup fails" : "nothing found");
    MacRig rig(section, /*offline_mode=*/false);
    rig.pci.fail = fail;
    rig.manager().audio_info();
    ASSERT_EQ(rig.info["Audio"].size(), 2u);
    EXPECT_EQ(rig.info["Audio"][0].begin().key(), fail ? "N/A" : "");
    EXPECT_EQ(rig.info["Audio"][1].begin().key(), "300/C240 Series Chipset Family HD Audio");
    EXPECT_EQ(rig.count_of("--> [Audio]: Named from the built-in PCI ID database (2026.08.22)"),
              1u);
    rig.expect_balanced();
  }
}

TEST(MacAudio, APathFailureDoesNotEndTheCategory) {
  auto hosts = host();
  hosts[0]["properties"]["_UID"] = cf_string("PCI0");
  MacRig rig(mac_section(with(
      hosts, {pci(10, "1f,3", "00030400",
                  {{"vendor-id", cf_data("86800000")}, {"device-id", cf_data("48a30000")}}),
              pci(11, "1f,4", "00030400",
                  {{"vendor-id", cf_data("86800000")}, {"device-id", cf_data("49a30000")}})})));
  rig.manager().audio_info(true);
  EXPECT_EQ(rig.info["Audio"].size(), 2u);
  EXPECT_FALSE(
      rig.info["Audio"][0]["300/C240 Series Chipset Family HD Audio"].contains("PCI Path"));
  EXPECT_TRUE(rig.info["Audio"][1].contains("N/A"));  // 8086:a349 is in no list
  rig.expect_balanced();
}

}  // namespace
}  // namespace corvane
