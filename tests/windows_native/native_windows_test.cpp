// The native layer against the system it runs on: under Wine in CI, on Windows by hand. Wine's
// WMI implements Win32_Processor in full and lacks Win32_Keyboard, Win32_PointingDevice, the
// storage classes, GetDeviceProperties and most of cfgmgr32: the missing pieces must come back
// as the seams' errors.
#include <gtest/gtest.h>
#include <wbemcli.h>
#include <windows.h>

// initguid.h first, so that devpkey.h defines the keys instead of declaring them.
// clang-format off
#include <initguid.h>
#include <devpkey.h>
// clang-format on

#include <cstring>
#include <functional>
#include <iostream>

#include "capture/recorder.h"
#include "capture/windows_recorder.h"
#include "capture/windows_replay.h"
#include "platform/windows/cm32.h"
#include "platform/windows/native/com_handles.h"
#include "platform/windows/native/device_nodes.h"
#include "platform/windows/native/native_windows.h"
#include "platform/windows/native/variant_value.h"
#include "platform/windows/native/wmi.h"

namespace corvane::windows {
namespace {

// ---------------------------------------------------------------------------------------------
// VARIANT conversion

/// A VARIANT holding a SAFEARRAY of `vt` elements, filled by `fill` (given the array).
void make_array(Variant& out, VARTYPE vt, ULONG count,
                const std::function<void(SAFEARRAY*)>& fill = nullptr) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, count);
  ASSERT_NE(array, nullptr);
  if (fill) fill(array);
  V_VT(out.put()) = static_cast<VARTYPE>(VT_ARRAY | vt);
  V_ARRAY(out.get()) = array;
}

std::string describe(const WmiValue& value) {
  struct {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(const std::string& s) const { return "text:" + s; }
    std::string operator()(std::int64_t i) const { return "int:" + std::to_string(i); }
    std::string operator()(double d) const { return "real:" + std::to_string(d); }
    std::string operator()(bool b) const { return b ? "bool:true" : "bool:false"; }
    std::string operator()(const std::vector<WmiScalar>& list) const {
      std::string out = "[";
      for (const auto& item : list) {
        if (out.size() > 1) out += ",";
        out += std::visit([this](const auto& v) { return (*this)(v); }, item);
      }
      return out + "]";
    }
  } visitor;
  return std::visit(visitor, value.value);
}

