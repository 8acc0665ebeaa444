// Replay of a capture's windows section: the section check and how WMI, device nodes and CPUID
// answer from it.
#include <gtest/gtest.h>

#include "capture/windows_replay.h"
#include "platform/windows/cm32.h"
#include "sys/text.h"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

Json section(const char* text) { return Json::parse(text); }

TEST(WindowsSectionCheck, FirstProblemWithItsPointer) {
  struct Case {
    const char* json;
    const char* pointer;  // nullptr: no problem
    const char* message;
  };
  const Case cases[] = {
      {R"j({})j", nullptr, nullptr},
      {R"j({"cpuid": [], "wmi": {}, "devnodes": {}})j", nullptr, nullptr},
      {R"j([])j", "/windows", "not an object"},
      {R"j({"registry": {}})j", "/windows/registry", "unknown member"},
      {R"j({"cpuid": [{"leaf": "0x1", "subleaf": "0x0", "eax": "0x1", "ebx": "0x1", "ecx": "0x1"}]})j",
       "/windows/cpuid/0", "missing \"edx\""},
      {R"j({"cpuid": [{"leaf": "1", "subleaf": "0x0", "eax": "0x1", "ebx": "0x1", "ecx": "0x1", "edx": "0x0"}]})j",
       "/windows/cpuid/0/leaf", "not 0x and 1 to 8 hex digits"},
      {R"j({"cpuid": [{"leaf": "0x123456789", "subleaf": "0x0", "eax": "0x1", "ebx": "0x1", "ecx": "0x1", "edx": "0x0"}]})j",
       "/windows/cpuid/0/leaf", "not 0x and 1 to 8 hex digits"},
      {R"j({"wmi": {"root/cimv2": {"Win32_Processor": {"instances": [{"properties": {"Name": "x"}}]}}}})j",
       "/windows/wmi/root~1cimv2/Win32_Processor/instances/0/properties/Name", "not a typed value"},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {"N": {"text": "x"}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/properties/N", "not a typed value"},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {"N": {"string": "x", "uint8": 1}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/properties/N", "not a typed value"},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {"N": {"uint8": 256}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/properties/N/uint8",
       "not a value of CIM type uint8"},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {"N": {"uint64": 5}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/properties/N/uint64",
       "not a value of CIM type uint64"},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {"N": {"uint64": "05"}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/properties/N/uint64",
       "not a value of CIM type uint64"},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {"N": {"string[]": ["a", 1]}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/properties/N/string[]/1",
       "not a value of CIM type string"},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {"N": {"sint32": -5}, "M": {"boolean": null}, "R": {"real64": 1.5}, "L": {"uint16[]": null}}}]}}}})j",
       nullptr, nullptr},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [], "error": {"hresult": "0x80041002"}}}}})j",
       "/windows/wmi/root~1cimv2/C/instances", "unknown member"},
      {R"j({"wmi": {"root/cimv2": {"C": {"error": {"hresult": "0x8004100"}}}}})j",
       "/windows/wmi/root~1cimv2/C/error/hresult", "not 0x and 8 hex digits"},
      {R"j({"wmi": {"root/cimv2": {"C": {}}}})j", "/windows/wmi/root~1cimv2/C",
       "missing \"instances\""},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0", "missing \"properties\""},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {}, "device_properties": {"K": {"type": "DEVPROP_TYPE_STRING"}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/device_properties/K", "missing \"data\""},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {}, "device_properties": {"K": {"type": "DEVPROP_TYPE_EMPTY", "data": "x"}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/device_properties/K/data",
       "not allowed for this type"},
      {R"j({"wmi": {"root/cimv2": {"C": {"instances": [{"properties": {}, "device_properties": {"K": {"type": 7, "hex": "0A0"}}}]}}}})j",
       "/windows/wmi/root~1cimv2/C/instances/0/device_properties/K/hex", "not hexadecimal bytes"},
      {R"j({"devnodes": {"HID\\A": {"parent": 5}}})j", "/windows/devnodes/HID\\A/parent",
       "not a device instance ID or null"},
      {R"j({"devnodes": {"HID\\A": {"parent_code": 0}}})j", "/windows/devnodes/HID\\A/parent_code",
       "not a failing CONFIGRET"},
      {R"j({"devnodes": {"HID\\A": {"properties": {"NAME": {"type": "DEVPROP_TYPE_STRING", "data": "x"}}}}})j",
       "/windows/devnodes/HID\\A/properties/NAME", "not a DEVPKEY_ name"},
      {R"j({"devnodes": {"HID\\A": {"properties": {"DEVPKEY_NAME": {"error": 0}}}}})j",
       "/windows/devnodes/HID\\A/properties/DEVPKEY_NAME/error", "not a failing CONFIGRET"},
      {R"j({"devnodes": {"HID\\A": {"properties": {"DEVPKEY_NAME": {"type": "DEVPROP_TYPE_STRING_LIST", "data": "x"}}}}})j",
       "/windows/devnodes/HID\\A/properties/DEVPKEY_NAME/data", "not a list"},
      {R"j({"devnodes": {"HID\\A": {"locate": 13, "parent": null, "parent_code": 13, "properties": {"DEVPKEY_NAME": {"error": 37}, "DEVPKEY_Device_Driver": {"type": 17, "hex": "0a0B"}}}}})j",
       nullptr, nullptr},
      {R"j({"devnodes": {"HID\\A": {"colour": 1}}})j", "/windows/devnodes/HID\\A/colour",
       "unknown member"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto problem = check_windows_section(section(c.json));
    if (!c.pointer) {
      EXPECT_FALSE(problem) << problem->pointer << ": " << problem->message;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->pointer, c.pointer);
    EXPECT_EQ(problem->message, c.message);
  }
}

