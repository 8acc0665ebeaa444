// Storage and Input from the devices' own registry properties.
#include <gtest/gtest.h>

#include "support/macos_fakes.h"

namespace corvane {
namespace {

using testing::cf_dict;
using testing::cf_int;
using testing::cf_string;
using testing::Json;
using testing::mac_entry;
using testing::mac_section;
using testing::MacRig;

// A null argument leaves its map out of the entry, while an empty object puts an empty map in. The
// tests need both, because a device can lack a map or have one with nothing in it.
Json disk(std::uint64_t id, Json device, Json protocol) {
  Json properties = Json::object();
  if (!device.is_null()) properties["Device Characteristics"] = cf_dict(std::move(device));
  if (!protocol.is_null()) properties["Protocol Characteristics"] = cf_dict(std::move(protocol));
  return mac_entry(id, "IOBlockStorageDevice", {"IOService"}, std::move(properties));
}

// A null pointer leaves out that key alone, so the map is there but incomplete.
Json chars(const char* name, const char* medium) {
  Json map = Json::object();
  if (name) map["Product Name"] = cf_string(name);
  if (medium) map["Medium Type"] = cf_string(medium);
  return map;
}

Json link(const char* connector, const char* location) {
  return {{"Physical Interconnect", cf_string(connector)},
          {"Physical Interconnect Location", cf_string(location)}};
}

// The connector is looked at before the medium: a "Rotational" device on "pci-EXPRESS" is still
// NVMe, and its connector is reported in the spelling it came with. On SATA the medium decides
// between HDD and SSD, and a medium without a name of its own, such as "Removable", is passed on
// as it is. Blanks around the texts are dropped, so " SATA" still counts as SATA.
TEST(MacStorage, TypeConnectorAndLocation) {
  struct Case {
    const char* name;
    Json entry;
    std::string storage;
  } cases[] = {
      {"internal NVMe",
       disk(1, chars("APPLE SSD AP0512M", "Solid State"), link("PCI-Express", "Internal")),
       R"j([{"APPLE SSD AP0512M":{"Type":"Non-Volatile Memory Express (NVMe)","Connector":"PCI-Express","Location":"Internal"}}])j"},
      {"NVMe rule first, any case",
       disk(1, chars("X", "Rotational"), link("pci-EXPRESS", "Internal")),
       R"j([{"X":{"Type":"Non-Volatile Memory Express (NVMe)","Connector":"pci-EXPRESS","Location":"Internal"}}])j"},
      {"SATA HDD", disk(1, chars("HDD", "Rotational"), link("SATA", "Internal")),
       R"j([{"HDD":{"Type":"Hard Disk Drive (HDD)","Connector":"SATA","Location":"Internal"}}])j"},
      {"SATA SSD, blanks trimmed",
       disk(1, chars(" SSD ", " Solid State "), link(" SATA", "Internal ")),
       R"j([{"SSD":{"Type":"Solid State Drive (SSD)","Connector":"SATA","Location":"Internal"}}])j"},
      {"USB stick keeps its medium", disk(1, chars("Stick", "Removable"), link("USB", "External")),
       R"j([{"Stick":{"Type":"Removable","Connector":"USB","Location":"External"}}])j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacRig rig(mac_section({c.entry}));
    rig.manager().storage_info();
    // Comparing the dumped text also fixes the order of the fields: Type, Connector, Location.
    EXPECT_EQ(rig.info["Storage"].dump(), c.storage);
    EXPECT_EQ(rig.log(), "");
    rig.expect_balanced();
  }
}

// There are two ways to fail. A map that is absent or empty gives the red line and no log record.
// Maps that are there but have a missing or unusable field give a log record naming the field, and
// no red line. Either way the device is left out.
TEST(MacStorage, IncompleteDevicesAreSkipped) {
  struct Case {
    const char* name;
    Json entry;
    bool basic;  // the basic-information line, without a record
    std::string log;
  } cases[] = {
      {"no device map", disk(1, nullptr, link("USB", "External")), true, ""},
      {"empty protocol map", disk(1, chars("X", "Rotational"), Json::object()), true, ""},
      {"no medium type", disk(1, chars("X", nullptr), link("USB", "External")), false,
       "mac | ERROR: Failed to construct valid format for storage device (IOKit)\n\t^^^^^^^^^"
       "'Medium Type' is missing from Device Characteristics\n"},
      {"location not a text",
       disk(1, chars("X", "Rotational"),
            {{"Physical Interconnect", cf_string("SATA")},
             {"Physical Interconnect Location", cf_int(1)}}),
       false,
       "mac | ERROR: Failed to construct valid format for storage device (IOKit)\n\t^^^^^^^^^"
       "'Physical Interconnect Location' of Protocol Characteristics is not a text\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacRig rig(mac_section({c.entry}));
    rig.manager().storage_info();
    EXPECT_EQ(rig.info["Storage"].dump(), "[]");
    EXPECT_EQ(rig.has_line("--> [Storage]: Failed to obtain basic information of Storage device – "
                           "critical! — (IOKit)",
                           "red"),
              c.basic);
    // A device that was skipped must not be announced as a success as well.
    EXPECT_EQ(rig.count_of("Successfully obtained verbose information"), 0u);
    EXPECT_EQ(rig.log(), c.log);
    rig.expect_balanced();
  }
  // Having no devices is not a failure: the list was obtained and is empty.
  MacRig rig(mac_section({}));
  rig.manager().storage_info();
  EXPECT_EQ(rig.info["Storage"].dump(), "[]");
  EXPECT_TRUE(rig.has_line(
      "--> [Storage]: Successfully obtained list of Storage devices! — (IOKit)", "green"));
}

// The entry's own class is a subclass of IOHIDDevice, so the superclass list is what ties it to
// the general kind.
Json hid(std::uint64_t id, Json properties) {
  return mac_entry(id, "IOUSBHostHIDDevice", {"IOHIDDevice", "IOService"}, std::move(properties));
}

// Null leaves an ID out. The IDs are taken as JSON so that a test can also pass one of the wrong
// kind.
Json hid_props(const char* product, const char* transport, Json product_id = cf_int(0x0273),
               Json vendor_id = cf_int(0x05ac)) {
  Json map = Json::object();
  if (product) map["Product"] = cf_string(product);
  if (transport) map["Transport"] = cf_string(transport);
  if (!product_id.is_null()) map["ProductID"] = product_id;
  if (!vendor_id.is_null()) map["VendorID"] = vendor_id;
  return map;
}

// A device is told apart by its name and transport together, and the first one wins. Entries 2 and
// 3 repeat "Keyboard (USB)" and are dropped, even though entry 2 has other IDs, while entry 4
// stays because it uses Bluetooth.
TEST(MacInput, OneEntryPerDeviceAndTransport) {
  MacRig rig(mac_section({hid(1, hid_props("Keyboard", "USB")),
                          hid(2, hid_props("Keyboard", "USB", cf_int(1), cf_int(2))),
                          hid(3, hid_props("Keyboard", "USB")),
                          hid(4, hid_props("Keyboard", "Bluetooth", cf_int(0x0267), cf_int(0x4c))),
                          hid(5, hid_props(" Pad ", nullptr)), hid(6, hid_props(nullptr, "USB")),
                          hid(7, hid_props("", "USB"))}));
  rig.manager().input_info();
  // IDs are written in hex without leading zeros, so 0x05ac becomes "0x5ac". The device without a
  // transport has no suffix, and the blanks in " Pad " are kept, unlike those in a storage name.
  EXPECT_EQ(rig.info["Input"].dump(),
            R"j([{"Keyboard (USB)":{"Device ID":"0x273","Vendor":"0x5ac"}},)j"
            R"j({"Keyboard (Bluetooth)":{"Device ID":"0x267","Vendor":"0x4c"}},)j"
            R"j({" Pad ":{"Device ID":"0x273","Vendor":"0x5ac"}}])j");
  // The two failures are the entry without a product name and the one whose name is empty.
  EXPECT_EQ(rig.count_of("Failed to obtain basic information of Input device..."), 2u);
  EXPECT_TRUE(rig.has_line(
      "--> [Input]: Failed to obtain transport information of Input device – ignoring! — (IOKit)",
      "red"));
  EXPECT_EQ(rig.log(), "");
  rig.expect_balanced();
}

// The two IDs stand or fall together: if one cannot be read, the other is not reported either, but
// the device keeps its place in the list.
TEST(MacInput, UnreadableIdsGiveAnEmptyFieldMap) {
  struct Case {
    const char* name;
    // A default-constructed Json is null, which `hid_props` takes as an ID to leave out.
    Json product_id, vendor_id;
    std::string error;
  } cases[] = {
      {"no product ID", Json(), cf_int(1), "'ProductID' is missing"},
      {"vendor ID a text", cf_int(1), cf_string("0x5ac"), "'VendorID' is not an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacRig rig(mac_section({hid(1, hid_props("Mouse", "USB", c.product_id, c.vendor_id))}));
    rig.manager().input_info();
    EXPECT_EQ(rig.info["Input"].dump(), R"j([{"Mouse (USB)":{}}])j");
    // The record tells a missing ID from one of the wrong type. The text "0x5ac" is not converted
    // to a number.
    EXPECT_EQ(rig.log(),
              "mac | ERROR: Failed to obtain vendor/device id for Input device "
              "(IOKit)\n\t^^^^^^^^^" +
                  c.error + "\n");
    rig.expect_balanced();
  }
}

}  // namespace
}  // namespace corvane
