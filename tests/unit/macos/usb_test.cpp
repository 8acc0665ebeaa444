// USB on macOS: the step over a replayed registry (a PCI xHCI controller of an Intel Mac and an
// Apple silicon controller), offline and online, with the failure lines and log records of each
// broken port and device.
#include <gtest/gtest.h>

#include "support/macos_fakes.h"

namespace corvane {
namespace {

using testing::cf_data;
using testing::cf_int;
using testing::cf_string;
using testing::Json;
using testing::mac_entry;
using testing::mac_section;
using testing::MacRig;

Json entry(std::uint64_t id, std::string name, std::string cls, std::vector<std::string> supers,
           std::uint64_t parent, Json properties = Json::object(), std::string location = "") {
  auto e = mac_entry(id, cls, std::move(supers), std::move(properties));
  e["name"] = std::move(name);
  if (parent != 0) e["parent"] = parent;
  if (!location.empty()) e["location"] = std::move(location);
  return e;
}

const std::vector<std::string> kPort20 = {"AppleUSBXHCIPort", "AppleUSBHostPort", "IOService"};
constexpr const char* kSsPath =
    "IOService:/AppleARMPE/arm-io@10F00000/AppleT810xIO/usb-drd0@382280000/"
    "AppleT8103USBXHCI@00000000/usb-drd0-port-ss@00200000";
constexpr const char* kTypeC =
    "IOService:/AppleARMPE/arm-io@10F00000/AppleT810xIO/i2c0@35010000/"
    "AppleS5L8940XI2CController/hpmBusManager@6B/AppleHPMBusController/hpm0@38/AppleHPMARMI2C/"
    "AppleHPMDevice@38/Port-USB-C@1";

// An Intel xHCI controller with five ports (one of them left unnamed by the firmware, one
// without a number, one marked not connectable) and two devices, a hub port behind a device,
// and an Apple silicon controller with the two halves of a USB-C port.
std::vector<Json> registry() {
  std::vector<Json> all = {
      entry(1, "PCI0@0", "IOACPIPlatformDevice", {"IOPlatformDevice", "IOService"}, 0,
            {{"_UID", cf_int(0)}}),
      entry(2, "AppleACPIPCI", "AppleACPIPCI", {"IOPCIBridge", "IOService"}, 1),
      entry(10, "XHC@14", "IOPCIDevice", {"IOService"}, 2,
            {{"vendor-id", cf_data("86800000")},
             {"device-id", cf_data("6da30000")},
             {"class-code", cf_data("30030c00")},
             {"reg", cf_data("00a0000000000000")},
             {"acpi-path", cf_string("IOACPIPlane:/_SB/PCI0@0/XHC@140000")}},
            "14"),
      // A PCI function of the USB class that is a USB4 host router: not listed.
      entry(12, "pci8086,9a1b@d,2", "IOPCIDevice", {"IOService"}, 2,
            {{"vendor-id", cf_data("86800000")},
             {"device-id", cf_data("1b9a0000")},
             {"class-code", cf_data("40030c00")}}),
      entry(11, "XHC@14000000", "AppleIntelCNLUSBXHCI",
            {"AppleUSBXHCIPCI", "AppleUSBXHCI", "AppleUSBHostController", "IOService"}, 10),
      entry(20, "HS01@14100000", "AppleUSB20XHCIPort", kPort20, 11,
            {{"port", cf_data("01000000")},
             {"UsbConnector", cf_int(3)},
             {"UsbCompanionPortNumber", cf_data("11000000")},
             {"acpi-path", cf_string("IOACPIPlane:/_SB/PCI0@0/XHC@140000/RHUB@0/HS01@1")}}),
      entry(21, "SS01@14b00000", "AppleUSB30XHCIPort", kPort20, 11,
            {{"port", cf_data("11000000")},
             {"UsbConnector", cf_int(3)},
             {"UsbCompanionPortNumber", cf_data("01000000")}}),
      // Unnamed by the firmware: its key is its protocol and number; "usb-port-number" wins
      // over the older "port".
      entry(22, "AppleUSB20XHCIPort@14200000", "AppleUSB20XHCIPort", kPort20, 11,
            {{"usb-port-number", cf_data("02000000")},
             {"port", cf_data("09000000")},
             {"UsbConnector", cf_int(255)}}),
      entry(23, "HS03@14300000", "AppleUSB20XHCIPort", kPort20, 11,
            {{"UsbConnector", cf_int(42)}, {"UsbCompanionPortNumber", cf_data("13000000")}}),
      entry(24, "HS04@14400000", "AppleUSB20XHCIPort", kPort20, 11,
            {{"port", cf_data("04000000")},
             {"UsbConnector", cf_int(3)},
             {"UsbConnectable", Json{{"bool", false}}}}),
      entry(30, "Ultra Fit@14100000", "IOUSBHostDevice", {"IOService"}, 20,
            {{"idVendor", cf_int(0x0781)},
             {"idProduct", cf_int(0x5583)},
             {"USB Product Name", cf_string("Ultra Fit  ")},
             {"Device Speed", cf_int(2)},
             {"USBSpeed", cf_int(4)}}),
      entry(31, "Receiver@14200000", "IOUSBHostDevice", {"IOService"}, 22,
            {{"kUSBProductString", cf_string("Receiver")}, {"USBSpeed", cf_int(2)}}),
      // A port of the hub in HS01's device: what sits behind a hub is not listed.
      entry(32, "AppleUSB20HubPort@14110000", "AppleUSB20HubPort",
            {"AppleUSBHubPort", "AppleUSBHostPort", "IOService"}, 30,
            {{"port", cf_data("01000000")}}),
      entry(40, "usb-drd0@382280000", "AppleARMIODevice", {"IOService"}, 0),
      entry(41, "AppleT8103USBXHCI@00000000", "AppleT8103USBXHCI",
            {"AppleUSBXHCIARM", "AppleUSBXHCI", "AppleUSBHostController", "IOService"}, 40),
      entry(42, "usb-drd0-port-hs@00100000", "AppleUSB20XHCIARMPort", kPort20, 41,
            {{"port", cf_data("01000000")},
             {"UsbIOPort", cf_string(kTypeC)},
             {"UsbProtocolCompanion (3.x)", cf_string(kSsPath)}}),
      entry(43, "usb-drd0-port-ss@00200000", "AppleUSB30XHCIARMPort", kPort20, 41,
            {{"port", cf_data("02000000")},
             {"UsbIOPort", cf_string(kTypeC)},
             {"UsbProtocolCompanion (2.0)", cf_string("IOService:/AppleARMPE/gone@0")}}),
  };
  all.back()["paths"] = Json::array({kSsPath});
  return all;
}

constexpr const char* kOfflineUsb =
    R"j([{"300/C240 Series Chipset Family USB 3.1 xHCI":{"Device ID":"0xa36d","Vendor":"0x8086","Type":"xHCI",)j"
    R"j("ACPI Path":"\\_SB.PCI0.XHC","PCI Path":"PciRoot(0x0)/Pci(0x14,0x0)","Ports":{)j"
    R"j("HS01":{"Number":"1","Protocol":"USB 2.0","Companion":"SS01","Connection":"External",)j"
    R"j("Connector":"Type-A","ACPI Path":"\\_SB.PCI0.XHC.RHUB.HS01","Device":{"Name":"Ultra Fit",)j"
    R"j("Vendor":"0x0781","Product ID":"0x5583","Speed":"480 Mbit/s"}},)j"
    R"j("USB 2.0 Port 2":{"Number":"2","Protocol":"USB 2.0","Connection":"Internal",)j"
    R"j("Device":{"Name":"Receiver","Speed":"1.5 Mbit/s"}},)j"
    R"j("HS04":{"Number":"4","Protocol":"USB 2.0","Connection":"Not used"},)j"
    R"j("HS03":{"Protocol":"USB 2.0"},)j"
    R"j("SS01":{"Number":"17","Protocol":"USB 3","Companion":"HS01","Connection":"External",)j"
    R"j("Connector":"Type-A"}}}},)j"
    R"j({"usb-drd0":{"Type":"xHCI","Ports":{)j"
    R"j("usb-drd0-port-hs":{"Number":"1","Protocol":"USB 2.0","Companion":"usb-drd0-port-ss",)j"
    R"j("Connection":"External","Connector":"Type-C"},)j"
    R"j("usb-drd0-port-ss":{"Number":"2","Protocol":"USB 3","Connection":"External",)j"
    R"j("Connector":"Type-C"}}}}])j";

TEST(MacUsb, ControllersPortsAndDevicesOffline) {
  MacRig rig(mac_section(registry()));
  rig.manager().usb_info();
  EXPECT_EQ(rig.info["USB"].dump(), kOfflineUsb);
  EXPECT_TRUE(rig.pci.calls.empty());
  rig.expect_balanced();
}

TEST(MacUsb, EveryBrokenPortAndDeviceHasItsLineAndRecord) {
  MacRig rig(mac_section(registry()));
  rig.manager().usb_info();
  const char* const red[] = {
      "--> [USB]: Failed to obtain the number of USB port HS03 – ignoring! — (IOKit)",
      "--> [USB]: Unknown connector type 42 of USB port HS03 – ignoring! — (IOKit)",
  };
  for (const char* line : red) EXPECT_TRUE(rig.has_line(line, "red")) << line;
  // Offline, the controller is named from the built-in list, not given its fallback name.
  EXPECT_TRUE(rig.has_line("--> [USB]: Named from the built-in PCI ID database (2026.08.22)",
                           "green"));
  EXPECT_NE(rig.debug_text().find(
                color_text("--> [USB]: Failed to obtain vendor/product ID of USB device on port "
                           "USB 2.0 Port 2 – ignoring! — (IOKit)",
                           "red") +
                "\n\t^^^^^^^'idVendor' is missing or not a number\n"),
            std::string::npos);
  EXPECT_NE(rig.debug_text().find(
                color_text("--> [USB]: Companion of USB port usb-drd0-port-ss names no port – "
                           "ignoring! — (IOKit)",
                           "red") +
                "\n\t^^^^^^^IOService:/AppleARMPE/gone@0\n"),
            std::string::npos);
  EXPECT_NE(rig.debug_text().find(
                color_text("--> [USB]: Companion of USB port HS03 names no port – ignoring! — "
                           "(IOKit)",
                           "red") +
                "\n\t^^^^^^^number 19\n"),
            std::string::npos);
  EXPECT_EQ(rig.log(),
            "mac | ERROR: Failed to obtain port number of USB port HS03 (IOKit)\n"
            "mac | WARNING: Unknown connector type 42 of USB port HS03 (IOKit)\n"
            "mac | ERROR: Failed to obtain vendor/product id for USB device on port USB 2.0 Port 2 "
            "(IOKit)\n"
            "\t^^^^^^^^^'idVendor' is missing or not a number\n"
            "mac | WARNING: Companion of USB port HS03 names no port (IOKit)\n"
            "\t^^^^^^^^^number 19\n"
            "mac | WARNING: Companion of USB port usb-drd0-port-ss names no port (IOKit)\n"
            "\t^^^^^^^^^IOService:/AppleARMPE/gone@0\n");
  rig.expect_balanced();
}

TEST(MacUsb, UnreadablePortsAndDevicesAreLeftOutWithALineAndARecord) {
  // A port and a device whose properties cannot be read, and an unnamed port without a
  // number, which messages name by its registry name.
  auto all = registry();
  all.push_back(entry(25, "HS07@14700000", "AppleUSB20XHCIPort", kPort20, 11, nullptr));
  all.push_back(entry(26, "AppleUSB20XHCIPort@14800000", "AppleUSB20XHCIPort", kPort20, 11,
                      {{"UsbConnector", cf_int(0)}}));
  all.push_back(entry(33, "Stick@14400000", "IOUSBHostDevice", {"IOService"}, 24, nullptr));
  MacRig rig(mac_section(all));
  rig.manager().usb_info();
  const auto& ports = rig.info["USB"][0].begin().value()["Ports"];
  EXPECT_FALSE(ports.contains("HS07"));
  EXPECT_FALSE(ports["HS04"].contains("Device"));
  EXPECT_EQ(ports["USB 2.0 Port"].dump(),
            R"({"Protocol":"USB 2.0","Connection":"External","Connector":"Type-A"})");
  for (const char* line :
       {"--> [USB]: Failed to obtain information of USB port HS07 – ignoring! — (IOKit)",
        "--> [USB]: Failed to obtain the number of USB port AppleUSB20XHCIPort@14800000 – "
        "ignoring! — (IOKit)",
        "--> [USB]: Failed to obtain information of USB device on port HS04 – ignoring! — "
        "(IOKit)"}) {
    EXPECT_TRUE(rig.has_line(line, "red")) << line;
  }
  const std::string log = rig.log();
  for (const char* record :
       {"mac | ERROR: Failed to obtain properties of USB port HS07 (IOKit)\n",
        "mac | ERROR: Failed to obtain port number of USB port AppleUSB20XHCIPort@14800000 "
        "(IOKit)\n",
        "mac | ERROR: Failed to obtain properties of USB device on port HS04 (IOKit)\n"}) {
    EXPECT_NE(log.find(record), std::string::npos) << record;
  }
  rig.expect_balanced();
}

TEST(MacUsb, OnlineTheLookupNamesControllersAndDevices) {
  MacRig rig(mac_section(registry()), /*offline_mode=*/false);
  rig.pci.names[{"a36d", "8086", "pci"}] =
      PciName{"Cannon Lake PCH USB 3.1 xHCI Host Controller", std::nullopt};
  rig.manager().usb_info();
  // The controller by its PCI IDs, then the one device with IDs by its USB IDs; neither the
  // USB4 router nor the device without IDs is looked up.
  const std::vector<testing::FakePCIIDs::Key> calls = {{"a36d", "8086", "pci"},
                                                       {"5583", "0781", "usb"}};
  EXPECT_EQ(rig.pci.calls, calls);
  EXPECT_EQ(rig.info["USB"][0].begin().key(), "Cannon Lake PCH USB 3.1 xHCI Host Controller");
  // Unknown to the lookup: the device keeps its own product string.
  EXPECT_EQ(rig.info["USB"][0].begin().value()["Ports"]["HS01"]["Device"]["Name"], "Ultra Fit");
  rig.expect_balanced();
}

TEST(MacUsb, AFailedLookupFallsBackWithAWarning) {
  MacRig rig(mac_section(registry()), /*offline_mode=*/false);
  rig.pci.fail = true;
  rig.manager().usb_info();
  EXPECT_EQ(rig.info["USB"][0].begin().key(), "300/C240 Series Chipset Family USB 3.1 xHCI");
  EXPECT_EQ(rig.info["USB"][0].begin().value()["Ports"]["HS01"]["Device"]["Name"], "Ultra Fit");
  const std::string log = rig.log();
  EXPECT_NE(log.find("mac | WARNING: Failed to obtain model for USB controller (IOKit) – "
                     "Non-critical, ignoring\n\t^^^^^^^^^lookup failed\n"),
            std::string::npos);
  EXPECT_NE(log.find("mac | WARNING: Failed to obtain model for USB device (IOKit) – "
                     "Non-critical, ignoring\n\t^^^^^^^^^lookup failed\n"),
            std::string::npos);
  rig.expect_balanced();
}

TEST(MacUsb, NoControllerGivesAnEmptyList) {
  MacRig rig(mac_section({entry(1, "PCI0@0", "IOACPIPlatformDevice", {"IOService"}, 0)}));
  rig.manager().usb_info();
  EXPECT_EQ(rig.info["USB"].dump(), "[]");
  EXPECT_TRUE(
      rig.has_line("--> [USB]: Successfully obtained list of USB controllers! — (IOKit)", "green"));
  rig.expect_balanced();
}

}  // namespace
}  // namespace corvane
