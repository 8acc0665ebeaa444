// Record mode on Windows: the recording wrappers note what WMI, the device nodes and CPUID
// answered, and the capture they write replays to the same discovery.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <variant>

#include "capture/capture.h"
#include "capture/recorder.h"
#include "capture/windows_recorder.h"
#include "capture/windows_replay.h"
#include "capture/windows_usb_hubs.h"
#include "unit/windows/windows_rig.h"

namespace corvane {
namespace {

using testing::fixture;
using testing::pnp_entity;
using testing::read_file;
using testing::utf16_list;
using testing::utf16_string;
using testing::WindowsRig;
using testing::wmi_int;
using testing::wmi_null;
using testing::wmi_text;
using testing::wmi_texts;

const HostInfo kWindows{"Windows", "10", "10.0.19045", "AMD64", "C:\\Users\\u", std::nullopt};

/// Record-mode wrappers around the sources, and the capture they make.
struct Recording {
  CaptureRecorder recorder{"unused.json", kWindows};
  std::shared_ptr<WindowsRecord> record = std::make_shared<WindowsRecord>(recorder);
  RecordingWmi wmi;
  RecordingDeviceNodes nodes;
  RecordingCpuid cpuid;
  std::optional<RecordingUsbHubs> hubs;

  explicit Recording(WindowsBackends inner)
      : wmi(inner.wmi, *record), nodes(inner.nodes, *record), cpuid(inner.cpuid, *record) {
    if (inner.hubs != nullptr) hubs.emplace(*inner.hubs, *record);
    recorder.add_section("windows", [kept = record] { return kept->json(); });
  }
  WindowsBackends backends() { return WindowsBackends{wmi, nodes, cpuid, hubs ? &*hubs : nullptr}; }

