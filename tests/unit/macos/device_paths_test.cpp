// The macOS device paths: the text rules, and the walk up the IOService plane with every
// entry it obtains given back once.
#include <gtest/gtest.h>

#include "platform/macos/device_paths.h"
#include "support/debug_capture.h"
#include "support/macos_fakes.h"

namespace corvane {
namespace {

using testing::cf_data;
using testing::cf_int;
using testing::cf_string;
using testing::CountingRegistry;
using testing::Json;
using testing::mac_entry;
using testing::mac_section;

TEST(MacPathTextRules, AcpiPathFromProperty) {
  struct Case {
    std::string acpi, expected;
  } cases[] = {
      {"IOACPIPlane:/_SB/PCI0@0/RP05@1c0004/PXSX@0", "\\_SB.PCI0.RP05.PXSX"},
      {"IOACPIPlane:/_SB/PCI0@0/SBUS@1f0004", "\\_SB.PCI0\\SBUS"},
      {"IOACPIPlane:/_SB/PCI0@0/HDEF@1f0003", "\\_SB.PCI0.HDEF"},
      {"IOACPIPlane:/_SB/PCI0@0:after", "\\_SB.PCI0"},
      {"IOACPIPlane:/_SB", "\\_SB"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.acpi);
    EXPECT_EQ(acpi_path_from_property(c.acpi), c.expected);
  }
}

TEST(MacPathTextRules, PciNodeFromLocation) {
  struct Case {
    std::string location;
    std::optional<std::string> node;
  } cases[] = {
      {"1c,4", "Pci(0x1c,0x4)"}, {"2", "Pci(0x2,0x0)"},     {"0", "Pci(0x0,0x0)"},
      {"01,00", "Pci(0x1,0x0)"}, {"1F,3", "Pci(0x1f,0x3)"}, {"1c,4,7", "Pci(0x1c,0x4)"},
      {"", std::nullopt},        {"zz", std::nullopt},      {"1c,", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(pci_node_from_location(c.location), c.node);
  }
  EXPECT_EQ(pci_path_from_nodes({"Pci(0x0,0x0)", "Pci(0x1c,0x4)", "PciRoot(0x0)"}),
            "PciRoot(0x0)/Pci(0x1c,0x4)/Pci(0x0,0x0)");
  EXPECT_EQ(pci_path_from_nodes({}), "");
  EXPECT_EQ(uid_from_text(" 12 "), 12);
  EXPECT_EQ(uid_from_text("-1"), -1);
  EXPECT_EQ(uid_from_text("+3"), 3);
  EXPECT_EQ(uid_from_text("0x1"), std::nullopt);
  EXPECT_EQ(uid_from_text(""), std::nullopt);
}

/// The Wi-Fi card of the worked example: its IOPCIDevice, a bridge driver, the root port, the
/// platform's PCI bridge driver and the host bridge.
std::vector<Json> wifi_chain(Json uid, std::string card_location = "0",
                             std::string host_class = "IOACPIPlatformDevice") {
  auto host = mac_entry(1, host_class, {"IOPlatformDevice", "IOService"});
  if (!uid.is_null()) host["properties"]["_UID"] = uid;
  auto pci_bridge = mac_entry(2, "AppleACPIPCI", {"IOPCIBridge", "IOService"});
  pci_bridge["parent"] = 1;
  auto port = mac_entry(3, "IOPCIDevice", {"IOService"});
  port["parent"] = 2;
  port["location"] = "1c,4";
  auto bridge = mac_entry(4, "IOPCI2PCIBridge", {"IOPCIBridge", "IOService"});
  bridge["parent"] = 3;
  auto card = mac_entry(5, "IOPCIDevice", {"IOService"});
  card["parent"] = 4;
  card["location"] = card_location;
  card["paths"] = Json::array({"card"});
  return {host, pci_bridge, port, bridge, card};
}

struct Walk {
  DevicePaths paths;
  std::string debug;
  std::string log;
  bool threw = false;
};

Walk walk_up(const std::vector<Json>& entries, std::string_view acpi = "") {
  testing::TempDir dir;
  Logger logger(dir.str());
  testing::DebugCapture debug;
  IoRegistryReplay replay(mac_section(entries));
  CountingRegistry registry(replay);
  Walk result;
  {
    const macos::IoOwned card(registry, registry.io_registry_entry_from_path("card"));
    try {
      result.paths = construct_pcip_osx(registry, card.get(), acpi, logger);
    } catch (const DevicePathError& e) {
      result.threw = true;
    }
    // The starting entry stays the caller's: still held here.
    EXPECT_EQ(replay.outstanding(), 1u);
  }
  EXPECT_EQ(registry.problems(), std::vector<std::string>{});
  EXPECT_EQ(replay.outstanding(), 0u);
  result.debug = debug.text();
  result.log = testing::read_file(logger.file_path());
  return result;
}

TEST(ConstructPcipOsx, WalksUpToTheHostBridge) {
  const auto done =
      walk_up(wifi_chain(cf_string("0")), "IOACPIPlane:/_SB/PCI0@0/RP05@1c0004/PXSX@0");
  EXPECT_EQ(done.paths.pci_path, "PciRoot(0x0)/Pci(0x1c,0x4)/Pci(0x0,0x0)");
  EXPECT_EQ(done.paths.acpi_path, "\\_SB.PCI0.RP05.PXSX");
  EXPECT_NE(done.debug.find("Successfully constructed PCI/ACPI path(s)! — (IOKit)"),
            std::string::npos);
  EXPECT_EQ(done.log, "");
}

TEST(ConstructPcipOsx, HostBridgeNumbers) {
  struct Case {
    const char* name;
    Json uid;
    std::string root;
  } cases[] = {
      {"number", cf_int(2), "PciRoot(0x2)"},
      {"decimal text", cf_string("10"), "PciRoot(0xa)"},
      {"missing", Json(), "PciRoot(0x0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk_up(wifi_chain(c.uid)).paths.pci_path, c.root + "/Pci(0x1c,0x4)/Pci(0x0,0x0)");
  }
  // A unique ID that is no number is raised to the caller; every entry is given back anyway.
  for (const auto& uid : {cf_string("PCI0"), cf_data("00")}) {
    SCOPED_TRACE(uid.dump());
    EXPECT_TRUE(walk_up(wifi_chain(uid)).threw);
  }
}

TEST(ConstructPcipOsx, StopsWithAWarning) {
  const std::string invalid = "Invalid PCI device – unable to construct PCI path (IOKit)";
  const std::string ambiguous =
      "Failed to construct PCI path for ambiguous PCI device (IOKit) – Non-critical, ignoring.";
  // A location that is not hexadecimal keeps the nodes gathered so far, without PciRoot.
  auto bad_port = wifi_chain(cf_string("0"));
  bad_port[2]["location"] = "zz";
  auto done = walk_up(bad_port, "IOACPIPlane:/_SB/PCI0@0/RP05@1c0004/PXSX@0");
  EXPECT_EQ(done.paths.pci_path, "Pci(0x0,0x0)");
  EXPECT_EQ(done.paths.acpi_path, "\\_SB.PCI0.RP05.PXSX");
  EXPECT_NE(done.debug.find("--> [PCI/ACPI]: Failed! Ignoring! — (IOKit)"), std::string::npos);
  EXPECT_NE(done.log.find("pci_root | WARNING: " + ambiguous), std::string::npos);

  // Bytes that are not UTF-8, and no location at all, stop the walk the same way.
  auto odd_bytes = wifi_chain(cf_string("0"));
  odd_bytes[4]["location"] = Json{{"hex", "ff"}};
  EXPECT_EQ(walk_up(odd_bytes).paths.pci_path, "");
  auto no_location = wifi_chain(cf_string("0"));
  no_location[4].erase("location");
  EXPECT_NE(walk_up(no_location).log.find(ambiguous), std::string::npos);

  // An entry of another class clears the nodes: Apple silicon's PCIe complex sits below one.
  done = walk_up(wifi_chain(cf_string("0"), "0", "AppleARMIODevice"));
  EXPECT_EQ(done.paths.pci_path, "");
  EXPECT_NE(done.debug.find("--> [PCI/ACPI]: Invalid! Unable to construct path! — (IOKit)"),
            std::string::npos);
  EXPECT_NE(done.log.find("pci_root | WARNING: " + invalid), std::string::npos);

  // Reaching the top without a host bridge keeps what was gathered.
  auto no_host = wifi_chain(cf_string("0"));
  no_host[1].erase("parent");
  EXPECT_EQ(walk_up(no_host).paths.pci_path, "Pci(0x1c,0x4)/Pci(0x0,0x0)");
}

}  // namespace
}  // namespace corvane
