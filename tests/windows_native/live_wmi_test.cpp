// The native layer against the system it runs on: under Wine in CI, on Windows by hand. Wine's
// WMI implements Win32_Processor in full and lacks Win32_Keyboard, Win32_PointingDevice, the
// storage classes, GetDeviceProperties and most of cfgmgr32: the missing pieces must come back
// as the seams' errors.
#include <gtest/gtest.h>
#include <wbemcli.h>
#include <windows.h>

#include <functional>
#include <iostream>
#include <string_view>

#include "platform/windows/native/native_windows.h"
#include "platform/windows/native/wmi.h"

namespace corvane::windows {
namespace {

// ---------------------------------------------------------------------------------------------
// WMI of the system the test runs on

class LiveWmi : public ::testing::Test {
 protected:
  NativeWindows native;
  Wmi& wmi = native.backends().wmi;
};

TEST_F(LiveWmi, ProcessorIsReadInFull) {
  const auto cimv2 = wmi.connect("");
  const WmiObjects listed = cimv2->instances("Win32_Processor");
  ASSERT_FALSE(listed.empty());
  const WmiObject& processor = *listed.front();
  const WmiValue name = processor.get("Name");
  ASSERT_NE(name.text(), nullptr);
  EXPECT_FALSE(name.text()->empty());
  EXPECT_EQ(name.cim_type, CIM_STRING);
  const WmiValue cores = processor.get("numberofcores");  // names ignore letter case
  ASSERT_NE(cores.integer(), nullptr);
  EXPECT_GT(*cores.integer(), 0);
  EXPECT_EQ(cores.cim_type, CIM_UINT32);
  const WmiValue threads = processor.get("NumberOfLogicalProcessors");
  ASSERT_NE(threads.integer(), nullptr);
  EXPECT_GE(*threads.integer(), *cores.integer());
  ASSERT_NE(processor.get("Manufacturer").text(), nullptr);

  const WmiObjects queried = cimv2->query("SELECT * FROM Win32_Processor");
  ASSERT_EQ(queried.size(), listed.size());
  EXPECT_EQ(*queried.front()->get("Name").text(), *name.text());

  const WmiValue id = processor.get("DeviceID");
  ASSERT_NE(id.text(), nullptr);
  const WmiObjects selected =
      cimv2->query("SELECT * FROM Win32_Processor WHERE DeviceID = '" + *id.text() + "'");
  ASSERT_EQ(selected.size(), 1U);
  EXPECT_EQ(*selected.front()->get("Name").text(), *name.text());
  EXPECT_TRUE(cimv2->query("SELECT * FROM Win32_Processor WHERE DeviceID = 'no such id'").empty());
}

TEST_F(LiveWmi, MissingPropertyIsNotFound) {
  const auto cimv2 = wmi.connect("");
  const WmiObjects listed = cimv2->instances("Win32_Processor");
  ASSERT_FALSE(listed.empty());
  try {
    listed.front()->get("NoSuchProperty");
    ADD_FAILURE() << "no error";
  } catch (const WmiError& e) {
    EXPECT_EQ(e.hresult(), kWbemNotFound);
    EXPECT_NE(std::string(e.what()).find("(0x80041002)"), std::string::npos) << e.what();
  }
}

/// Runs `call`, which must fail with a WmiError whose HRESULT is an error code.
void expect_wmi_error(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const WmiError& e) {
    EXPECT_NE(e.hresult() & 0x80000000U, 0U) << e.what();
    std::cout << "    " << e.what() << "\n";
  }
}

/// Runs `call` on a class nobody has: Windows refuses it (WBEM_E_INVALID_CLASS), Wine lists
/// nothing; a listing with instances would be a wrong answer.
void expect_error_or_nothing(const std::function<WmiObjects()>& call) {
  try {
    EXPECT_TRUE(call().empty());
  } catch (const WmiError& e) {
    EXPECT_EQ(e.hresult(), kWbemInvalidClass) << e.what();
  }
}

TEST_F(LiveWmi, WhatTheSystemLacksComesBackAsErrors) {
  const auto cimv2 = wmi.connect("");
  expect_error_or_nothing([&] { return cimv2->instances("Corvane_NoSuchClass"); });
  expect_error_or_nothing([&] { return cimv2->query("SELECT * FROM Corvane_NoSuchClass"); });
  expect_wmi_error([&] { cimv2->query("SELEKT nothing"); });
  expect_wmi_error([&] { wmi.connect("Corvane/NoSuchNamespace"); });
}

/// Lists a class that Wine lacks and a real Windows has: either answer is the seam's.
void list_or_fail(WmiConnection& connection, std::string_view name) {
  try {
    const WmiObjects found = connection.instances(name);
    for (const auto& object : found) (void)object->get("PNPDeviceID");
  } catch (const WmiError& e) {
    EXPECT_NE(e.hresult() & 0x80000000U, 0U) << e.what();
    std::cout << "    " << name << ": " << e.what() << "\n";
  }
}

TEST_F(LiveWmi, InputAndStorageClassesAnswerOrFail) {
  const auto cimv2 = wmi.connect("");
  list_or_fail(*cimv2, "Win32_Keyboard");
  list_or_fail(*cimv2, "Win32_PointingDevice");
  try {
    const auto storage = wmi.connect("Microsoft/Windows/Storage");
    for (const auto& disk : storage->query("SELECT * FROM MSFT_PhysicalDisk")) {
      (void)disk->get("FriendlyName");
    }
  } catch (const WmiError& e) {
    std::cout << "    storage: " << e.what() << "\n";
    EXPECT_NE(e.hresult() & 0x80000000U, 0U) << e.what();
  }
}

TEST_F(LiveWmi, DevicePropertiesAnswerOrFail) {
  const auto cimv2 = wmi.connect("");
  WmiObjects entities;
  try {
    entities = cimv2->instances("Win32_PnPEntity");
  } catch (const WmiError& e) {
    std::cout << "    Win32_PnPEntity: " << e.what() << "\n";
  }
  // Without any entity, the method is asked of the processor, which does not have it.
  const WmiObjects subjects = entities.empty() ? cimv2->instances("Win32_Processor") : entities;
  ASSERT_FALSE(subjects.empty());
  try {
    const auto found =
        subjects.front()->get_device_properties({"DEVPKEY_Device_LocationPaths", "DEVPKEY_NAME"});
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].key_name, "DEVPKEY_Device_LocationPaths");
    EXPECT_EQ(found[1].key_name, "DEVPKEY_NAME");
  } catch (const WmiError& e) {
    std::cout << "    GetDeviceProperties: " << e.what() << "\n";
    EXPECT_NE(e.hresult() & 0x80000000U, 0U) << e.what();
  }
}

}  // namespace
}  // namespace corvane::windows