TEST(WmiReplayRules, NamespaceNames) {
  struct Case {
    const char* given;
    const char* normal;
  };
  const Case cases[] = {
      {"", "root/cimv2"},
      {"ROOT\\CIMV2", "ROOT/CIMV2"},
      {"root\\cimv2", "root/cimv2"},
      {"Microsoft/Windows/Storage", "root/Microsoft/Windows/Storage"},
      {"\\\\root\\Microsoft\\Windows\\Storage\\", "root/Microsoft/Windows/Storage"},
      {"/", "root/cimv2"},
      {"root", "root"},
      {"rootless", "root/rootless"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(normalise_namespace(c.given), c.normal);
  }
  WmiReplay wmi(section(R"j({"wmi": {"root/cimv2": {}, "root/Microsoft/Windows/Storage": {}}})j"));
  for (const char* name : {"", "ROOT\\CIMV2", "root/CIMv2", "Microsoft/Windows/Storage",
                           "root\\microsoft\\windows\\storage"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(wmi.connect(name));
  }
  try {
    wmi.connect("root/wmi");
    ADD_FAILURE() << "no error";
  } catch (const WmiError& e) {
    EXPECT_STREQ(e.what(), "Invalid namespace (0x8004100E)");
    EXPECT_EQ(e.hresult(), kWbemInvalidNamespace);
  }
}

TEST(WmiReplayRules, WqlForms) {
  struct Case {
    const char* text;
    bool valid;
    const char* cls;
    const char* property;  // nullptr: first form
    const char* literal;
  };
  const Case cases[] = {
      {"SELECT * FROM MSFT_PhysicalDisk", true, "MSFT_PhysicalDisk", nullptr, ""},
      {"  select\t*  from   Win32_PnPEntity \t", true, "Win32_PnPEntity", nullptr, ""},
      {"SELECT * FROM Win32_PnPEntity WHERE PNPDeviceID = 'PCI\\\\VEN_1\\\\6&1'", true,
       "Win32_PnPEntity", "PNPDeviceID", "PCI\\VEN_1\\6&1"},
      {"SELECT * FROM C WHERE P='a\\'b'", true, "C", "P", "a'b"},
      {"SELECT * FROM C where P = \"a\\\"b'c\"  ", true, "C", "P", "a\"b'c"},
      {"SELECT * FROM C WHERE P = ''", true, "C", "P", ""},
      {"SELECT * FROM C WHERE P = 'PCI\\VEN_1'", false, "", nullptr, ""},  // unescaped
      {"SELECT * FROM C WHERE P = 'abc", false, "", nullptr, ""},
      {"SELECT * FROM C WHERE P = 'a' AND Q = 'b'", false, "", nullptr, ""},
      {"SELECT Name FROM C", false, "", nullptr, ""},
      {"SELECT *FROM C", false, "", nullptr, ""},
      {"SELECT * FROM 9C", false, "", nullptr, ""},
      {"SELECT * FROM C WHERE P = a", false, "", nullptr, ""},
      {"SELECT * FROM C WHEREP = 'a'", false, "", nullptr, ""},
      {"", false, "", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_wql(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->class_name, c.cls);
    EXPECT_EQ(parsed->property.has_value(), c.property != nullptr);
    if (c.property) {
      EXPECT_EQ(*parsed->property, c.property);
      EXPECT_EQ(parsed->literal, c.literal);
    }
  }
}

const char* kMachine = R"j({"wmi": {"root/cimv2": {
  "Win32_PnPEntity": {"instances": [
    {"properties": {"Name": {"string": "first"}, "PNPDeviceID": {"string": "PCI\\VEN_1"},
                    "CompatibleID": {"string[]": ["PCI\\CC_0C0500"]}, "Count": {"uint64": "18446744073709551615"},
                    "Flag": {"boolean": true}, "Ratio": {"real64": 0.5}, "Bytes": {"uint8[]": [1, 2]}},
     "device_properties": {
       "DEVPKEY_Device_LocationPaths": {"type": "DEVPROP_TYPE_STRING_LIST", "data": ["PCIROOT(0)#PCI(0100)"]},
       "DEVPKEY_Device_Model": {"type": "DEVPROP_TYPE_STRING", "data": "m"},
       "DEVPKEY_Device_Address": {"type": 7, "hex": "0a000000"},
       "DEVPKEY_Device_Nothing": {"type": "DEVPROP_TYPE_EMPTY"}}},
    {"properties": {"Name": {"string": null}, "PNPDeviceID": {"string": "pci\\ven_1"}}},
    {"properties": {"Name": {"string": "third"}, "PNPDeviceID": {"uint32": 1}}},
    {"properties": {"Name": {"string": "fourth"}}}]},
  "Win32_BaseBoard": {"error": {"hresult": "0x80041002", "name": "WBEM_E_NOT_FOUND", "message": "Not found"}},
  "Win32_Bare": {"error": {"hresult": "0x8004101d"}}}}})j";

