// Device nodes, CPUID and record mode on the system the test runs on: under Wine in CI, on
// Windows by hand. Wine has no device tree to walk; the calls must answer with codes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "capture/recorder.h"
#include "capture/windows_recorder.h"
#include "capture/windows_replay.h"
#include "platform/windows/cm32.h"
#include "platform/windows/native/device_nodes.h"
#include "platform/windows/native/native_windows.h"
#include "platform/windows/native/wmi.h"

namespace corvane::windows {
namespace {

// ---------------------------------------------------------------------------------------------
// Device nodes and CPUID

TEST(LiveDeviceNodes, UnknownNodesAndHandlesGiveCodes) {
  NativeWindows native;
  DeviceNodes& nodes = native.backends().nodes;
  DevInst node = 12345;
  EXPECT_NE(nodes.locate("CORVANE\\NO_SUCH_DEVICE\\0", node), kCrSuccess);
  EXPECT_EQ(node, 12345U);  // left alone on failure

  // A handle no node has: every call answers with a code, none crashes.
  const DevInst bogus = 0x7FFFFFF0;
  DevInst parent = 0;
  EXPECT_NE(nodes.parent(bogus, parent), kCrSuccess);
  std::string id;
  EXPECT_NE(nodes.device_id(bogus, id), kCrSuccess);
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  const DEVPROPKEY name_key = property_key(props.front());
  EXPECT_NE(nodes.property(bogus, name_key, type, nullptr, size), kCrSuccess);
}

TEST(LiveDeviceNodes, TheRootNodeIsReadOrRefused) {
  NativeWindows native;
  DeviceNodes& nodes = native.backends().nodes;
  DevInst root = 0;
  const std::uint32_t code = nodes.locate("HTREE\\ROOT\\0", root);
  std::cout << "    locate HTREE\\ROOT\\0: " << code << "\n";
  if (code != kCrSuccess) return;  // Wine has no device tree to walk
  std::string id;
  ASSERT_EQ(nodes.device_id(root, id), kCrSuccess);
  EXPECT_EQ(id, "HTREE\\ROOT\\0");
  CM32 cm32(nodes);
  for (const auto& row : props) {
    const StatusRecord read = cm32.CM_Get_DevNode_PropertyW(root, property_key(row));
    std::cout << "    " << row.published << ": " << read.code << "\n";
  }
}

TEST(LiveUsbHubs, ANodeWithoutAHostInterfaceGivesAnErrorNotACrash) {
  NativeWindows native;
  UsbHubs* hubs = native.backends().hubs;
  ASSERT_NE(hubs, nullptr);
  try {
    hubs->open_root_hub("CORVANE\\NO_SUCH_CONTROLLER\\0");
    ADD_FAILURE() << "a controller that does not exist opened";
  } catch (const UsbHubError& e) {
    std::cout << "    open_root_hub: " << e.what() << "\n";
    EXPECT_NE(e.code(), 0U);
  }
}

TEST(LiveCpuid, VendorOfLeafZeroIsWmisManufacturer) {
  NativeWindows native;
  const CPUID_struct leaf0 = native.backends().cpuid.cpuid(0, 0);
  EXPECT_GE(leaf0.eax, 1U);
  char vendor[13] = {};
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  const std::string text = vendor;
  ASSERT_EQ(text.size(), 12U);
  // The processor's manufacturer in WMI is this vendor text, on Windows and on Wine.
  const auto cimv2 = native.backends().wmi.connect("");
  const WmiObjects processors = cimv2->instances("Win32_Processor");
  ASSERT_FALSE(processors.empty());
  EXPECT_EQ(*processors.front()->get("Manufacturer").text(), text);
}

// ---------------------------------------------------------------------------------------------
// Record mode on this system: what the native layer answered replays the same.

TEST(LiveRecord, WhatWasReadReplaysTheSame) {
  NativeWindows native;
  const WindowsBackends live = native.backends();
  CaptureRecorder recorder("unused.json",
                           HostInfo{"Windows", "10", "10.0.19045", "AMD64", "", std::nullopt});
  const auto record = std::make_shared<WindowsRecord>(recorder);
  RecordingWmi wmi(live.wmi, *record);
  RecordingDeviceNodes nodes(live.nodes, *record);
  RecordingCpuid cpuid(live.cpuid, *record);

  // What discovery asks, through the recording wrappers.
  const auto cimv2 = wmi.connect("");
  const WmiObjects processors = cimv2->instances("Win32_Processor");
  ASSERT_FALSE(processors.empty());
  const std::string name = *processors.front()->get("Name").text();
  const auto cores = *processors.front()->get("NumberOfCores").integer();
  std::optional<std::string> keyboard_error;
  try {
    cimv2->instances("Win32_Keyboard");
  } catch (const WmiError& e) {
    keyboard_error = e.what();
  }
  const CPUID_struct leaf0 = cpuid.cpuid(0, 0);
  const CPUID_struct leaf1 = cpuid.cpuid(1, 0);
  DevInst node = 0;
  const std::uint32_t located = nodes.locate("ACPI\\PNP0303\\0", node);

  const CaptureJson section = record->json();
  const auto problem = check_windows_section(section);
  ASSERT_FALSE(problem) << problem->pointer << ": " << problem->message << "\n" << section.dump(2);

  WmiReplay replay_wmi(section);
  const WmiObjects replayed = replay_wmi.connect("")->instances("Win32_Processor");
  ASSERT_EQ(replayed.size(), processors.size());
  EXPECT_EQ(*replayed.front()->get("Name").text(), name);
  EXPECT_EQ(*replayed.front()->get("NumberOfCores").integer(), cores);
  try {
    replay_wmi.connect("")->instances("Win32_Keyboard");
    EXPECT_FALSE(keyboard_error);
  } catch (const WmiError& e) {
    EXPECT_EQ(keyboard_error.value_or(""), e.what());
  }
  CpuidReplay replay_cpuid(section);
  EXPECT_EQ(replay_cpuid.cpuid(0, 0).ebx, leaf0.ebx);
  EXPECT_EQ(replay_cpuid.cpuid(1, 0).eax, leaf1.eax);
  DeviceNodesReplay replay_nodes(section);
  DevInst replayed_node = 0;
  EXPECT_EQ(replay_nodes.locate("ACPI\\PNP0303\\0", replayed_node), located);
}

}  // namespace
}  // namespace corvane::windows
