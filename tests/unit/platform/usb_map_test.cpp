#include "platform/usb_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

UsbPort port(std::string acpi_name, std::string protocol, std::optional<unsigned> hub_number,
             std::optional<unsigned> number = std::nullopt) {
  UsbPort p;
  p.acpi_name = std::move(acpi_name);
  p.protocol = std::move(protocol);
  p.hub_number = hub_number;
  p.number = number;
  return p;
}

UsbController controller(std::string name, std::optional<std::array<unsigned, 4>> address,
                         std::vector<UsbPort> ports, Report fields = Report::object()) {
  UsbController c;
  c.name = std::move(name);
  c.pci_address = address;
  c.ports = std::move(ports);
  c.fields = std::move(fields);
  return c;
}

// The port keys of each listed controller, in listed order.
std::vector<std::vector<std::string>> listed_keys(const Report& category) {
  std::vector<std::vector<std::string>> out;
  for (const auto& entry : category) {
    std::vector<std::string> keys;
    const auto& fields = entry.begin().value();
    if (fields.contains("Ports")) {
      for (const auto& item : fields["Ports"].items()) keys.push_back(item.key());
    }
    out.push_back(std::move(keys));
  }
  return out;
}

TEST(UsbMap, PortKeysAndSpeeds) {
  struct Case {
    UsbPort port;
    std::string key;
  };
  const Case cases[] = {
      {port("HS01", "USB 2.0", 1), "HS01"},
      {port("", "USB 2.0", 3), "USB 2.0 Port 3"},
      {port("", "USB 3", 1), "USB 3 Port 1"},
      {port("", "USB 1.1", 2), "USB 1.1 Port 2"},
      {port("", "", 2), "USB Port 2"},
      {port("", "USB 3", std::nullopt), "USB 3 Port"},
  };
  for (const auto& c : cases) EXPECT_EQ(usb_port_key(c.port), c.key) << c.key;

  const std::pair<double, std::string> speeds[] = {
      {1.5, "1.5 Mbit/s"}, {12, "12 Mbit/s"},   {480, "480 Mbit/s"}, {5000, "5 Gbit/s"},
      {10000, "10 Gbit/s"}, {20000, "20 Gbit/s"}, {40000, ""},         {0, ""},
      {53.3, ""},          {-1, ""},
  };
  for (const auto& [speed, text] : speeds) EXPECT_EQ(usb_speed_text(speed), text) << speed;
}

TEST(UsbMap, ControllersInPciAddressOrder) {
  // Given in the order a system lists them; listed by domain, bus, device, function, with those
  // that have no address after, in the order given.
  std::vector<UsbController> given;
  given.push_back(controller("no address A", std::nullopt, {}));
  given.push_back(controller("0000:0a:00.3", std::array<unsigned, 4>{0, 0x0a, 0, 3}, {}));
  given.push_back(controller("0001:00:14.0", std::array<unsigned, 4>{1, 0, 0x14, 0}, {}));
  given.push_back(controller("0000:00:14.0", std::array<unsigned, 4>{0, 0, 0x14, 0}, {}));
  given.push_back(controller("0000:0a:00.2", std::array<unsigned, 4>{0, 0x0a, 0, 2}, {}));
  given.push_back(controller("no address B", std::nullopt, {}));
  const Report out = usb_category(std::move(given));
  std::vector<std::string> names;
  for (const auto& entry : out) names.push_back(entry.begin().key());
  EXPECT_EQ(names, (std::vector<std::string>{"0000:00:14.0", "0000:0a:00.2", "0000:0a:00.3",
                                             "0001:00:14.0", "no address A", "no address B"}));
  // No ports, no "Ports".
  EXPECT_EQ(out[0].begin().value(), Report::object());
}

