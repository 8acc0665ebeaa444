// The device-node property reader: keys, the buffer protocol, the status records and the
// cleaning of UTF-16LE text and multi-text buffers.
#include "platform/windows/cm32.h"

#include <gtest/gtest.h>

#include "capture/windows_replay.h"
#include "support/windows_fakes.h"

namespace corvane {
namespace {

using testing::FakeDeviceNodes;
using windows::CM32;

TEST(Guid, TextFormToStructure) {
  const auto guid = windows::parse_guid("{A45C254E-DF1C-4EFD-8020-67D146A850E0}");
  ASSERT_TRUE(guid);
  EXPECT_EQ(guid->Data1, 0xA45C254EU);
  EXPECT_EQ(guid->Data2, 0xDF1CU);
  EXPECT_EQ(guid->Data3, 0x4EFDU);
  const std::uint8_t data4[8] = {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0};
  EXPECT_TRUE(std::equal(std::begin(data4), std::end(data4), guid->Data4));
  EXPECT_EQ(windows::parse_guid("a45c254e-df1c-4efd-8020-67d146a850e0"), guid);
  for (const char* bad :
       {"", "{A45C254E-DF1C-4EFD-8020-67D146A850E}", "A45C254E+DF1C-4EFD-8020-67D146A850E0",
        "{G45C254E-DF1C-4EFD-8020-67D146A850E0}", "{A45C254E-DF1C-4EFD-8020-67D146A850E0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(windows::parse_guid(bad));
  }
}

TEST(Props, RowsInOrderWithThePublishedKeys) {
  const std::vector<std::string> names = {
      "name",  "driver",      "compatible_ids", "manufacturer",    "location_paths",
      "model", "instance_id", "driver_desc",    "driver_inf_path", "driver_provider"};
  ASSERT_EQ(windows::props.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& row = windows::props[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.name, names[i]);
    EXPECT_TRUE(windows::parse_guid(row.fmtid));
    // The replay names keys from its own table: both must agree on every key.
    EXPECT_EQ(devpkey_name(windows::property_key(row)), row.published);
  }
  EXPECT_EQ(windows::property_key(windows::props[0]).pid, 10U);
}

TEST(Utf16, DecodingAndCleaning) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string decoded;
    std::string cleaned;
  };
  const Case cases[] = {
      {"text with NUL", testing::utf16_string("HID Keyboard Device"),
       std::string("HID Keyboard Device\0", 20), "HIDKeyboardDevice"},
      {"list", testing::utf16_list({"ACPI\\PNP0303", "*PNP0303"}),
       std::string("ACPI\\PNP0303\0*PNP0303\0\0", 23), "ACPI\\PNP0303*PNP0303"},
      {"empty list", {0, 0}, std::string("\0", 1), ""},
      {"nothing", {}, "", ""},
      {"umlaut and euro",
       {0xE4, 0x00, 0xAC, 0x20, 0x20, 0x00, 0x00, 0x00},
       std::string("ä€ \0", 7),
       "ä€"},
      {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, "😀", "😀"},
      {"lone surrogate",
       {0x00, 0xD8, 0x41, 0x00},
       "\xEF\xBF\xBD"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"odd byte", {0x41, 0x00, 0x42}, "A\xEF\xBF\xBD", "A\xEF\xBF\xBD"},
      // Zero-filled slack after the value (the buffer is four times the size asked) vanishes.
      {"slack", {0x41, 0, 0, 0, 0, 0, 0, 0}, std::string("A\0\0\0", 4), "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows::utf16le_to_utf8(c.bytes), c.decoded);
    EXPECT_EQ(windows::clean_property(c.bytes), c.cleaned);
  }
}

/// Answers a scripted list of (code, size) for one property, recording what it was given.
class ScriptedNodes final : public DeviceNodes {
 public:
  struct Answer {
    std::uint32_t code;
    std::uint32_t size;
  };
  std::vector<Answer> answers;
  std::vector<std::uint8_t> value;
  std::vector<std::pair<bool, std::uint32_t>> calls;  // (had a buffer, size passed)

