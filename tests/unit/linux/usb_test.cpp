// The USB step on small sysfs trees: the whole category from a tree as the kernel lays it out,
// online names, and every file the step reads broken in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/style.h"
#include "unit/linux/linux_harness.h"
#include "unit/linux/sysfs_tree.h"

namespace corvane::linux {
namespace {

using testing::LinuxHarness;
using testing::SysfsTree;
using testing::TempDir;

constexpr const char* kXhci = "sys/devices/pci0000:00/0000:00:14.0";
constexpr const char* kEhci = "sys/devices/pci0000:00/0000:00:1d.0";
constexpr const char* kBus = "/sys/bus/pci/devices/0000:00:14.0";

// An ACPI node for a port, with its path and _ADR.
std::string port_node(const SysfsTree& t, const std::string& name, const std::string& path,
                      const std::string& adr) {
  const std::string node = "sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/ports/" + name;
  t.write(node + "/path", path + "\n");
  t.write(node + "/adr", adr + "\n");
  return node;
}

// A USB device `dir` with its descriptor files; an empty text leaves that file out.
void usb_device(const SysfsTree& t, const std::string& dir, const std::string& vendor,
                const std::string& product_id, const std::string& product,
                const std::string& speed) {
  if (!vendor.empty()) t.write(dir + "/idVendor", vendor + "\n");
  if (!product_id.empty()) t.write(dir + "/idProduct", product_id + "\n");
  if (!product.empty()) t.write(dir + "/product", product + "\n");
  if (!speed.empty()) t.write(dir + "/speed", speed + "\n");
}

// A machine with one xHCI controller (a USB 2 and a USB 3 root hub) and one EHCI controller
// whose hub names its ports as kernels before 3.16 did, listed in the reverse of their PCI
// address order, beside functions of other classes that are no USB host controllers.
void lay_out(const SysfsTree& t) {
  // Listed first: an EHCI at a higher address.
  t.pci("pci0000:00/0000:00:1d.0", "0x8086", "0x1c26", "\\_SB_.PCI0.EHC1");
  t.write(std::string(kEhci) + "/class", "0x0c0320\n");
  t.write(std::string(kEhci) + "/usb3/speed", "480\n");
  t.write(std::string(kEhci) + "/usb3/version", " 2.00\n");
  const std::string old_port = std::string(kEhci) + "/usb3/3-0:1.0/port1";
  t.write(old_port + "/connect_type", "hardwired\n");
  t.link(old_port + "/firmware_node",
         port_node(t, "ehc1-pr10", "\\_SB_.PCI0.EHC1.HUBN.PR10", "0x00000001"));
  // The rate-matching hub, linked only from its side (`port`), as older kernels do.
  usb_device(t, std::string(kEhci) + "/usb3/3-1", "8087", "0024", "", "480");
  t.link(std::string(kEhci) + "/usb3/3-1/port", old_port);

  t.pci("pci0000:00/0000:00:14.0", "0x8086", "0xa0ed", "\\_SB_.PCI0.XHC_");
  t.write(std::string(kXhci) + "/class", "0x0c0330\n");
  const std::string hs01 = std::string(kXhci) + "/usb1/1-0:1.0/usb1-port1";
  const std::string hs02 = std::string(kXhci) + "/usb1/1-0:1.0/usb1-port2";
  const std::string ss01 = std::string(kXhci) + "/usb2/2-0:1.0/usb2-port1";
  const std::string unnamed = std::string(kXhci) + "/usb2/2-0:1.0/usb2-port2";
  t.write(std::string(kXhci) + "/usb1/speed", "480\n");
  t.write(std::string(kXhci) + "/usb1/version", " 2.00\n");
  t.write(std::string(kXhci) + "/usb2/speed", "5000\n");
  t.write(std::string(kXhci) + "/usb2/version", " 3.00\n");
  t.write(hs01 + "/connect_type", "hotplug\n");
  t.link(hs01 + "/firmware_node", port_node(t, "hs01", "\\_SB_.PCI0.XHC_.RHUB.HS01", "0x00000001"));
  t.link(hs01 + "/peer", ss01);
  // Two devices the built-in USB list does not know, so their own strings name them, and a hub
  // it knows (in PR10 below).
  usb_device(t, std::string(kXhci) + "/usb1/1-1", "046d", "c5ff", "USB Receiver", "12");
  t.link(std::string(kXhci) + "/usb1/1-1/port", hs01);
  t.link(hs01 + "/device", std::string(kXhci) + "/usb1/1-1");
  t.write(hs02 + "/connect_type", "not used\n");
  t.link(hs02 + "/firmware_node", port_node(t, "hs02", "\\_SB_.PCI0.XHC_.RHUB.HS02", "0x00000002"));
  t.write(ss01 + "/connect_type", "hotplug\n");
  t.link(ss01 + "/firmware_node", port_node(t, "ss01", "\\_SB_.PCI0.XHC_.RHUB.SS01", "0x00000003"));
  t.link(ss01 + "/peer", hs01);
  t.mkdir("sys/devices/platform/USBC000:00/typec/port0");
  t.link(ss01 + "/connector", "sys/devices/platform/USBC000:00/typec/port0");
  // A product string as devices give them: blanks around it.
  usb_device(t, std::string(kXhci) + "/usb2/2-1", "0781", "5599", "  Ultra USB 3.0 ", "5000");
  t.link(std::string(kXhci) + "/usb2/2-1/port", ss01);
  t.link(ss01 + "/device", std::string(kXhci) + "/usb2/2-1");
  // A port the firmware describes with nothing: no ACPI node, connection unknown. A device
  // without IDs or product string sits in it.
  t.write(unnamed + "/connect_type", "unknown\n");
  t.mkdir(std::string(kXhci) + "/usb2/2-2");
  t.write(std::string(kXhci) + "/usb2/2-2/speed", "5000\n");
  t.link(std::string(kXhci) + "/usb2/2-2/port", unnamed);
  t.link(unnamed + "/device", std::string(kXhci) + "/usb2/2-2");

  // No host controllers: a GPU, a USB4 host router, a USB device-mode function.
  for (const auto& [slot, cls] : {std::pair{"0000:00:02.0", "0x030000"},
                                  std::pair{"0000:00:0d.2", "0x0c0340"},
                                  std::pair{"0000:00:14.1", "0x0c03fe"}}) {
    const auto dir = t.pci(std::string("pci0000:00/") + slot, "0x8086", "0x0001");
    t.write(dir + "/class", std::string(cls) + "\n");
    t.mkdir(dir + "/usb9");
  }
}

const char* const kExpected = R"json([
  {"500 Series Chipset Family On-Package USB 3.2 Gen 2x1 (10 Gbs) xHCI Host Controller": {
    "Device ID": "0xa0ed", "Vendor": "0x8086", "Type": "xHCI",
    "ACPI Path": "\\_SB_.PCI0.XHC_", "PCI Path": "PciRoot(0x0)/Pci(0x14,0x0)",
    "Ports": {
      "HS01": {"Number": "1", "Protocol": "USB 2.0", "Companion": "SS01", "Connection": "External",
                         "ACPI Path": "\\_SB_.PCI0.XHC_.RHUB.HS01",
                         "Device": {"Name": "USB Receiver", "Vendor": "0x046d",
                                    "Product ID": "0xc5ff", "Speed": "12 Mbit/s"}},
      "HS02": {"Number": "2", "Protocol": "USB 2.0", "Connection": "Not used",
                         "ACPI Path": "\\_SB_.PCI0.XHC_.RHUB.HS02"},
      "SS01": {"Number": "3", "Protocol": "USB 3", "Companion": "HS01", "Connection": "External",
                       "Connector": "Type-C", "ACPI Path": "\\_SB_.PCI0.XHC_.RHUB.SS01",
                       "Device": {"Name": "Ultra USB 3.0", "Vendor": "0x0781",
                                  "Product ID": "0x5599", "Speed": "5 Gbit/s"}},
      "USB 3 Port 2": {"Protocol": "USB 3",
                       "Device": {"Name": "Unknown USB Device", "Speed": "5 Gbit/s"}}}}},
  {"6 Series/C200 Series Chipset Family USB Enhanced Host Controller #1": {
    "Device ID": "0x1c26", "Vendor": "0x8086", "Type": "EHCI",
    "ACPI Path": "\\_SB_.PCI0.EHC1", "PCI Path": "PciRoot(0x0)/Pci(0x1d,0x0)",
    "Ports": {
      "PR10": {"Number": "1", "Protocol": "USB 2.0", "Connection": "Internal",
               "ACPI Path": "\\_SB_.PCI0.EHC1.HUBN.PR10",
               "Device": {"Name": "Integrated Rate Matching Hub", "Vendor": "0x8087",
                          "Product ID": "0x0024", "Speed": "480 Mbit/s"}}}}}
])json";