TEST(VariantValue, EveryKindWmiHandsOver) {
  struct Case {
    const char* name;
    std::function<void(Variant&)> build;
    long cim_type;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", [](Variant&) {}, CIM_STRING, "null"},
      {"null", [](Variant& v) { V_VT(v.put()) = VT_NULL; }, CIM_UINT32, "null"},
      {"text in UTF-8",
       [](Variant& v) {
         V_VT(v.put()) = VT_BSTR;
         V_BSTR(v.get()) = SysAllocString(L"Intel\u00AE Core\u2122 \U0001F600 ");
       },
       CIM_STRING, "text:Intel\u00AE Core\u2122 \U0001F600 "},
      {"null BSTR is an empty text",
       [](Variant& v) {
         V_VT(v.put()) = VT_BSTR;
         V_BSTR(v.get()) = nullptr;
       },
       CIM_STRING, "text:"},
      {"unpaired surrogate is replaced",
       [](Variant& v) {
         const wchar_t bad[] = {L'A', static_cast<wchar_t>(0xD800), L'B', 0};
         V_VT(v.put()) = VT_BSTR;
         V_BSTR(v.get()) = SysAllocString(bad);
       },
       CIM_STRING, "text:A\uFFFDB"},
      {"uint64 arrives as text",
       [](Variant& v) {
         V_VT(v.put()) = VT_BSTR;
         V_BSTR(v.get()) = SysAllocString(L"18446744073709551615");
       },
       CIM_UINT64, "text:18446744073709551615"},
      {"VT_UI8 becomes text",
       [](Variant& v) {
         V_VT(v.put()) = VT_UI8;
         V_UI8(v.get()) = 18446744073709551615ULL;
       },
       CIM_UINT64, "text:18446744073709551615"},
      {"VT_I8 becomes text",
       [](Variant& v) {
         V_VT(v.put()) = VT_I8;
         V_I8(v.get()) = -9223372036854775807LL - 1;
       },
       CIM_SINT64, "text:-9223372036854775808"},
      {"uint32 widened into VT_I4",
       [](Variant& v) {
         V_VT(v.put()) = VT_I4;
         V_I4(v.get()) = -1;
       },
       CIM_UINT32, "int:4294967295"},
      {"sint32 stays signed",
       [](Variant& v) {
         V_VT(v.put()) = VT_I4;
         V_I4(v.get()) = -1;
       },
       CIM_SINT32, "int:-1"},
      {"uint16 in VT_I4",
       [](Variant& v) {
         V_VT(v.put()) = VT_I4;
         V_I4(v.get()) = 0xFFFF;
       },
       CIM_UINT16, "int:65535"},
      {"uint8 in VT_UI1",
       [](Variant& v) {
         V_VT(v.put()) = VT_UI1;
         V_UI1(v.get()) = 200;
       },
       CIM_UINT8, "int:200"},
      {"sint8 in VT_I2",
       [](Variant& v) {
         V_VT(v.put()) = VT_I2;
         V_I2(v.get()) = -128;
       },
       CIM_SINT8, "int:-128"},
      {"sint16 in VT_I2",
       [](Variant& v) {
         V_VT(v.put()) = VT_I2;
         V_I2(v.get()) = -2;
       },
       CIM_SINT16, "int:-2"},
      {"char16 in VT_I2",
       [](Variant& v) {
         V_VT(v.put()) = VT_I2;
         V_I2(v.get()) = -1;
       },
       CIM_CHAR16, "int:65535"},
      {"VT_UI4 without a CIM type",
       [](Variant& v) {
         V_VT(v.put()) = VT_UI4;
         V_UI4(v.get()) = 4000000000U;
       },
       0, "int:4000000000"},
      {"VT_I1",
       [](Variant& v) {
         V_VT(v.put()) = VT_I1;
         V_I1(v.get()) = -3;
       },
       0, "int:-3"},
      {"VT_UI2",
       [](Variant& v) {
         V_VT(v.put()) = VT_UI2;
         V_UI2(v.get()) = 65000;
       },
       0, "int:65000"},
      {"boolean true",
       [](Variant& v) {
         V_VT(v.put()) = VT_BOOL;
         V_BOOL(v.get()) = VARIANT_TRUE;
       },
       CIM_BOOLEAN, "bool:true"},
      {"boolean false",
       [](Variant& v) {
         V_VT(v.put()) = VT_BOOL;
         V_BOOL(v.get()) = VARIANT_FALSE;
       },
       CIM_BOOLEAN, "bool:false"},
      {"real64",
       [](Variant& v) {
         V_VT(v.put()) = VT_R8;
         V_R8(v.get()) = 2.5;
       },
       CIM_REAL64, "real:2.500000"},
      {"real32",
       [](Variant& v) {
         V_VT(v.put()) = VT_R4;
         V_R4(v.get()) = 0.25F;
       },
       CIM_REAL32, "real:0.250000"},
      {"string array",
       [](Variant& v) {
         make_array(v, VT_BSTR, 3, [](SAFEARRAY* array) {
           const wchar_t* texts[] = {L"PCI\\CC_0300", L"", L"\u00E9"};
           for (LONG i = 0; i < 3; ++i) {
             Bstr text(texts[i]);
             SafeArrayPutElement(array, &i, text.get());
           }
         });
       },
       CIM_STRING | CIM_FLAG_ARRAY, "[text:PCI\\CC_0300,text:,text:\u00E9]"},
      {"empty array", [](Variant& v) { make_array(v, VT_BSTR, 0); }, CIM_STRING | CIM_FLAG_ARRAY,
       "[]"},
      {"uint16 array widened into VT_I4",
       [](Variant& v) {
         make_array(v, VT_I4, 2, [](SAFEARRAY* array) {
           LONG values[] = {-1, 7};
           for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array, &i, &values[i]);
         });
       },
       CIM_UINT16 | CIM_FLAG_ARRAY, "[int:65535,int:7]"},
      {"uint8 array",
       [](Variant& v) {
         make_array(v, VT_UI1, 3, [](SAFEARRAY* array) {
           unsigned char values[] = {0, 0x7F, 0xFF};
           for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(array, &i, &values[i]);
         });
       },
       CIM_UINT8 | CIM_FLAG_ARRAY, "[int:0,int:127,int:255]"},
      {"uint64 array as texts",
       [](Variant& v) {
         make_array(v, VT_BSTR, 1, [](SAFEARRAY* array) {
           LONG i = 0;
           Bstr text(L"8589934592");
           SafeArrayPutElement(array, &i, text.get());
         });
       },
       CIM_UINT64 | CIM_FLAG_ARRAY, "[text:8589934592]"},
      {"variant array",
       [](Variant& v) {
         make_array(v, VT_VARIANT, 2, [](SAFEARRAY* array) {
           VARIANT items[2];
           VariantInit(&items[0]);
           VariantInit(&items[1]);
           V_VT(&items[0]) = VT_I4;
           V_I4(&items[0]) = 5;
           V_VT(&items[1]) = VT_BOOL;
           V_BOOL(&items[1]) = VARIANT_TRUE;
           for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array, &i, &items[i]);
         });
       },
       0, "[int:5,bool:true]"},
      {"boolean array",
       [](Variant& v) {
         make_array(v, VT_BOOL, 2, [](SAFEARRAY* array) {
           VARIANT_BOOL values[] = {VARIANT_FALSE, VARIANT_TRUE};
           for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array, &i, &values[i]);
         });
       },
       CIM_BOOLEAN | CIM_FLAG_ARRAY, "[bool:false,bool:true]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant value;
    c.build(value);
    const WmiValue converted = to_wmi_value(*value, c.cim_type);
    EXPECT_EQ(describe(converted), c.expected);
    EXPECT_EQ(converted.cim_type, static_cast<std::uint16_t>(c.cim_type));
  }
}

