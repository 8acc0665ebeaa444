// The Windows USB step: its text rules, the hub answers of a capture, and the failures of a hub,
// a port and a device node, each with its exact lines, over the replay of a small machine.
#include <gtest/gtest.h>

#include <functional>

#include "capture/capture.h"
#include "capture/windows_replay.h"
#include "capture/windows_usb_hubs.h"
#include "platform/windows/usb_rules.h"
#include "unit/windows/windows_rig.h"

namespace corvane {
namespace {

using testing::WindowsRig;
using Json = nlohmann::ordered_json;

TEST(UsbRules, ControllerTypeFromTheClassCode) {
  struct Case {
    std::vector<std::string> ids;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {{"PCI\\VEN_8086&DEV_51ED&REV_01", "PCI\\VEN_8086&CC_0C0330", "PCI\\CC_0C0330",
        "PCI\\CC_0C03"},
       "xHCI"},
      {{"PCI\\CC_0C0320"}, "EHCI"},
      {{"pci\\cc_0c0310"}, "OHCI"},  // letter case does not count
      {{"PCI\\CC_0C0300"}, "UHCI"},
      {{"PCI\\CC_0C0340", "PCI\\CC_0C03"}, std::nullopt},  // a USB4 host router
      {{"PCI\\CC_0C03FE"}, std::nullopt},                  // a device-mode function
      {{"PCI\\VEN_8086&CC_0C0330"}, std::nullopt},         // the vendor's form alone
      {{"PCI\\CC_0C0500"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids.empty() ? "none" : c.ids.front());
    EXPECT_EQ(windows::usb_controller_type(c.ids), c.type);
  }
}

TEST(UsbRules, PciNumbersFromTheLocationInformation) {
  using N = std::array<unsigned, 3>;
  const std::pair<const char*, std::optional<N>> cases[] = {
      {"PCI bus 0, device 20, function 0", N{0, 20, 0}},
      {"PCI-Bus 10, Gerät 0, Funktion 3", N{10, 0, 3}},  // German Windows
      {"PCI bus 1, device 0", std::nullopt},
      {"PCI bus 1, device 0, function 0, slot 4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, numbers] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(windows::pci_location_numbers(text), numbers);
  }
}

TEST(UsbRules, PortNamedByAnAcpiLocationPath) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::optional<std::pair<std::string, std::string>> port;
  };
  using P = std::pair<std::string, std::string>;
  const Case cases[] = {
      {"Intel root port",
       {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)",
        "ACPI(_SB_)#ACPI(PC00)#ACPI(XHCI)#ACPI(RHUB)#ACPI(HS01)"},
       P{"HS01", "\\_SB.PC00.XHCI.RHUB.HS01"}},
      {"names keep their underscores",
       {"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(SS01)"},
       P{"SS01", "\\_SB.PCI0.XHC_.RHUB.SS01"}},
      {"a port behind PCI nodes is not named",
       {"ACPI(_SB_)#ACPI(PCI0)#ACPI(GPP1)#PCI(0002)#PCI(0400)#PCI(0000)#USBROOT(0)#USB(3)"},
       std::nullopt},
      {"a device behind a hub is not named",
       {"ACPI(_SB_)#ACPI(PC00)#ACPI(XHCI)#ACPI(RHUB)#ACPI(HS02)#USB(1)"},
       std::nullopt},
      {"the second path may be the ACPI one",
       {"PCIROOT(0)#PCI(0D00)#USBROOT(0)#USB(3)",
        "acpi(_SB_)#acpi(PC00)#acpi(TXHC)#acpi(RHUB)#acpi(SS02)"},
       P{"SS02", "\\_SB.PC00.TXHC.RHUB.SS02"}},
      {"the root alone names nothing", {"ACPI(_SB_)"}, std::nullopt},
      {"an empty node", {"ACPI(_SB_)#ACPI()#ACPI(HS01)"}, std::nullopt},
      {"no paths", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto port = windows::usb_port_acpi(c.paths);
    ASSERT_EQ(port.has_value(), c.port.has_value());
    if (port) {
      EXPECT_EQ((P{port->name, port->path}), *c.port);
    }
  }
}

TEST(UsbRules, HubNamesCompareWithoutCaseAndPrefix) {
  const std::string hub = "USB#ROOT_HUB30#4&2a6b1c3d&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  EXPECT_TRUE(windows::same_usb_hub(
      hub, "\\\\?\\usb#root_hub30#4&2A6B1C3D&0&0#{F18A0E88-C30C-11D0-8815-00A0C906BED8}"));
  EXPECT_TRUE(windows::same_usb_hub("\\??\\" + hub, hub));
  EXPECT_FALSE(windows::same_usb_hub(
      hub, "USB#ROOT_HUB30#4&1f3e5d7a&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}"));
}

