// What record mode leaves of the machine's identities: serial numbers, asset tags and UUIDs
// become "0"s of the same length, and what the memory step reads stays as it was.
#include "capture/scrub.h"

#include <gtest/gtest.h>

#include "platform/linux/dmi_decode.h"
#include "unit/linux/type17_builder.h"

namespace corvane {
namespace {

using testing::Type17;

constexpr const char* kRaw = "/sys/firmware/dmi/entries/17-0/raw";

/// A module whose strings 5 and 6 are its serial number and asset tag.
Type17 with_identity(std::uint8_t serial, std::uint8_t asset,
                     std::vector<std::string> strings = {"ChannelA-DIMM0", "BANK 0", "Samsung",
                                                         "ABC123  ", "41C2A0F3", "AT-77"}) {
  Type17 t;
  t.strings = std::move(strings);
  t.serial = serial;
  t.asset = asset;
  return t;
}

TEST(ScrubIdentifiers, MemoryDeviceSerialAndAssetTag) {
  struct Case {
    const char* name;
    Type17 structure;
    std::vector<std::string> scrubbed_strings;
  };
  const std::vector<Case> cases = {
      {"both",
       with_identity(5, 6),
       {"ChannelA-DIMM0", "BANK 0", "Samsung", "ABC123  ", "00000000", "00000"}},
      {"string number 0 and past the set",
       with_identity(0, 9),
       {"ChannelA-DIMM0", "BANK 0", "Samsung", "ABC123  ", "41C2A0F3", "AT-77"}},
      // Firmware may point two fields at one string: the part number shown stays.
      {"a string the part number shares",
       with_identity(4, 6),
       {"ChannelA-DIMM0", "BANK 0", "Samsung", "ABC123  ", "41C2A0F3", "00000"}},
      // "dimm" decides whether a structure is a module: its letters stay.
      {"a serial that says DIMM",
       with_identity(5, 6, {"Controller0", "BANK 0", "Samsung", "ABC", "xDiMm-42", "AT-77"}),
       {"Controller0", "BANK 0", "Samsung", "ABC", "0DiMm000", "00000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = c.structure.bytes();
    const std::string after = scrub_identifiers(kRaw, before);
    Type17 expected = c.structure;
    expected.strings = c.scrubbed_strings;
    EXPECT_EQ(after, expected.bytes());
    // Everything the memory step reads decodes as before.
    const auto was = linux::module_fields(before);
    const auto is = linux::module_fields(after);
    EXPECT_EQ(is.part.value, was.part.value);
    EXPECT_EQ(is.channel.value, was.channel.value);
    EXPECT_EQ(is.bank.value, was.bank.value);
    EXPECT_EQ(is.maker.value, was.maker.value);
    EXPECT_EQ(is.type.value, was.type.value);
    EXPECT_EQ(is.capacity.value, was.capacity.value);
    EXPECT_EQ(linux::mentions_dimm(after), linux::mentions_dimm(before));
  }
}

TEST(ScrubIdentifiers, OtherFiles) {
  Type17 bios = with_identity(5, 6);
  // Type 0 at the same path.
  const std::string bios_bytes = std::string(1, '\0') + bios.bytes().substr(1);
  Type17 short_one = with_identity(5, 6);
  short_one.length = 0x19;  // ends before the Asset Tag's byte
  Type17 short_scrubbed = short_one;
  short_scrubbed.strings[4] = "00000000";
  struct Case {
    const char* name;
    std::string path;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"udev's database", "/run/udev/data/+dmi:id",
       "I:5123456\nE:MEMORY_DEVICE_0_LOCATOR=DIMM 0\nE:MEMORY_DEVICE_0_SERIAL_NUMBER=41C2A0F3\n"
       "E:MEMORY_DEVICE_0_ASSET_TAG=AT-77\nE:ID_PRODUCT_UUID=4c4c4544\nE:MEMORY_DEVICE_0_SIZE=1\n"
       "E:MEMORY_DEVICE_1_SERIAL_NUMBER=X=Y",
       "I:5123456\nE:MEMORY_DEVICE_0_LOCATOR=DIMM 0\nE:MEMORY_DEVICE_0_SERIAL_NUMBER=00000000\n"
       "E:MEMORY_DEVICE_0_ASSET_TAG=00000\nE:ID_PRODUCT_UUID=00000000\nE:MEMORY_DEVICE_0_SIZE=1\n"
       "E:MEMORY_DEVICE_1_SERIAL_NUMBER=000"},
      {"board serial", "/sys/devices/virtual/dmi/id/board_serial", "PF2ABCDE\n", "00000000\n"},
      {"product UUID", "/sys/devices/virtual/dmi/id/product_uuid", "4c4c-45\n", "0000000\n"},
      {"board name stays", "/sys/devices/virtual/dmi/id/board_name", "0R41GF\n", "0R41GF\n"},
      {"another structure type", kRaw, bios_bytes, bios_bytes},
      {"a structure ending early", kRaw, short_one.bytes(), short_scrubbed.bytes()},
      {"a raw record elsewhere", "/proc/17-0/raw", bios.bytes(), bios.bytes()},
      {"nothing at all", kRaw, "", ""},
      {"cpuinfo", "/proc/cpuinfo", "serial\t\t: 1000\n", "serial\t\t: 1000\n"},
      {"a board's serial in cpuinfo", "/proc/cpuinfo",
       "Hardware\t: BCM2835\nRevision\t: a02082\nSerial\t\t: 100000002b8c7f3e\nModel\t\t: Pi\n",
       "Hardware\t: BCM2835\nRevision\t: a02082\nSerial\t\t: 0000000000000000\nModel\t\t: Pi\n"},
      // The CPU step counts "processor" wherever it stands.
      {"a serial that says processor", "/proc/cpuinfo", "Serial : xprocessor-1\n",
       "Serial : 0processor00\n"},
      {"input devices: a USB serial, a Bluetooth address, none", "/proc/bus/input/devices",
       "N: Name=\"U: Uniq=kept\"\nU: Uniq=4A3B-1C2D\nS: Sysfs=/devices/virtual/input/input9\n\n"
       "U: Uniq=dc:2c:26:0a:1b:2c\nU: Uniq=\n",
       "N: Name=\"U: Uniq=kept\"\nU: Uniq=000000000\nS: Sysfs=/devices/virtual/input/input9\n\n"
       "U: Uniq=00:00:00:00:00:00\nU: Uniq=\n"},
      {"input devices elsewhere", "/proc/bus/input/handlers", "U: Uniq=4A3B\n", "U: Uniq=4A3B\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scrub_identifiers(c.path, c.before), c.after);
  }
}

// One recorder's names, met in this order: each MAC-named interface keeps one stand-in
// everywhere, a second one gets its own, and names of other forms stay.
TEST(ScrubIdentifiers, InterfaceNamedForItsAddress) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"the class listing's entry", "/sys/class/net/enx0a1b2c3d4e5f",
       "/sys/class/net/enx000000000000"},
      {"the link's target",
       "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/net/enx0a1b2c3d4e5f",
       "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/net/enx000000000000"},
      {"a second interface", "/sys/class/net/enx9c2dcd000001/device",
       "/sys/class/net/enx000000000001/device"},
      {"content naming both", "INTERFACE=enx0a1b2c3d4e5f\nupper_enx9c2dcd000001\n",
       "INTERFACE=enx000000000000\nupper_enx000000000001\n"},
      {"eleven digits", "enx0a1b2c3d4e5", "enx0a1b2c3d4e5"},
      {"thirteen digits", "enx0a1b2c3d4e5f0", "enx0a1b2c3d4e5f0"},
      {"inside a longer word", "xenx0a1b2c3d4e5f", "xenx0a1b2c3d4e5f"},
      {"upper-case digits", "enx0A1B2C3D4E5F", "enx0A1B2C3D4E5F"},
      {"another scheme", "/sys/class/net/enp0s20f0u1", "/sys/class/net/enp0s20f0u1"},
  };
  InterfaceNames names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names.scrub(c.before), c.after);
  }
}

}  // namespace
}  // namespace corvane