  std::uint32_t locate(std::string_view, DevInst& node) override {
    node = 7;
    return 0;
  }
  std::uint32_t parent(DevInst, DevInst&) override { return kCrNoSuchDevNode; }
  std::uint32_t device_id(DevInst, std::string&) override { return kCrNoSuchDevNode; }
  std::uint32_t property(DevInst, const DEVPROPKEY&, std::uint32_t& type, std::uint8_t* buffer,
                         std::uint32_t& size) override {
    calls.emplace_back(buffer != nullptr, size);
    const Answer answer = answers.at(std::min(calls.size() - 1, answers.size() - 1));
    if (answer.code == 0 && buffer) {
      std::copy(value.begin(), value.end(), buffer);
      type = 0x12;
    }
    size = answer.size;
    return answer.code;
  }
};

TEST(Cm32, PropertyReadFollowsTheBufferProtocol) {
  struct Case {
    const char* name;
    std::vector<ScriptedNodes::Answer> answers;
    bool success;
    std::uint32_t code;
    const char* reason;
    std::vector<std::pair<bool, std::uint32_t>> calls;
  };
  const Case cases[] = {
      {"size, then read", {{26, 4}, {0, 4}}, true, 0, "", {{false, 0}, {true, 4}}},
      // Whatever the first answer, the call is made again with the buffer; a buffer of no
      // bytes goes as none, as Windows' own size query does.
      {"no such value", {{37, 0}, {37, 0}}, false, 37, "error", {{false, 0}, {false, 0}}},
      {"no such value, then a size", {{37, 2}, {0, 2}}, true, 0, "", {{false, 0}, {true, 2}}},
      {"out of memory at once", {{2, 0}}, false, 2, "out of memory", {{false, 0}}},
      {"out of memory on the read",
       {{26, 4}, {2, 4}},
       false,
       2,
       "out of memory",
       {{false, 0}, {true, 4}}},
      {"grows once", {{26, 4}, {26, 6}, {0, 6}}, true, 0, "", {{false, 0}, {true, 4}, {true, 6}}},
      {"keeps growing",
       {{26, 4}},
       false,
       26,
       "error",
       {{false, 0}, {true, 4}, {true, 4}, {true, 4}}},
      {"absurd size", {{26, 0x40000000}}, false, 26, "error", {{false, 0}}},
      {"other failure", {{26, 4}, {13, 4}}, false, 13, "error", {{false, 0}, {true, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedNodes nodes;
    nodes.answers = c.answers;
    nodes.value = testing::utf16_string("A");
    CM32 cm32(nodes);
    const auto record = cm32.CM_Get_DevNode_PropertyW(7, DEVPROPKEY{});
    EXPECT_EQ(record.success, c.success);
    EXPECT_EQ(record.code, c.code);
    EXPECT_EQ(record.reason, c.reason);
    EXPECT_EQ(nodes.calls, c.calls);
    EXPECT_EQ(record.data.has_value(), c.success);
    if (record.data) {
      EXPECT_EQ(record.data->type, 0x12U);
      EXPECT_EQ(record.data->size, c.calls.back().second);
      // Four times the reported size, zero-filled beyond the value.
      EXPECT_EQ(record.data->buff.size(), 4 * c.calls.back().second);
      EXPECT_EQ(windows::clean_property(record.data->buff), "A");
      EXPECT_EQ(record.devInst, 7U);
    }
  }
}

TEST(Cm32, LocateAndParentGiveStatusRecords) {
  FakeDeviceNodes nodes;
  nodes.add("HID\\A", "USB\\B", "x", std::nullopt);
  nodes.nodes["ACPI\\C"].locate = 51;
  CM32 cm32(nodes);
  DevInst node = 0;
  auto found = cm32.CM_Locate_DevNodeA(node, "HID\\A");
  EXPECT_TRUE(found.success);
  EXPECT_EQ(found.devInst, node);
  DevInst parent = 0;
  found = cm32.CM_Get_Parent(parent, node);
  EXPECT_TRUE(found.success);
  EXPECT_NE(parent, node);
  const auto missing = cm32.CM_Get_Parent(node, parent);  // USB\B has no node of its own
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.code, kCrNoSuchDevNode);
  EXPECT_EQ(missing.reason, "error");
  for (const auto& [id, code] : {std::pair{"ACPI\\C", 51U}, std::pair{"nowhere", 13U}}) {
    const auto failed = cm32.CM_Locate_DevNodeA(node, id);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.code, code);
  }
}

TEST(GetInfo, ReadsEveryRowAndKeepsWhatCouldBeRead) {
  FakeDeviceNodes nodes;
  auto& node = nodes.add("HID\\A", std::nullopt, "HID Keyboard Device", "Tastatur HID",
                         std::vector<std::string>{"HID_DEVICE_SYSTEM_KEYBOARD", "HID_DEVICE"});
  node.properties["DEVPKEY_Device_Manufacturer"] = kCrOutOfMemory;
  node.properties["DEVPKEY_Device_Driver"] = 0x1FU;  // any failing code
  CM32 cm32(nodes);
  DevInst handle = 0;
  ASSERT_TRUE(cm32.CM_Locate_DevNodeA(handle, "HID\\A").success);
  const auto record = windows::get_info(handle, cm32);
  EXPECT_EQ(record, (windows::PropertyRecord{
                        {"compatible_ids", "HID_DEVICE_SYSTEM_KEYBOARDHID_DEVICE"},
                        {"driver_desc", "TastaturHID"},
                        {"name", "HIDKeyboardDevice"},
                    }));
  // Every one of the ten rows was asked for, in the table's order.
  std::vector<std::string> asked;
  for (const auto& call : nodes.calls) {
    if (call.rfind("property", 0) != 0) continue;
    const auto key = call.substr(9, call.find(' ', 9) - 9);
    if (asked.empty() || asked.back() != key) asked.push_back(key);
  }
  std::vector<std::string> published;
  for (const auto& row : windows::props) published.emplace_back(row.published);
  EXPECT_EQ(asked, published);
}

}  // namespace
}  // namespace corvane