std::vector<std::string> names(const WmiObjects& objects) {
  std::vector<std::string> out;
  for (const auto& object : objects) {
    const auto value = object->get("name");
    out.push_back(value.text() ? *value.text() : "<null>");
  }
  return out;
}

std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const WmiError& e) {
    return e.what();
  }
  return "no error";
}

TEST(WmiReplayRules, ListingsQueriesAndProperties) {
  WmiReplay wmi(section(kMachine));
  auto c = wmi.connect("");
  EXPECT_EQ(names(c->instances("win32_pnpentity")),
            (std::vector<std::string>{"first", "<null>", "third", "fourth"}));
  EXPECT_EQ(names(c->query("SELECT * FROM WIN32_PNPENTITY")),
            names(c->instances("Win32_PnPEntity")));
  // Equal ignoring case; a missing, NULL or non-text property is not selected.
  EXPECT_EQ(names(c->query("SELECT * FROM Win32_PnPEntity WHERE pnpdeviceid = 'PCI\\\\VEN_1'")),
            (std::vector<std::string>{"first", "<null>"}));
  EXPECT_EQ(
      error_of([&] { c->query("SELECT * FROM Win32_PnPEntity WHERE PNPDeviceID = 'PCI\\VEN_1'"); }),
      "Invalid query (0x80041017)");
  EXPECT_EQ(error_of([&] { c->instances("Win32_BaseBoard"); }), "Not found (0x80041002)");
  EXPECT_EQ(error_of([&] { c->query("SELECT * FROM Win32_BaseBoard WHERE Product = 'x'"); }),
            "Not found (0x80041002)");
  EXPECT_EQ(error_of([&] { c->instances("Win32_Bare"); }), "0x8004101D");
  EXPECT_EQ(error_of([&] { c->instances("Win32_Fan"); }), "Invalid class (0x80041010)");
  EXPECT_EQ(error_of([&] { c->query("SELECT * FROM Win32_Fan"); }), "Invalid class (0x80041010)");

  const auto first = c->instances("Win32_PnPEntity").front();
  EXPECT_EQ(*first->get("COUNT").text(), "18446744073709551615");  // 64-bit integers as text
  EXPECT_EQ(std::get<bool>(first->get("Flag").value), true);
  EXPECT_EQ(std::get<double>(first->get("Ratio").value), 0.5);
  EXPECT_EQ(first->get("Bytes").list()->size(), 2U);
  EXPECT_EQ(std::get<std::string>(first->get("CompatibleID").list()->front()), "PCI\\CC_0C0500");
  EXPECT_TRUE(c->instances("Win32_PnPEntity")[1]->get("Name").is_null());
  EXPECT_EQ(error_of([&] { first->get("Status"); }), "Not found (0x80041002)");

  const auto props = first->get_device_properties(
      {"DEVPKEY_Device_LocationPaths", "DEVPKEY_Device_Model", "DEVPKEY_Device_Address",
       "DEVPKEY_Device_Nothing", "DEVPKEY_Device_Unlisted"});
  ASSERT_EQ(props.size(), 5U);
  EXPECT_EQ(props[0].key_name, "DEVPKEY_Device_LocationPaths");
  EXPECT_EQ(props[0].type, 8210U);
  EXPECT_EQ(std::get<std::string>(props[0].data->list()->front()), "PCIROOT(0)#PCI(0100)");
  EXPECT_EQ(props[1].type, 18U);
  EXPECT_EQ(*props[1].data->text(), "m");
  EXPECT_EQ(props[2].type, 7U);
  EXPECT_EQ(std::get<std::int64_t>(props[2].data->list()->front()), 10);
  EXPECT_EQ(props[3].type, 0U);
  EXPECT_FALSE(props[3].data);
  EXPECT_EQ(props[4].type, 0U);
  EXPECT_FALSE(props[4].data);
  // An instance without records answers every key with type 0.
  const auto none = c->instances("Win32_PnPEntity")[1]->get_device_properties({"DEVPKEY_NAME"});
  EXPECT_FALSE(none.at(0).data);
}