TEST(UsbMap, PortOrder) {
  struct Case {
    const char* name;
    std::vector<UsbPort> ports;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"raw numbers when every port has one",
       {port("SS01", "USB 3", 1, 17), port("HS02", "USB 2.0", 2, 2), port("HS01", "USB 2.0", 1, 1),
        port("SS02", "USB 3", 2, 18)},
       {"HS01", "HS02", "SS01", "SS02"}},
      {"raw numbers win over protocol and hub number",
       {port("SS01", "USB 3", 1, 1), port("HS01", "USB 2.0", 1, 3)},
       {"SS01", "HS01"}},
      {"one port without a raw number: USB 2 first, each by hub number",
       {port("", "USB 3", 2), port("", "USB 3", 1, 6), port("", "USB 2.0", 2, 2),
        port("", "USB 2.0", 1, 1)},
       {"USB 2.0 Port 1", "USB 2.0 Port 2", "USB 3 Port 1", "USB 3 Port 2"}},
      {"USB 1.1 counts as the USB 2 side; unknown protocol and no hub number last",
       {port("", "", 1), port("", "USB 3", std::nullopt), port("", "USB 3", 1),
        port("", "USB 1.1", 2), port("", "USB 2.0", 1)},
       {"USB 2.0 Port 1", "USB 1.1 Port 2", "USB 3 Port 1", "USB 3 Port", "USB Port 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UsbController> given;
    given.push_back(controller("X", std::array<unsigned, 4>{0, 0, 0x14, 0}, c.ports));
    EXPECT_EQ(listed_keys(usb_category(std::move(given))),
              (std::vector<std::vector<std::string>>{c.keys}));
  }
}

TEST(UsbMap, DuplicateKeysAreNumbered) {
  // Two ports given one ACPI name by the firmware both stay visible; the second in listed order
  // gets " (2)", and a companion names it by that key.
  auto a = port("PRT1", "USB 2.0", 1, 1);
  auto b = port("PRT1", "USB 2.0", 2, 2);
  auto c = port("PRT1", "USB 3", 1, 3);
  c.companion = UsbPortRef{0, 1};
  std::vector<UsbController> given;
  given.push_back(controller("X", std::array<unsigned, 4>{0, 0, 0x14, 0}, {b, a, c}));
  const Report out = usb_category(std::move(given));
  EXPECT_EQ(listed_keys(out), (std::vector<std::vector<std::string>>{
                                  {"PRT1", "PRT1 (2)", "PRT1 (3)"}}));
  // Port 1 of the given vector is `a`, listed first under "PRT1".
  EXPECT_EQ(out[0]["X"]["Ports"]["PRT1 (3)"]["Companion"], "PRT1");
}

TEST(UsbMap, CompanionsAndWholeEntry) {
  // Given first, the PCH's controller has the USB 2 half of the Type-C socket and a USB 2/3
  // pair of its own; given second but listed first by its address, the Type-C subsystem's
  // controller has the socket's USB 3 half.
  Report tcss = {{"Device ID", "0x9a13"}, {"Vendor", "0x8086"}, {"Type", "xHCI"},
                 {"ACPI Path", "\\_SB_.PCI0.TXHC"}, {"PCI Path", "PciRoot(0x0)/Pci(0xd,0x0)"}};
  Report pch = {{"Device ID", "0xa0ed"}, {"Vendor", "0x8086"}, {"Type", "xHCI"},
                {"PCI Path", "PciRoot(0x0)/Pci(0x14,0x0)"}};
  auto ss01 = port("SS01", "USB 3", 1, 1);
  ss01.companion = UsbPortRef{0, 2};  // HS03 on the other controller
  ss01.connection = "External";
  ss01.connector = "Type-C";
  ss01.acpi_path = "\\_SB_.PCI0.TXHC.RHUB.SS01";
  auto dangling = port("SS02", "USB 3", 2, 2);
  dangling.companion = UsbPortRef{0, 9};
  auto itself = port("SS03", "USB 3", 3, 3);
  itself.companion = UsbPortRef{1, 2};
  auto gone = port("SS04", "USB 3", 4, 4);
  gone.companion = UsbPortRef{7, 0};

  auto hs01 = port("HS01", "USB 2.0", 1, 1);
  hs01.companion = UsbPortRef{0, 1};
  hs01.connection = "External";
  hs01.device = UsbAttached{"USB Receiver", "0x046d", "0xc52b", "12 Mbit/s"};
  auto ss1 = port("SS01", "USB 3", 1, 13);
  ss1.companion = UsbPortRef{0, 0};
  ss1.connection = "External";
  auto hs03 = port("HS03", "USB 2.0", 3, 3);
  hs03.companion = UsbPortRef{1, 0};
  hs03.connection = "Internal";
  hs03.device = UsbAttached{"Unknown USB Device", "", "", ""};
  auto hs10 = port("HS10", "USB 2.0", 10, 10);
  hs10.connection = "Not used";

  std::vector<UsbController> given;
  given.push_back(controller("PCH", std::array<unsigned, 4>{0, 0, 0x14, 0},
                             {hs01, ss1, hs03, hs10}, pch));
  given.push_back(controller("TCSS", std::array<unsigned, 4>{0, 0, 0x0d, 0},
                             {ss01, dangling, itself, gone}, tcss));

  const Report expected = Report::parse(R"json([
    {"TCSS": {"Device ID": "0x9a13", "Vendor": "0x8086", "Type": "xHCI",
              "ACPI Path": "\\_SB_.PCI0.TXHC", "PCI Path": "PciRoot(0x0)/Pci(0xd,0x0)",
              "Ports": {
                "SS01": {"Number": "1", "Protocol": "USB 3",
                         "Companion": "HS03 on PciRoot(0x0)/Pci(0x14,0x0)",
                         "Connection": "External", "Connector": "Type-C",
                         "ACPI Path": "\\_SB_.PCI0.TXHC.RHUB.SS01"},
                "SS02": {"Number": "2", "Protocol": "USB 3"},
                "SS03": {"Number": "3", "Protocol": "USB 3"},
                "SS04": {"Number": "4", "Protocol": "USB 3"}}}},
    {"PCH": {"Device ID": "0xa0ed", "Vendor": "0x8086", "Type": "xHCI",
             "PCI Path": "PciRoot(0x0)/Pci(0x14,0x0)",
             "Ports": {
               "HS01": {"Number": "1", "Protocol": "USB 2.0", "Companion": "SS01",
                        "Connection": "External",
                        "Device": {"Name": "USB Receiver", "Vendor": "0x046d",
                                   "Product ID": "0xc52b", "Speed": "12 Mbit/s"}},
               "HS03": {"Number": "3", "Protocol": "USB 2.0",
                        "Companion": "SS01 on \\_SB_.PCI0.TXHC", "Connection": "Internal",
                        "Device": {"Name": "Unknown USB Device"}},
               "HS10": {"Number": "10", "Protocol": "USB 2.0", "Connection": "Not used"},
               "SS01": {"Number": "13", "Protocol": "USB 3", "Companion": "HS01",
                        "Connection": "External"}}}}
  ])json");
  const Report out = usb_category(std::move(given));
  EXPECT_EQ(out.dump(2), expected.dump(2));
}

TEST(UsbMap, CompanionOnControllerWithoutPaths) {
  auto a = port("", "USB 3", 1);
  a.companion = UsbPortRef{1, 0};
  std::vector<UsbController> given;
  given.push_back(controller("A", std::array<unsigned, 4>{0, 0, 1, 0}, {a}));
  given.push_back(controller("B", std::array<unsigned, 4>{0, 0, 2, 0}, {port("", "USB 2.0", 4)}));
  const Report out = usb_category(std::move(given));
  EXPECT_EQ(out[0]["A"]["Ports"]["USB 3 Port 1"]["Companion"], "USB 2.0 Port 4");
}

}  // namespace
}  // namespace corvane