TEST(VariantValue, WhatNoPropertyHoldsIsAnError) {
  struct Case {
    const char* name;
    std::function<void(Variant&)> build;
  };
  const std::vector<Case> cases = {
      {"embedded object",
       [](Variant& v) {
         V_VT(v.put()) = VT_UNKNOWN;
         V_UNKNOWN(v.get()) = nullptr;
       }},
      {"date",
       [](Variant& v) {
         V_VT(v.put()) = VT_DATE;
         V_DATE(v.get()) = 1.0;
       }},
      {"array of objects", [](Variant& v) { make_array(v, VT_UNKNOWN, 1); }},
      {"array of arrays in variants",
       [](Variant& v) {
         make_array(v, VT_VARIANT, 1, [](SAFEARRAY* array) {
           Variant inner;
           make_array(inner, VT_I4, 1);
           LONG i = 0;
           SafeArrayPutElement(array, &i, inner.get());
         });
       }},
      {"two dimensions",
       [](Variant& v) {
         SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
         V_VT(v.put()) = VT_ARRAY | VT_I4;
         V_ARRAY(v.get()) = SafeArrayCreate(VT_I4, 2, bounds);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant value;
    c.build(value);
    try {
      to_wmi_value(*value, 0);
      ADD_FAILURE() << "no error";
    } catch (const WmiError& e) {
      EXPECT_EQ(e.hresult(), kBadVariantType);
    }
  }
}

TEST(HresultText, SystemCodesCarryTheirTextAndCode) {
  const WmiError error = wmi_error(E_ACCESSDENIED);
  EXPECT_EQ(error.hresult(), 0x80070005U);
  EXPECT_FALSE(error.message().empty());
  const std::string what = error.what();
  EXPECT_EQ(what, error.message() + " (0x80070005)");
  EXPECT_NE(error.message().back(), '\n');
  EXPECT_NE(error.message().back(), ' ');
}

TEST(NamespacePath, SeamNamesBecomeRootPaths) {
  struct Case {
    const char* name;
    const wchar_t* path;
  };
  const Case cases[] = {
      {"", L"ROOT\\CIMV2"},
      {"Microsoft/Windows/Storage", L"ROOT\\Microsoft\\Windows\\Storage"},
      {"root/cimv2", L"root\\cimv2"},
      {"ROOT\\CIMV2", L"ROOT\\CIMV2"},
      {"/root/wmi/", L"root\\wmi"},
      {"root", L"root"},
      {"rootless", L"ROOT\\rootless"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(namespace_path(c.name), c.path);
  }
}

// ---------------------------------------------------------------------------------------------
// The device property keys of the program's table are Windows' own.

TEST(DevicePropertyKeys, TheTableMatchesWindowsHeaders) {
  const std::pair<const char*, const ::DEVPROPKEY*> published[] = {
      {"DEVPKEY_NAME", &DEVPKEY_NAME},
      {"DEVPKEY_Device_Driver", &DEVPKEY_Device_Driver},
      {"DEVPKEY_Device_CompatibleIds", &DEVPKEY_Device_CompatibleIds},
      {"DEVPKEY_Device_Manufacturer", &DEVPKEY_Device_Manufacturer},
      {"DEVPKEY_Device_LocationPaths", &DEVPKEY_Device_LocationPaths},
      {"DEVPKEY_Device_Model", &DEVPKEY_Device_Model},
      {"DEVPKEY_Device_InstanceId", &DEVPKEY_Device_InstanceId},
      {"DEVPKEY_Device_DriverDesc", &DEVPKEY_Device_DriverDesc},
      {"DEVPKEY_Device_DriverInfPath", &DEVPKEY_Device_DriverInfPath},
      {"DEVPKEY_Device_DriverProvider", &DEVPKEY_Device_DriverProvider},
  };
  ASSERT_EQ(props.size(), std::size(published));
  for (const auto& row : props) {
    SCOPED_TRACE(std::string(row.published));
    const auto it = std::find_if(std::begin(published), std::end(published),
                                 [&](const auto& p) { return row.published == p.first; });
    ASSERT_NE(it, std::end(published));
    const DEVPROPKEY key = property_key(row);
    static_assert(sizeof(key) == sizeof(*it->second));
    EXPECT_EQ(std::memcmp(&key, it->second, sizeof key), 0);
  }
}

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