DEVPROPKEY key_of(std::string_view published) {
  for (const auto& row : windows::props) {
    if (row.published == published) return windows::property_key(row);
  }
  return {};
}

TEST(DeviceNodesReplayRules, LocateParentAndPropertyBuffers) {
  DeviceNodesReplay nodes(section(R"j({"devnodes": {
    "HID\\VID_1&PID_2\\7&0": {"parent": "usb\\vid_1&pid_2\\6&0", "properties": {
        "DEVPKEY_NAME": {"type": "DEVPROP_TYPE_STRING", "data": "Tastatur ä"},
        "DEVPKEY_Device_CompatibleIds": {"type": "DEVPROP_TYPE_STRING_LIST", "data": ["A", "BC"]},
        "DEVPKEY_Device_Driver": {"type": "DEVPROP_TYPE_STRING_LIST", "data": []},
        "DEVPKEY_Device_Model": {"type": "DEVPROP_TYPE_EMPTY"},
        "DEVPKEY_Device_Manufacturer": {"error": 2},
        "DEVPKEY_Device_InstanceId": {"type": 17, "hex": "01ff"}}},
    "USB\\VID_1&PID_2\\6&0": {"parent": "USB\\ROOT_HUB30\\4&0"},
    "ACPI\\PNP0303\\4&0": {"locate": 51},
    "ACPI\\PNP0F13\\4&0": {"parent": null, "parent_code": 5},
    "ACPI\\PNP0F03\\4&0": {}}})j"));
  DevInst node = 0;
  EXPECT_EQ(nodes.locate("hid\\vid_1&pid_2\\7&0", node), 0U);
  const DevInst hid = node;
  DevInst parent = 0;
  EXPECT_EQ(nodes.parent(hid, parent), 0U);
  DevInst usb = 0;
  EXPECT_EQ(nodes.locate("USB\\VID_1&PID_2\\6&0", usb), 0U);
  EXPECT_EQ(usb, parent);  // the parent named in another case is the listed node
  DevInst hub = 0;
  EXPECT_EQ(nodes.parent(usb, hub), 0U);
  DevInst above = 0;
  EXPECT_EQ(nodes.parent(hub, above), 13U);  // an unlisted parent has no parent
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  EXPECT_EQ(nodes.property(hub, key_of("DEVPKEY_NAME"), type, nullptr, size), 37U);
  DevInst other = 0;
  EXPECT_EQ(nodes.locate("ACPI\\PNP0303\\4&0", other), 51U);
  EXPECT_EQ(nodes.locate("ACPI\\NOWHERE", other), 13U);
  EXPECT_EQ(nodes.locate("ACPI\\PNP0F13\\4&0", other), 0U);
  EXPECT_EQ(nodes.parent(other, above), 5U);
  EXPECT_EQ(nodes.locate("ACPI\\PNP0F03\\4&0", other), 0U);
  EXPECT_EQ(nodes.parent(other, above), 13U);
  EXPECT_EQ(nodes.parent(999, above), kCrInvalidDevNode);

  struct Case {
    const char* key;
    std::uint32_t code;
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"DEVPKEY_NAME", 0, 0x12, {'T', 0,   'a', 0,   's', 0,   't', 0,    'a', 0, 't',
                                 0,   'u', 0,   'r', 0,   ' ', 0,   0xE4, 0,   0, 0}},
      {"DEVPKEY_Device_CompatibleIds", 0, 0x2012, {'A', 0, 0, 0, 'B', 0, 'C', 0, 0, 0, 0, 0}},
      {"DEVPKEY_Device_Driver", 0, 0x2012, {0, 0}},
      {"DEVPKEY_Device_Model", 0, 0, {}},
      {"DEVPKEY_Device_InstanceId", 0, 17, {0x01, 0xFF}},
      {"DEVPKEY_Device_Manufacturer", 2, 0, {}},
      {"DEVPKEY_Device_DriverDesc", 37, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::uint32_t got_type = 99;
    std::uint32_t got_size = 0;
    const auto first = nodes.property(hid, key_of(c.key), got_type, nullptr, got_size);
    if (c.code != 0) {
      EXPECT_EQ(first, c.code);
      continue;
    }
    if (c.bytes.empty()) {
      EXPECT_EQ(first, 0U);
      EXPECT_EQ(got_size, 0U);
      EXPECT_EQ(got_type, c.type);
      continue;
    }
    EXPECT_EQ(first, kCrBufferSmall);
    EXPECT_EQ(got_size, c.bytes.size());
    std::vector<std::uint8_t> buffer(c.bytes.size() + 3, 0xAA);
    std::uint32_t small = got_size - 1;
    EXPECT_EQ(nodes.property(hid, key_of(c.key), got_type, buffer.data(), small), kCrBufferSmall);
    EXPECT_EQ(nodes.property(hid, key_of(c.key), got_type, buffer.data(), got_size), 0U);
    EXPECT_EQ(got_type, c.type);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got_size), c.bytes);
  }
  std::uint32_t got_type = 0;
  std::uint32_t got_size = 0;
  EXPECT_EQ(nodes.property(hid, DEVPROPKEY{GUID{1, 2, 3, {}}, 4}, got_type, nullptr, got_size),
            37U);

  // The reader on top decodes what the replay hands over.
  windows::CM32 cm32(nodes);
  const auto record = windows::get_info(hid, cm32);
  EXPECT_EQ(record.at("name"), "Tastaturä");
  EXPECT_EQ(record.at("compatible_ids"), "ABC");
  EXPECT_EQ(record.at("driver"), "");
  EXPECT_FALSE(record.contains("manufacturer"));
  EXPECT_FALSE(record.contains("driver_desc"));
}