// ---------------------------------------------------------------------------------------------
// A small machine: one xHCI controller with three ports, a keyboard in the first. Its IDs are
// ones the built-in lists do not hold, so the names come from the fallbacks.

constexpr const char* kController =
    "PCI\\VEN_8086&DEV_A3FE&SUBSYS_86941043&REV_10\\3&11583659&0&A0";
constexpr const char* kKeyboard = "USB\\VID_1B1C&PID_1BF0\\5&1F2A3B4C&0&1";
constexpr const char* kHub = "USB#ROOT_HUB30#4&3b2a1c0d&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

Json small_machine() {
  Json entity = {
      {"properties",
       {{"Name", {{"string", "USB xHCI Compliant Host Controller"}}},
        {"PNPDeviceID", {{"string", kController}}},
        {"CompatibleID",
         {{"string[]", {"PCI\\VEN_8086&DEV_A3FE&REV_10", "PCI\\CC_0C0330", "PCI\\CC_0C03"}}}}}},
      {"device_properties",
       {{"DEVPKEY_Device_LocationPaths",
         {{"type", "DEVPROP_TYPE_STRING_LIST"},
          {"data", {"PCIROOT(0)#PCI(1400)", "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)"}}}},
        {"DEVPKEY_Device_LocationInfo",
         {{"type", "DEVPROP_TYPE_STRING"}, {"data", "PCI bus 0, device 20, function 0"}}}}}};
  Json usb2 = {{"usb110", true}, {"usb200", true}};
  Json hub = {
      {"name", kHub},
      {"port_count", 3},
      {"ports",
       {{"1",
         {{"connection",
           {{"status", 1}, {"vendor", "0x1b1c"}, {"product", "0x1bf0"}, {"speed", 1}}},
          {"protocols", usb2},
          {"connector", {{"user_connectable", false}}},
          {"driver_key",
           {{"key", "{36fc9e60-c465-11cf-8056-444553540000}\\0003"}, {"node", kKeyboard}}}}},
        {"2",
         {{"protocols", usb2},
          {"connector",
           {{"user_connectable", true}, {"companion_port", 3}, {"companion_hub", kHub}}}}},
        {"3",
         {{"protocols", {{"usb300", true}}},
          {"connector",
           {{"user_connectable", true}, {"companion_port", 2}, {"companion_hub", kHub}}}}}}}};
  Json node = {{"properties",
                {{"DEVPKEY_Device_LocationPaths",
                  {{"type", "DEVPROP_TYPE_STRING_LIST"},
                   {"data",
                    {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)",
                     "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS01)"}}}},
                 {"DEVPKEY_Device_BusReportedDeviceDesc",
                  {{"type", "DEVPROP_TYPE_STRING"},
                   {"data", "Gaming Keyboard K55 "}}}}}};  // padded, as devices do
  Json section = {
      {"wmi", {{"root/cimv2", {{"Win32_PnPEntity", {{"instances", Json::array({entity})}}}}}}},
      {"devnodes", {{kKeyboard, node}}},
      {"usb_hubs", {{kController, hub}}}};
  return section;
}

struct UsbRun {
  Report usb;
  std::string debug;
  std::vector<std::string> records;
};

UsbRun run_usb(const Json& section, bool with_hubs = true) {
  const auto problem = check_windows_section(section);
  EXPECT_FALSE(problem) << problem->pointer << ": " << problem->message;
  WmiReplay wmi(section);
  DeviceNodesReplay nodes(section);
  CpuidReplay cpuid(section);
  UsbHubsReplay hubs(section);
  WindowsRig rig;
  rig.manager_with(WindowsBackends{wmi, nodes, cpuid, with_hubs ? &hubs : nullptr}).usb_info();
  return {rig.info.contains("USB") ? rig.info["USB"] : Report(), rig.debug_text(), rig.records()};
}

const char* kPorts = R"json({
  "HS01": {"Number": "1", "Protocol": "USB 2.0", "Connection": "Internal",
           "ACPI Path": "\\_SB.PCI0.XHC_.RHUB.HS01",
           "Device": {"Name": "Gaming Keyboard K55", "Vendor": "0x1b1c", "Product ID": "0x1bf0",
                      "Speed": "12 Mbit/s"}},
  "USB 2.0 Port 2": {"Number": "2", "Protocol": "USB 2.0", "Companion": "USB 3 Port 3",
                     "Connection": "External"},
  "USB 3 Port 3": {"Number": "3", "Protocol": "USB 3", "Companion": "USB 2.0 Port 2",
                   "Connection": "External"}
})json";

