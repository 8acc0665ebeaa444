// USB on macOS: the text and number rules the step reads registry values by.
#include "platform/macos/usb_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace corvane {
namespace {

using macos::NativeValue;

TEST(MacUsbRules, ConnectorTypes) {
  struct Case {
    std::int64_t type;
    std::optional<std::pair<std::string, std::string>> said;
  };
  const Case cases[] = {
      {0, {{"External", "Type-A"}}},
      {3, {{"External", "Type-A"}}},
      {8, {{"External", "Type-C"}}},
      {9, {{"External", "Type-C"}}},
      {10, {{"External", "Type-C"}}},
      {255, {{"Internal", ""}}},
      {1, std::nullopt},
      {42, std::nullopt},
      {-1, std::nullopt},
      {256, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto said = macos::connector_from_type(c.type);
    ASSERT_EQ(said.has_value(), c.said.has_value());
    if (said) {
      EXPECT_EQ(said->connection, c.said->first);
      EXPECT_EQ(said->connector, c.said->second);
    }
  }
}

TEST(MacUsbRules, PortNumbersAreLittleEndianDataOrIntegers) {
  struct Case {
    const char* name;
    NativeValue value;
    std::optional<unsigned> number;
  };
  const Case cases[] = {
      {"four bytes", {macos::ByteString{0x11, 0, 0, 0}}, 17u},
      {"one byte", {macos::ByteString{0x0e}}, 14u},
      {"high byte counts", {macos::ByteString{0x01, 0x02, 0, 0}}, 0x0201u},
      {"eight bytes", {macos::ByteString{3, 0, 0, 0, 0, 0, 0, 0}}, 3u},
      {"integer", {std::int64_t{5}}, 5u},
      {"empty data", {macos::ByteString{}}, std::nullopt},
      {"nine bytes", {macos::ByteString(9, 0)}, std::nullopt},
      {"past 32 bits", {macos::ByteString{0, 0, 0, 0, 1}}, std::nullopt},
      {"negative", {std::int64_t{-1}}, std::nullopt},
      {"text", {std::string("1")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(macos::registry_number(c.value), c.number);
  }
}

TEST(MacUsbRules, SpeedsEachOnItsOwnScale) {
  // The same number means different speeds in the two properties.
  const std::optional<double> device_speed[] = {1.5, 12, 480, 5000, 10000, 20000, std::nullopt};
  const std::optional<double> usb_speed[] = {std::nullopt, 12,    1.5,   480,
                                             5000,         10000, 20000, std::nullopt};
  for (std::int64_t v = 0; v < 7; ++v) {
    EXPECT_EQ(macos::mbit_from_device_speed(v), device_speed[v]) << v;
  }
  for (std::int64_t v = 0; v < 8; ++v) {
    EXPECT_EQ(macos::mbit_from_usb_speed(v), usb_speed[v]) << v;
  }
  EXPECT_EQ(macos::mbit_from_device_speed(-1), std::nullopt);
  EXPECT_EQ(macos::mbit_from_usb_speed(-1), std::nullopt);
}

TEST(MacUsbRules, NamesTypesAndAddresses) {
  EXPECT_EQ(macos::name_without_location("HS01@14100000"), "HS01");
  EXPECT_EQ(macos::name_without_location("usb-drd0-port-hs@00100000"), "usb-drd0-port-hs");
  EXPECT_EQ(macos::name_without_location("PRT1"), "PRT1");
  EXPECT_EQ(macos::name_without_location("@14100000"), "");

  EXPECT_TRUE(macos::names_usb_c_port(
      "IOService:/AppleARMPE/arm-io@10F00000/AppleH15IO/nub-spmi-a0@54908000/"
      "AppleSPMIController/hpm0@C/AppleHPMARMSPMI/AppleHPMDeviceHALType3@C/Port-USB-C@1"));
  EXPECT_TRUE(macos::names_usb_c_port("IOService:/Port-USB-C@2"));
  EXPECT_FALSE(macos::names_usb_c_port("IOService:/AppleARMPE/Port-USB-C@1/USB2"));
  EXPECT_FALSE(macos::names_usb_c_port("IOService:/AppleARMPE/Port-MagSafe 3@1"));
  EXPECT_FALSE(macos::names_usb_c_port(""));

  EXPECT_EQ(macos::usb_controller_type(0x30), "xHCI");
  EXPECT_EQ(macos::usb_controller_type(0x20), "EHCI");
  EXPECT_EQ(macos::usb_controller_type(0x10), "OHCI");
  EXPECT_EQ(macos::usb_controller_type(0x00), "UHCI");
  EXPECT_EQ(macos::usb_controller_type(0x40), std::nullopt);  // USB4 host router
  EXPECT_EQ(macos::usb_controller_type(0xfe), std::nullopt);  // device mode

  // XHC1@14: configuration address 0x0000a000 (bus 0, device 0x14, function 0).
  EXPECT_EQ(macos::pci_address_from_reg({0x00, 0xa0, 0x00, 0x00, 0, 0, 0, 0}),
            (std::array<unsigned, 4>{0, 0, 0x14, 0}));
  // Bus 0x3a, device 0, function 1.
  EXPECT_EQ(macos::pci_address_from_reg({0x00, 0x01, 0x3a, 0x00}),
            (std::array<unsigned, 4>{0, 0x3a, 0, 1}));
  EXPECT_EQ(macos::pci_address_from_reg({0x00, 0xa0, 0x00}), std::nullopt);

  EXPECT_EQ(macos::usb_id_text(0x5ac), "0x05ac");
  EXPECT_EQ(macos::usb_id_text(0xc52b), "0xc52b");
}

}  // namespace
}  // namespace corvane