TEST(CpuidReplayRules, NumericEqualityOrFourZeros) {
  CpuidReplay cpuid(section(R"j({"cpuid": [
    {"leaf": "0x1", "subleaf": "0x00000000", "eax": "0x00870F10", "ebx": "0x00100800", "ecx": "0x7ED8320B", "edx": "0x178BFBFF"},
    {"leaf": "0x00000007", "subleaf": "0x0", "eax": "0x0", "ebx": "0x219C91A9", "ecx": "0x00400004", "edx": "0x00000010"},
    {"leaf": "0x00000001", "subleaf": "0x0", "eax": "0x1", "ebx": "0x1", "ecx": "0x1", "edx": "0x1"}]})j"));
  const auto one = cpuid.cpuid(1, 0);
  EXPECT_EQ(one.eax, 0x00870F10U);
  EXPECT_EQ(one.edx, 0x178BFBFFU);  // the first entry that matches
  EXPECT_EQ(cpuid.cpuid(7, 0).ebx, 0x219C91A9U);
  const auto none = cpuid.cpuid(7, 1);
  EXPECT_EQ(none.eax | none.ebx | none.ecx | none.edx, 0U);
  const auto empty = CpuidReplay(section("{}")).cpuid(1, 0);
  EXPECT_EQ(empty.eax | empty.ebx | empty.ecx | empty.edx, 0U);
}

}  // namespace
}  // namespace corvane