TEST(UsbStep, WholeCategoryFromATreeShapedLikeTheKernels) {
  TempDir root;
  SysfsTree t(root);
  lay_out(t);
  LinuxHarness h(root.path());
  h.manager().usb_info();
  // The unnamed xHCI port has no raw number, so the four are listed USB 2 first, each by its
  // number on its hub; it alone is keyed by its protocol and number.
  Report expected = Report::parse(kExpected);
  EXPECT_EQ(h.info["USB"].dump(2), expected.dump(2));
  EXPECT_TRUE(h.pci.calls.empty());  // offline
}


// A port of the first listed controller (the xHCI), for the checks below.
const Report& port_of(const Report& info, const std::string& key) {
  return info["USB"][0].front()["Ports"][key];
}

TEST(UsbStep, EachFailureCostsOnlyItsFieldWithARedLineAndALogRecord) {
  namespace fs = std::filesystem;
  const std::string port1 = std::string(kXhci) + "/usb1/1-0:1.0/usb1-port1";
  const std::string bus_port1 = std::string(kBus) + "/usb1/1-0:1.0/usb1-port1";
  struct Case {
    const char* name;
    std::function<void(const SysfsTree&, const fs::path&)> breakage;
    std::string what;   // "Failed to obtain {what}"
    std::string error;  // after the carets
    std::function<void(const Report&)> check;
    bool skipping = false;
  };
  const auto unreadable = [](const std::string& rel) {
    return [rel](const SysfsTree& t, const fs::path& root) {
      fs::remove(root / rel);
      t.mkdir(rel);
    };
  };
  const auto missing = [](const std::string& rel) {
    return [rel](const SysfsTree&, const fs::path& root) { fs::remove(root / rel); };
  };
  const std::string node = "sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/ports/hs01";
  const std::vector<Case> cases = {
      {"class unreadable", unreadable(std::string(kXhci) + "/class"),
       "class of PCI device 0000:00:14.0", std::string(kBus) + "/class: Is a directory",
       [](const Report& info) {
         ASSERT_EQ(info["USB"].size(), 1u);
         EXPECT_EQ(info["USB"][0].front()["Type"], "EHCI");
       },
       true},
      {"vendor unreadable", unreadable(std::string(kXhci) + "/vendor"),
       "IDs of USB controller 0000:00:14.0", std::string(kBus) + "/vendor: Is a directory",
       [](const Report& info) {
         const auto& fields = info["USB"][0].front();
         EXPECT_FALSE(fields.contains("Device ID"));
         EXPECT_FALSE(fields.contains("Vendor"));
         EXPECT_EQ(fields["Type"], "xHCI");
         EXPECT_EQ(fields["Ports"].size(), 4u);
       }},
      {"no root hub: no driver bound",
       [](const SysfsTree&, const fs::path& root) {
         fs::remove_all(root / kXhci / "usb1");
         fs::remove_all(root / kXhci / "usb2");
       },
       "root hubs of USB controller 0000:00:14.0",
       std::string(kBus) + ": no usbN entry (no driver bound)",
       [](const Report& info) { EXPECT_FALSE(info["USB"][0].front().contains("Ports")); }},
      {"root hub speed unreadable: the version tells", unreadable(std::string(kXhci) + "/usb1/speed"),
       "speed of root hub usb1", std::string(kBus) + "/usb1/speed: Is a directory",
       [](const Report& info) { EXPECT_EQ(port_of(info, "HS01")["Protocol"], "USB 2.0"); }},
      {"root hub speed and version missing",
       [](const SysfsTree&, const fs::path& root) {
         fs::remove(root / kXhci / "usb2/speed");
         fs::remove(root / kXhci / "usb2/version");
       },
       "version of root hub usb2",
       std::string(kBus) + "/usb2/version: No such file or directory",
       [](const Report& info) {
         EXPECT_FALSE(port_of(info, "SS01").contains("Protocol"));
         EXPECT_TRUE(info["USB"][0].front()["Ports"].contains("USB Port 2"));
       }},
      {"root hub's ports unlisted",
       [](const SysfsTree& t, const fs::path& root) {
         fs::remove_all(root / kXhci / "usb2/2-0:1.0");
         t.write(std::string(kXhci) + "/usb2/2-0:1.0", "");
       },
       "ports of root hub usb2", std::string(kBus) + "/usb2/2-0:1.0: Not a directory",
       [](const Report& info) { EXPECT_EQ(info["USB"][0].front()["Ports"].size(), 2u); }},
      {"port without firmware node", missing(std::string(kXhci) + "/usb1/1-0:1.0/usb1-port2/firmware_node"),
       "ACPI node of port usb1-port2",
       std::string(kBus) + "/usb1/1-0:1.0/usb1-port2/firmware_node: No such file or directory",
       [](const Report& info) {
         const auto& port = port_of(info, "USB 2.0 Port 2");
         EXPECT_FALSE(port.contains("Number"));
         EXPECT_FALSE(port.contains("ACPI Path"));
         EXPECT_EQ(port["Connection"], "Not used");
       }},
      {"ACPI path unreadable", unreadable(node + "/path"), "ACPI path of port usb1-port1",
       bus_port1 + "/firmware_node/path: Is a directory",
       [](const Report& info) {
         EXPECT_EQ(port_of(info, "USB 2.0 Port 1")["Number"], "1");
         EXPECT_EQ(port_of(info, "SS01")["Companion"], "USB 2.0 Port 1");
       }},
      {"ACPI address unreadable", unreadable(node + "/adr"), "ACPI address of port usb1-port1",
       bus_port1 + "/firmware_node/adr: Is a directory",
       [](const Report& info) { EXPECT_FALSE(port_of(info, "HS01").contains("Number")); }},
      {"ACPI address not a number",
       [node](const SysfsTree& t, const fs::path&) { t.write(node + "/adr", "0xzz\n"); },
       "ACPI address of port usb1-port1", bus_port1 + "/firmware_node/adr: not a number: 0xzz",
       [](const Report& info) { EXPECT_FALSE(port_of(info, "HS01").contains("Number")); }},
      {"connect_type unreadable", unreadable(port1 + "/connect_type"),
       "connection type of port usb1-port1", bus_port1 + "/connect_type: Is a directory",
       [](const Report& info) { EXPECT_FALSE(port_of(info, "HS01").contains("Connection")); }},
      {"connect_type missing", missing(port1 + "/connect_type"),
       "connection type of port usb1-port1",
       bus_port1 + "/connect_type: No such file or directory",
       [](const Report& info) { EXPECT_FALSE(port_of(info, "HS01").contains("Connection")); }},
      {"dangling peer",
       [port1](const SysfsTree&, const fs::path& root) {
         fs::remove(root / port1 / "peer");
         fs::create_symlink("../../../usb9/9-0:1.0/usb9-port1", root / port1 / "peer");
       },
       "companion of port usb1-port1", bus_port1 + "/peer: the link leads nowhere",
       [](const Report& info) {
         EXPECT_FALSE(port_of(info, "HS01").contains("Companion"));
         EXPECT_EQ(port_of(info, "SS01")["Companion"], "HS01");
       }},
      {"peer that is no port",
       [port1](const SysfsTree&, const fs::path& root) {
         fs::remove(root / port1 / "peer");
         fs::create_symlink("../../../../0000:00:1d.0", root / port1 / "peer");
       },
       "companion of port HS01",
       bus_port1 + "/peer: /sys/devices/pci0000:00/0000:00:1d.0 is no port of a USB controller",
       [](const Report& info) { EXPECT_FALSE(port_of(info, "HS01").contains("Companion")); }},
      {"dangling device link",
       [port1](const SysfsTree&, const fs::path& root) {
         fs::remove(root / port1 / "device");
         fs::create_symlink("../../1-7", root / port1 / "device");
       },
       "device of port usb1-port1", bus_port1 + "/device: the link leads nowhere",
       [](const Report& info) { EXPECT_FALSE(port_of(info, "HS01").contains("Device")); }},
      {"device without speed", missing(std::string(kXhci) + "/usb1/1-1/speed"),
       "speed of device on port usb1-port1",
       bus_port1 + "/device/speed: No such file or directory",
       [](const Report& info) {
         EXPECT_EQ(port_of(info, "HS01")["Device"],
                   Report::parse(R"({"Name": "USB Receiver", "Vendor": "0x046d",
                                     "Product ID": "0xc5ff"})"));
       }},
      {"device vendor unreadable", unreadable(std::string(kXhci) + "/usb1/1-1/idVendor"),
       "vendor ID of device on port usb1-port1", bus_port1 + "/device/idVendor: Is a directory",
       [](const Report& info) {
         EXPECT_EQ(port_of(info, "HS01")["Device"],
                   Report::parse(R"({"Name": "USB Receiver", "Product ID": "0xc5ff",
                                     "Speed": "12 Mbit/s"})"));
       }},
      {"device product ID missing", missing(std::string(kXhci) + "/usb1/1-1/idProduct"),
       "product ID of device on port usb1-port1",
       bus_port1 + "/device/idProduct: No such file or directory",
       [](const Report& info) {
         EXPECT_FALSE(port_of(info, "HS01")["Device"].contains("Product ID"));
       }},
      {"device vendor not an ID",
       [](const SysfsTree& t, const fs::path&) {
         t.write(std::string(kXhci) + "/usb1/1-1/idVendor", "46d\n");
       },
       "vendor ID of device on port usb1-port1", bus_port1 + "/device/idVendor: not a USB ID: 46d",
       [](const Report& info) { EXPECT_FALSE(port_of(info, "HS01")["Device"].contains("Vendor")); }},
      {"device product string unreadable", unreadable(std::string(kXhci) + "/usb1/1-1/product"),
       "product string of device on port usb1-port1",
       bus_port1 + "/device/product: Is a directory",
       [](const Report& info) {
         EXPECT_EQ(port_of(info, "HS01")["Device"]["Name"], "Unknown USB Device");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    SysfsTree t(root);
    lay_out(t);
    c.breakage(t, root.path());
    LinuxHarness h(root.path());
    h.manager().usb_info();
    const std::string line =
        color_text("--> [USB]: Failed to obtain " + c.what +
                       (c.skipping ? " – skipping!" : " – ignoring!") + " — (SYS_FS/USB)",
                   "red") +
        "\n\t^^^^^^^" + c.error;
    EXPECT_NE(h.debug.str().find(line), std::string::npos) << h.debug.str();
    const std::string record = "linux | ERROR: Failed to obtain " + c.what +
                               " (SYS_FS/USB)\n\t^^^^^^^^^" + c.error;
    EXPECT_NE(h.log().find(record), std::string::npos) << h.log();
    ASSERT_TRUE(h.info.contains("USB"));
    c.check(h.info);
  }
}

TEST(UsbStep, AMissingProductStringIsNoFailure) {
  TempDir root;
  SysfsTree t(root);
  lay_out(t);
  std::filesystem::remove(root.path() / kXhci / "usb1/1-1/product");
  LinuxHarness h(root.path());
  h.manager().usb_info();
  EXPECT_EQ(port_of(h.info, "HS01")["Device"]["Name"], "Unknown USB Device");
  EXPECT_EQ(h.debug.str().find("product string"), std::string::npos);
  EXPECT_EQ(h.log().find("product string"), std::string::npos);
}

TEST(UsbStep, WithoutPciDevicesTheCategoryIsAbsent) {
  TempDir root;
  SysfsTree t(root);
  t.mkdir("sys/devices");
  LinuxHarness h(root.path());
  h.manager().usb_info();
  EXPECT_FALSE(h.info.contains("USB"));
  EXPECT_NE(h.debug.str().find(
                color_text("--> [USB]: PCI devices are not enumerated – ignoring! — (SYS_FS/USB)",
                           "red") +
                "\n\t^^^^^^^/sys/bus/pci/devices: No such file or directory"),
            std::string::npos)
      << h.debug.str();
  EXPECT_NE(h.log().find("linux | ERROR: Failed to enumerate PCI devices for USB controllers "
                         "(SYS_FS/USB)\n\t^^^^^^^^^/sys/bus/pci/devices: No such file or "
                         "directory"),
            std::string::npos);
  // With the listing but no USB host controller there is nothing to list either.
  TempDir other;
  SysfsTree u(other);
  const auto dir = u.pci("pci0000:00/0000:00:02.0", "0x8086", "0x9a49");
  u.write(dir + "/class", "0x030000\n");
  LinuxHarness g(other.path());
  g.manager().usb_info();
  EXPECT_FALSE(g.info.contains("USB"));
}

TEST(UsbStep, OnlineNamesFromTheLookupThenTheDeviceItself) {
  TempDir root;
  SysfsTree t(root);
  lay_out(t);
  LinuxHarness h(root.path(), "x86_64", /*offline_mode=*/false);
  h.pci.names[{"a0ed", "8086", "pci"}] = {std::string("Tiger Lake-LP USB 3.2 xHCI"), {}};
  h.pci.names[{"c5ff", "046d", "usb"}] = {std::string("Unifying Receiver"), {}};
  h.manager().usb_info();
  const auto& usb = h.info["USB"];
  EXPECT_EQ(usb[0].begin().key(), "Tiger Lake-LP USB 3.2 xHCI");
  // Found by no lookup: the built-in list names it.
  EXPECT_EQ(usb[1].begin().key(), "6 Series/C200 Series Chipset Family USB Enhanced Host Controller #1");
  EXPECT_EQ(port_of(h.info, "HS01")["Device"]["Name"], "Unifying Receiver");
  // Not found: the device's own product string, trimmed.
  EXPECT_EQ(port_of(h.info, "SS01")["Device"]["Name"], "Ultra USB 3.0");
  // Each controller is looked up before the devices in its ports (the listing order of the
  // controllers is the file system's); a device without IDs is not looked up.
  using Key = testing::FakePCIIDs::Key;
  const auto at = [&](const Key& key) {
    return std::find(h.pci.calls.begin(), h.pci.calls.end(), key) - h.pci.calls.begin();
  };
  auto calls = h.pci.calls;
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<Key>{{"0024", "8087", "usb"},
                                     {"1c26", "8086", "pci"},
                                     {"5599", "0781", "usb"},
                                     {"a0ed", "8086", "pci"},
                                     {"c5ff", "046d", "usb"}}));
  EXPECT_LT(at({"1c26", "8086", "pci"}), at({"0024", "8087", "usb"}));
  EXPECT_LT(at({"a0ed", "8086", "pci"}), at({"c5ff", "046d", "usb"}));
  // A lookup that fails costs the name only.
  LinuxHarness failing(root.path(), "x86_64", false);
  failing.pci.fail = true;
  failing.manager().usb_info();
  EXPECT_EQ(port_of(failing.info, "HS01")["Device"]["Name"], "USB Receiver");
  EXPECT_NE(failing.log().find("linux | WARNING: Failed to obtain model for USB device "
                               "(SYS_FS/USB) – Non-critical, ignoring"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::linux