Report controller(std::optional<Report> ports) {
  Report fields = Report::parse(R"json({"Device ID": "0xA3FE", "Vendor": "0x8086", "Type": "xHCI",
                                    "ACPI Path": "\\_SB.PCI0.XHC_", "PCI Path": "PciRoot(0x0)/Pci(0x14,0x0)"})json");
  if (ports) fields["Ports"] = *ports;
  Report list = Report::array();
  list.push_back(Report::object({{"Unknown USB Controller", fields}}));
  return list;
}

std::string red(const std::string& line, const std::string& error) {
  return color_text(line, "red") + "\n\t^^^^^^^" + error;
}

TEST(WindowsUsb, SmallMachineGivesItsControllerAndPorts) {
  const UsbRun run = run_usb(small_machine());
  EXPECT_EQ(run.usb.dump(2), controller(Report::parse(kPorts)).dump(2));
  EXPECT_TRUE(run.records.empty()) << run.records.front();
}

TEST(WindowsUsb, WithoutHubAnswersTheControllersHaveNoPorts) {
  // The machine's stack answers no hub I/O control (Wine): controllers alone, no message.
  const UsbRun run = run_usb(small_machine(), /*with_hubs=*/false);
  EXPECT_EQ(run.usb.dump(2), controller(std::nullopt).dump(2));
  EXPECT_TRUE(run.records.empty());
}