  /// The capture, which must pass the reader's checks.
  CaptureJson capture() const {
    const auto doc = recorder.document("2025-01-01T00:00:00Z");
    const auto parsed = parse_capture(doc.dump());
    EXPECT_TRUE(std::holds_alternative<Capture>(parsed))
        << std::get<CaptureProblem>(parsed).pointer << ": "
        << std::get<CaptureProblem>(parsed).message << "\n"
        << doc.dump(2);
    return doc;
  }
};

/// One discovery pass over `backends`: the Report, the log records and the debug lines.
struct Outcome {
  std::string report;
  std::vector<std::string> records;
  std::string debug;
};

Outcome discover(WindowsRig& rig, WindowsBackends backends) {
  rig.manager_with(backends).dump();
  return {rig.info.dump(4), rig.records(), rig.debug_text()};
}

/// Replays `capture` in a fresh rig.
Outcome replay(const CaptureJson& capture, const std::string& machine = "AMD64") {
  const CaptureJson& section = capture.at("windows");
  WmiReplay wmi(section);
  DeviceNodesReplay nodes(section);
  CpuidReplay cpuid(section);
  UsbHubsReplay hubs(section);
  WindowsRig rig(/*offline_mode=*/true, machine);
  return discover(rig, WindowsBackends{wmi, nodes, cpuid, &hubs});
}

void expect_same(const Outcome& replayed, const Outcome& live) {
  EXPECT_EQ(replayed.report, live.report);
  EXPECT_EQ(replayed.records, live.records);
  EXPECT_EQ(replayed.debug, live.debug);
}

TEST(WindowsRecord, ShippedMachinesRecordedReplayTheSame) {
  for (const char* name : {"msi-b450", "dell-latitude-5430", "surface-arm64-de"}) {
    SCOPED_TRACE(name);
    const auto shipped =
        CaptureJson::parse(read_file(fixture(std::string("captures/windows/") + name + ".json")));
    const std::string machine = shipped["system"]["machine"];
    WmiReplay wmi(shipped["windows"]);
    DeviceNodesReplay nodes(shipped["windows"]);
    CpuidReplay cpuid(shipped["windows"]);
    UsbHubsReplay hubs(shipped["windows"]);
    Recording recording(WindowsBackends{wmi, nodes, cpuid, &hubs});
    WindowsRig rig(/*offline_mode=*/true, machine);
    const Outcome live = discover(rig, recording.backends());
    const CaptureJson recorded = recording.capture();
    expect_same(replay(recorded, machine), live);
    // Recording what was recorded changes nothing: the capture is trimmed to what was read.
    const CaptureJson& section = recorded["windows"];
    WmiReplay wmi2(section);
    DeviceNodesReplay nodes2(section);
    CpuidReplay cpuid2(section);
    UsbHubsReplay hubs2(section);
    Recording again(WindowsBackends{wmi2, nodes2, cpuid2, &hubs2});
    WindowsRig rig2(/*offline_mode=*/true, machine);
    discover(rig2, again.backends());
    EXPECT_EQ(again.capture()["windows"].dump(2), section.dump(2));
  }
}

/// A machine of odd answers: failing classes, NULLs, 64-bit texts, a property the instance
/// lacks, a serial number the program never reads, device nodes with parents, a property read
/// that fails, a storage namespace that refuses its class.
void odd_machine(WindowsRig& rig) {
  rig.wmi.add("Win32_Processor", {{"Name", wmi_text("Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz")},
                                  {"Manufacturer", wmi_text("GenuineIntel")},
                                  {"NumberOfCores", WmiValue{std::int64_t{4}, kCimUint32}},
                                  {"NumberOfLogicalProcessors", wmi_int(8)}});
  rig.cpuid.leaves[{1, 0}] = {0x000806EA, 0x00100800, 0x7FFAFBBF, 0xBFEBFBFF};
  rig.wmi.fail("Win32_BaseBoard", WmiError(0x80041001, "Generic failure"));
  rig.wmi.add("Win32_PhysicalMemory",
              {{"BankLabel", wmi_text("BANK 0")},
               {"Capacity", WmiValue{std::string("8589934592"), kCimUint64}},
               {"DeviceLocator", wmi_text("ChannelA-DIMM0")},
               {"Manufacturer", wmi_null()},
               {"SMBIOSMemoryType", WmiValue{std::int64_t{26}, kCimUint16}},
               {"ConfiguredClockSpeed", wmi_int(2400)},
               {"PartNumber", wmi_text("M471A1K43CB1-CTD    ")},
               {"SerialNumber", wmi_text("12345678")}});
  rig.wmi.add("Win32_PhysicalMemory", {{"BankLabel", wmi_text("BANK 2")},
                                       {"Capacity", wmi_text("8589934592")},
                                       {"DeviceLocator", wmi_text("ChannelB-DIMM0")}});
  const std::string gpu = "PCI\\VEN_8086&DEV_5917&SUBSYS_07A81028&REV_07\\3&11583659&0&10";
  rig.wmi.add("Win32_VideoController",
              {{"Name", wmi_text("Intel(R) UHD Graphics 620")}, {"PNPDeviceID", wmi_text(gpu)}});
  rig.wmi.cimv2["Win32_PnPEntity"].instances.push_back(
      pnp_entity(gpu, {"PCIROOT(0)#PCI(0200)", "ACPI(_SB_)#ACPI(PCI0)#ACPI(GFX0)"}));
  rig.wmi.fail("Win32_NetworkAdapter", WmiError(0x80041010, "Invalid class"));
  rig.wmi.cimv2["Win32_SoundDevice"];
  const std::string keyboard = "HID\\VID_046D&PID_C31C&MI_00\\7&2F8A8A3B&0&0000";
  const std::string usb = "USB\\VID_046D&PID_C31C&MI_00\\6&1B3AF0E2&0&0000";
  rig.wmi.add("Win32_Keyboard", {{"Description", wmi_text("HID Keyboard Device")},
                                 {"PNPDeviceID", wmi_text(keyboard)}});
  rig.wmi.cimv2["Win32_PointingDevice"];
  auto& node = rig.nodes.add(keyboard, usb, "HID Keyboard Device", "HID Keyboard Device", {{}});
  node.properties["DEVPKEY_Device_Manufacturer"] = std::uint32_t{kCrOutOfMemory};
  rig.nodes.add(usb, std::nullopt, "USB Input Device", std::nullopt,
                std::vector<std::string>{"USB\\Class_03&SubClass_01", "USB\\Class_03"});
  rig.wmi.storage_error = WmiError(0x8004100E, "Invalid namespace");
}

TEST(WindowsRecord, OddMachineRecordedReplaysTheSame) {
  WindowsRig rig;
  odd_machine(rig);
  Recording recording(WindowsBackends{rig.wmi, rig.nodes, rig.cpuid});
  const Outcome live = discover(rig, recording.backends());
  ASSERT_NE(live.report.find("HID Keyboard Device"), std::string::npos) << live.report;
  const CaptureJson recorded = recording.capture();
  expect_same(replay(recorded), live);

  const CaptureJson& wmi = recorded["windows"]["wmi"]["root/cimv2"];
  EXPECT_EQ(
      wmi["Win32_BaseBoard"].dump(),
      R"j({"error":{"hresult":"0x80041001","name":"WBEM_E_FAILED","message":"Generic failure"}})j");
  const CaptureJson& memory = wmi["Win32_PhysicalMemory"]["instances"];
  ASSERT_EQ(memory.size(), 2U);
  EXPECT_EQ(memory[0]["properties"].dump(),
            R"j({"BankLabel":{"string":"BANK 0"},"Capacity":{"uint64":"8589934592"},)j"
            R"j("DeviceLocator":{"string":"ChannelA-DIMM0"},"Manufacturer":{"string":null},)j"
            R"j("SMBIOSMemoryType":{"uint16":26},"ConfiguredClockSpeed":{"sint32":2400},)j"
            R"j("PartNumber":{"string":"M471A1K43CB1-CTD    "}})j")
      << "the table's properties, in its order, the serial number left out";
  // The second module lacks four properties: they are not on it in the capture either.
  EXPECT_EQ(memory[1]["properties"].size(), 3U);
  // The storage namespace could not be connected to: it is absent, as its replay refuses it.
  EXPECT_FALSE(recorded["windows"]["wmi"].contains("root/Microsoft/Windows/Storage"));
  const CaptureJson& nodes = recorded["windows"]["devnodes"];
  EXPECT_EQ(nodes.size(), 2U);
  const CaptureJson& first = nodes.begin().value();
  EXPECT_EQ(first["parent"], "USB\\VID_046D&PID_C31C&MI_00\\6&1B3AF0E2&0&0000");
  EXPECT_EQ(first["properties"]["DEVPKEY_Device_Manufacturer"].dump(), R"j({"error":2})j");
  EXPECT_EQ(recorded["windows"]["cpuid"].dump(),
            R"j([{"leaf":"0x00000001","subleaf":"0x00000000","eax":"0x000806EA",)j"
            R"j("ebx":"0x00100800","ecx":"0x7FFAFBBF","edx":"0xBFEBFBFF"}])j");
}

TEST(WindowsRecord, LookUpsComeAfterListingsEachInstanceOnce) {
  testing::FakeWmi fake;
  const std::string listed = "PCI\\VEN_1\\1";
  const std::string only_looked_up = "PCI\\VEN_2\\2";
  fake.cimv2["Win32_PnPEntity"].instances = {pnp_entity(listed, {"PCIROOT(0)#PCI(0100)"}),
                                             pnp_entity(only_looked_up, {"PCIROOT(0)#PCI(0200)"})};
  testing::FakeDeviceNodes nodes;
  testing::FakeCpuid cpuid;
  Recording recording(WindowsBackends{fake, nodes, cpuid});
  const auto connection = recording.wmi.connect("");
  const auto query = [&](const std::string& id) {
    std::string literal;
    for (const char c : id) literal += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return connection->query("SELECT * FROM Win32_PnPEntity WHERE PNPDeviceID = '" + literal + "'");
  };
  // Looked up before and after the listing; asked for its paths through both.
  query(only_looked_up).front()->get_device_properties({"DEVPKEY_Device_LocationPaths"});
  query(listed).front()->get_device_properties({"DEVPKEY_Device_LocationPaths"});
  // The fake lists only the first entity: the second is met through its look-up alone.
  fake.cimv2["Win32_PnPEntity"].instances.pop_back();
  ASSERT_EQ(connection->instances("Win32_PnPEntity").size(), 1U);
  query(listed);
  const CaptureJson doc = recording.capture();
  const CaptureJson& instances =
      doc["windows"]["wmi"]["root/cimv2"]["Win32_PnPEntity"]["instances"];
  ASSERT_EQ(instances.size(), 2U);
  EXPECT_EQ(instances[0]["properties"]["PNPDeviceID"]["string"], listed);
  EXPECT_EQ(instances[0]["device_properties"].dump(),
            R"j({"DEVPKEY_Device_LocationPaths":{"type":"DEVPROP_TYPE_STRING_LIST",)j"
            R"j("data":["PCIROOT(0)#PCI(0100)"]}})j");
  EXPECT_EQ(instances[1]["properties"]["PNPDeviceID"]["string"], only_looked_up);
  EXPECT_TRUE(instances[1].contains("device_properties"));
}

TEST(WindowsRecord, ValuesKeepTheirTypeOrTakeOneTheFormatHolds) {
  struct Case {
    const char* name;
    WmiValue value;
    const char* written;    // "" when the property cannot be written
    bool kind_kept = true;  // a 64-bit integer is text in the capture, as WMI hands it over
  };
  const std::vector<WmiScalar> reals = {1.5, 2.5};
  const std::vector<WmiScalar> mixed = {std::int64_t{1}, std::string("a")};
  const std::vector<WmiScalar> wide = {std::int64_t{1}, std::int64_t{5000000000}};
  const std::vector<WmiScalar> chars = {std::int64_t{65}};
  const Case cases[] = {
      {"typed text", WmiValue{std::string("x"), kCimString}, R"j({"string":"x"})j"},
      {"datetime", WmiValue{std::string("20250101000000.000000+000"), kCimDatetime},
       R"j({"datetime":"20250101000000.000000+000"})j"},
      {"typed null", WmiValue{std::monostate{}, kCimUint32}, R"j({"uint32":null})j"},
      {"untyped null", WmiValue{}, R"j({"string":null})j"},
      {"uint64 text", WmiValue{std::string("18446744073709551615"), kCimUint64},
       R"j({"uint64":"18446744073709551615"})j"},
      {"uint64 that is no number", WmiValue{std::string("n/a"), kCimUint64},
       R"j({"string":"n/a"})j"},
      {"uint32 beyond sint32", WmiValue{std::int64_t{4294967295}, kCimUint32},
       R"j({"uint32":4294967295})j"},
      {"untyped large integer", WmiValue{std::int64_t{4294967295}}, R"j({"uint32":4294967295})j"},
      {"untyped 64-bit integer", WmiValue{std::int64_t{-5000000000}},
       R"j({"sint64":"-5000000000"})j", false},
      {"uint8 out of its range", WmiValue{std::int64_t{300}, kCimUint8}, R"j({"sint32":300})j"},
      {"boolean", WmiValue{true, kCimBoolean}, R"j({"boolean":true})j"},
      {"real", WmiValue{0.5, kCimReal32}, R"j({"real32":0.5})j"},
      {"texts",
       WmiValue{std::vector<WmiScalar>{std::string("a"), std::string("")},
                static_cast<std::uint16_t>(kCimString | kCimArray)},
       R"j({"string[]":["a",""]})j"},
      {"untyped texts", wmi_texts({"PCI\\CC_0300"}), R"j({"string[]":["PCI\\CC_0300"]})j"},
      {"char16 array, which the format lists as integers", WmiValue{chars, 0x2000 | kCimChar16},
       R"j({"sint32[]":[65]})j"},
      {"integers wider than 32 bits", WmiValue{wide}, R"j({"sint64[]":["1","5000000000"]})j"},
      {"reals in a list", WmiValue{reals, 0x2000 | kCimReal64}, ""},
      {"mixed list", WmiValue{mixed}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeWmi fake;
    fake.add("Win32_Processor", {{"Name", c.value}});
    testing::FakeDeviceNodes nodes;
    testing::FakeCpuid cpuid;
    Recording recording(WindowsBackends{fake, nodes, cpuid});
    recording.wmi.connect("")->instances("Win32_Processor");
    const CaptureJson doc = recording.capture();
    const CaptureJson& properties =
        doc["windows"]["wmi"]["root/cimv2"]["Win32_Processor"]["instances"][0]["properties"];
    if (*c.written == '\0') {
      EXPECT_FALSE(properties.contains("Name")) << properties.dump();
      continue;
    }
    ASSERT_TRUE(properties.contains("Name")) << doc.dump();
    EXPECT_EQ(properties["Name"].dump(), c.written);
    // The replay hands the value over as WMI did where the format keeps its kind.
    const auto replayed =
        WmiReplay(doc["windows"]).connect("")->instances("Win32_Processor").front()->get("Name");
    EXPECT_EQ(replayed.value.index() == c.value.value.index(), c.kind_kept);
  }
}

TEST(WindowsRecord, NodePropertyBuffersReplayByteForByte) {
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
    const char* written;
  };
  const Case cases[] = {
      {"text", 0x12, utf16_string("HID Keyboard Device"),
       R"j({"type":"DEVPROP_TYPE_STRING","data":"HID Keyboard Device"})j"},
      {"text with a blank end", 0x12, utf16_string("Mouse  "),
       R"j({"type":"DEVPROP_TYPE_STRING","data":"Mouse  "})j"},
      {"text beyond the BMP",
       0x12,
       {0x3D, 0xD8, 0x00, 0xDE, 0, 0},
       R"j({"type":"DEVPROP_TYPE_STRING","data":"😀"})j"},
      {"unpaired surrogate keeps its bytes",
       0x12,
       {0x41, 0, 0x00, 0xD8, 0, 0},
       R"j({"type":18,"hex":"410000D80000"})j"},
      {"text without its NUL keeps its bytes", 0x12, {0x41, 0}, R"j({"type":18,"hex":"4100"})j"},
      {"list", 0x2012, utf16_list({"USB\\Class_03", "USB\\Class_03&SubClass_01"}),
       R"j({"type":"DEVPROP_TYPE_STRING_LIST","data":["USB\\Class_03","USB\\Class_03&SubClass_01"]})j"},
      {"empty list", 0x2012, {0, 0}, R"j({"type":"DEVPROP_TYPE_STRING_LIST","data":[]})j"},
      {"list with an empty member keeps its bytes",
       0x2012,
       {0x41, 0, 0, 0, 0, 0, 0x42, 0, 0, 0, 0, 0},
       R"j({"type":8210,"hex":"410000000000420000000000"})j"},
      {"odd size keeps its bytes", 0x12, {0x41, 0, 0}, R"j({"type":18,"hex":"410000"})j"},
      {"number", 7, {0x10, 0x27, 0, 0}, R"j({"type":7,"hex":"10270000"})j"},
      {"empty", 0, {}, R"j({"type":"DEVPROP_TYPE_EMPTY"})j"},
  };
  const std::string id = "ACPI\\PNP0303\\4&1D401FB5&0";
  const DEVPROPKEY name_key{
      {0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 10};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeWmi fake;
    testing::FakeDeviceNodes nodes;
    nodes.nodes[id].properties["DEVPKEY_NAME"] = std::pair{c.type, c.bytes};
    testing::FakeCpuid cpuid;
    Recording recording(WindowsBackends{fake, nodes, cpuid});
    // The program's read: the size first, then a buffer four times as large.
    DevInst node = 0;
    ASSERT_EQ(recording.nodes.locate(id, node), kCrSuccess);
    windows::CM32 cm32(recording.nodes);
    const windows::StatusRecord live = cm32.CM_Get_DevNode_PropertyW(node, name_key);
    ASSERT_TRUE(live.data);
    const CaptureJson recorded = recording.capture()["windows"];
    EXPECT_EQ(recorded["devnodes"][id]["properties"]["DEVPKEY_NAME"].dump(), c.written);

    DeviceNodesReplay replay(recorded);
    DevInst replayed_node = 0;
    ASSERT_EQ(replay.locate(id, replayed_node), kCrSuccess);
    windows::CM32 replay_cm32(replay);
    const windows::StatusRecord replayed =
        replay_cm32.CM_Get_DevNode_PropertyW(replayed_node, name_key);
    ASSERT_TRUE(replayed.data);
    EXPECT_EQ(replayed.data->type, live.data->type);
    EXPECT_EQ(replayed.data->size, live.data->size);
    EXPECT_TRUE(std::equal(live.data->buff.begin(), live.data->buff.begin() + live.data->size,
                           replayed.data->buff.begin()));
  }
}

TEST(WindowsRecord, NodeAnswersAndFailures) {
  testing::FakeWmi fake;
  testing::FakeDeviceNodes nodes;
  testing::FakeCpuid cpuid;
  nodes.add("ROOT\\A\\0", "ROOT\\B\\0", "A", std::nullopt);
  nodes.add("ROOT\\B\\0", std::nullopt, "B", std::nullopt).parent_code = 3;
  nodes.nodes["ROOT\\GONE\\0"].locate = 13;
  Recording recording(WindowsBackends{fake, nodes, cpuid});
  auto& wrapped = recording.nodes;
  DevInst a = 0, b = 0, none = 0;
  ASSERT_EQ(wrapped.locate("ROOT\\A\\0", a), kCrSuccess);
  EXPECT_EQ(wrapped.locate("ROOT\\GONE\\0", none), 13U);
  EXPECT_EQ(wrapped.locate("ROOT\\NOWHERE\\0", none), kCrNoSuchDevNode);
  ASSERT_EQ(wrapped.parent(a, b), kCrSuccess);
  EXPECT_EQ(wrapped.parent(b, none), 3U);
  // A size query alone and a missing value are not written; a second read keeps the first.
  std::uint32_t type = 0, size = 0;
  const DEVPROPKEY name_key{
      {0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 10};
  const DEVPROPKEY model_key{
      {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 39};
  EXPECT_EQ(wrapped.property(b, name_key, type, nullptr, size), kCrBufferSmall);
  EXPECT_EQ(wrapped.property(b, model_key, type, nullptr, size), kCrNoSuchValue);
  EXPECT_EQ(recording.capture()["windows"]["devnodes"].dump(),
            R"j({"ROOT\\A\\0":{"parent":"ROOT\\B\\0"},"ROOT\\GONE\\0":{"locate":13},)j"
            R"j("ROOT\\NOWHERE\\0":{"locate":13},"ROOT\\B\\0":{"parent_code":3}})j");
  EXPECT_TRUE(recording.recorder.dirty());
}

TEST(WindowsRecord, CpuidLeavesOnceInTheOrderRun) {
  testing::FakeWmi fake;
  testing::FakeDeviceNodes nodes;
  testing::FakeCpuid cpuid;
  cpuid.leaves[{7, 0}] = {1, 2, 3, 0xFFFFFFFF};
  Recording recording(WindowsBackends{fake, nodes, cpuid});
  EXPECT_EQ(recording.cpuid.cpuid(7, 0).edx, 0xFFFFFFFFU);
  recording.cpuid.cpuid(0, 0);
  recording.cpuid.cpuid(7, 0);
  EXPECT_EQ(recording.capture()["windows"]["cpuid"].dump(),
            R"j([{"leaf":"0x00000007","subleaf":"0x00000000","eax":"0x00000001",)j"
            R"j("ebx":"0x00000002","ecx":"0x00000003","edx":"0xFFFFFFFF"},)j"
            R"j({"leaf":"0x00000000","subleaf":"0x00000000","eax":"0x00000000",)j"
            R"j("ebx":"0x00000000","ecx":"0x00000000","edx":"0x00000000"}])j");
}

}  // namespace
}  // namespace corvane