TEST(WindowsUsb, FailuresAreReportedPerControllerAndPort) {
  const std::string id = kController;
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string debug;                      // the red line with its error
    std::string record;                     // the one log record
    std::function<void(Report&)> expected;  // the small machine's ports, changed
  };
  const Case cases[] = {
      {"the hub will not open",
       [&](Json& s) {
         s["usb_hubs"][id] = {{"error", 5}, {"message", "Access is denied."}};
       },
       red("--> [USB]: Failed to open the root hub – ignoring! — (USB)",
           "Access is denied. (error 5)"),
       "win | WARNING: Failed to open the root hub of USB controller " + id +
           " (USB)\n\t^^^^^^^^^Access is denied. (error 5)",
       nullptr},
      {"the controller has no hub in the capture", [&](Json& s) { s["usb_hubs"].erase(id); },
       red("--> [USB]: Failed to open the root hub – ignoring! — (USB)",
           "The system cannot find the file specified. (error 2)"),
       "win | WARNING: Failed to open the root hub of USB controller " + id +
           " (USB)\n\t^^^^^^^^^The system cannot find the file specified. (error 2)",
       nullptr},
      {"the port count fails",
       [&](Json& s) {
         s["usb_hubs"][id]["port_count"] = {{"error", 31}};
       },
       red("--> [USB]: Failed to obtain the port count – ignoring! — (USB)", "error 31"),
       "win | WARNING: Failed to obtain the port count of USB controller " + id +
           " (USB)\n\t^^^^^^^^^error 31",
       nullptr},
      {"one port's connection information fails",
       [&](Json& s) {
         s["usb_hubs"][id]["ports"]["1"]["connection"] = {
             {"error", 31}, {"message", "A device attached to the system is not functioning."}};
       },
       red("--> [USB]: Failed to obtain the connection information of port 1 – ignoring! — "
           "(USB)",
           "A device attached to the system is not functioning. (error 31)"),
       "win | WARNING: Failed to obtain the connection information of port 1 of USB controller " +
           id + " (USB)\n\t^^^^^^^^^A device attached to the system is not functioning. (error 31)",
       [](Report& p) {
         // Nothing names the empty port, and Windows does not tell internal from unused.
         Report port = p["HS01"];
         port.erase("ACPI Path");
         port.erase("Device");
         port.erase("Connection");
         Report out = Report::object({{"USB 2.0 Port 1", port}});
         for (auto& [key, value] : p.items()) {
           if (key != "HS01") out[key] = value;
         }
         p = out;
       }},
      {"a device node without location paths",
       [&](Json& s) {
         s["devnodes"][kKeyboard]["properties"].erase("DEVPKEY_Device_LocationPaths");
       },
       red("--> [USB]: Failed to obtain the location paths of the device in port 1 – ignoring! "
           "— (USB)",
           "status code 37"),
       "win | WARNING: Failed to obtain the location paths of the device in port 1 of USB "
       "controller " +
           id + " (USB)\n\t^^^^^^^^^status code 37",
       [](Report& p) {
         // A device is attached, so the port is internal even without a name.
         Report port = p["HS01"];
         port.erase("ACPI Path");
         Report out = Report::object({{"USB 2.0 Port 1", port}});
         for (auto& [key, value] : p.items()) {
           if (key != "HS01") out[key] = value;
         }
         p = out;
       }},
      {"a device that answers no string",
       [&](Json& s) {
         s["devnodes"][kKeyboard]["properties"].erase("DEVPKEY_Device_BusReportedDeviceDesc");
       },
       red("--> [USB]: Failed to obtain the name of the device in port 1 – ignoring! — (USB)",
           "the device reported no product string"),
       "win | WARNING: Failed to obtain the name of the device in port 1 of USB controller " + id +
           " (USB)\n\t^^^^^^^^^the device reported no product string",
       [](Report& p) { p["HS01"]["Device"]["Name"] = "Unknown USB Device"; }},
      {"the driver key names no node",
       [&](Json& s) { s["usb_hubs"][id]["ports"]["1"]["driver_key"]["node"] = ""; },
       red("--> [USB]: Failed to find the device node of the device in port 1 – ignoring! — "
           "(USB)",
           "no device node has the driver key {36fc9e60-c465-11cf-8056-444553540000}\\0003"),
       "win | WARNING: Failed to find the device node of the device in port 1 of USB controller " +
           id +
           " (USB)\n\t^^^^^^^^^no device node has the driver key "
           "{36fc9e60-c465-11cf-8056-444553540000}\\0003",
       [](Report& p) {
         Report port = p["HS01"];
         port.erase("ACPI Path");
         port["Device"]["Name"] = "Unknown USB Device";
         Report out = Report::object({{"USB 2.0 Port 1", port}});
         for (auto& [key, value] : p.items()) {
           if (key != "HS01") out[key] = value;
         }
         p = out;
       }},
      {"a device that failed to enumerate",
       [&](Json& s) {
         s["usb_hubs"][id]["ports"]["1"]["connection"] = {{"status", 2}};
       },
       red("--> [USB]: Failed to enumerate the device in port 1 – ignoring! — (USB)",
           "connection status 2"),
       "win | WARNING: Failed to enumerate the device in port 1 of USB controller " + id +
           " (USB)\n\t^^^^^^^^^connection status 2",
       [](Report& p) {
         Report port = p["HS01"];
         port.erase("ACPI Path");
         port.erase("Device");
         port.erase("Connection");
         Report out = Report::object({{"USB 2.0 Port 1", port}});
         for (auto& [key, value] : p.items()) {
           if (key != "HS01") out[key] = value;
         }
         p = out;
       }},
      {"one port's connector properties fail",
       [&](Json& s) {
         s["usb_hubs"][id]["ports"]["3"]["connector"] = {{"error", 50}};
       },
       red("--> [USB]: Failed to obtain the connector properties of port 3 – ignoring! — (USB)",
           "error 50"),
       "win | WARNING: Failed to obtain the connector properties of port 3 of USB controller " +
           id + " (USB)\n\t^^^^^^^^^error 50",
       [](Report& p) {
         // Its own companion and connection are gone; port 2 still names it.
         p["USB 3 Port 3"].erase("Companion");
         p["USB 3 Port 3"].erase("Connection");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json section = small_machine();
    c.change(section);
    const UsbRun run = run_usb(section);
    EXPECT_NE(run.debug.find(c.debug), std::string::npos) << run.debug;
    EXPECT_EQ(run.records, std::vector<std::string>{c.record});
    std::optional<Report> ports;
    if (c.expected) {
      ports = Report::parse(kPorts);
      c.expected(*ports);
    }
    EXPECT_EQ(run.usb.dump(2), controller(ports).dump(2));
  }
}

TEST(WindowsUsb, CaptureCheckNamesTheFirstBadMember) {
  const std::string at = std::string("/windows/usb_hubs/") + pointer_token(kController);
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string pointer;
  };
  const Case cases[] = {
      {"unknown hub member", [](Json& h) { h["ports_count"] = 2; }, at + "/ports_count"},
      {"hub without a name", [](Json& h) { h.erase("name"); }, at},
      {"port number 0", [](Json& h) { h["ports"]["0"] = Json::object(); }, at + "/ports/0"},
      {"vendor without 0x", [](Json& h) { h["ports"]["1"]["connection"]["vendor"] = "1b1c"; },
       at + "/ports/1/connection/vendor"},
      {"error code 0",
       [](Json& h) {
         h["port_count"] = {{"error", 0}};
       },
       at + "/port_count/error"},
      {"unknown request", [](Json& h) { h["ports"]["2"]["speed"] = 3; }, at + "/ports/2/speed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json section = small_machine();
    c.change(section["usb_hubs"][kController]);
    const auto problem = check_windows_section(section);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->pointer, c.pointer);
  }
}

}  // namespace
}  // namespace corvane
