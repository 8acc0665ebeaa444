// The native layer's conversions, checked against Windows' own headers and API: what WMI
// hands over in a VARIANT, HRESULT texts, namespace paths and the device property keys.
#include <gtest/gtest.h>
#include <wbemcli.h>
#include <windows.h>

// initguid.h first, so that devpkey.h defines the keys instead of declaring them.
// clang-format off
#include <initguid.h>
#include <devpkey.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/windows/cm32.h"
#include "platform/windows/native/com_handles.h"
#include "platform/windows/native/variant_value.h"
#include "platform/windows/native/wmi.h"

namespace corvane::windows {
namespace {

// ---------------------------------------------------------------------------------------------
// VARIANT conversion

/// A VARIANT holding a SAFEARRAY of `vt` elements, filled by `fill` (given the array).
void make_array(Variant& out, VARTYPE vt, ULONG count,
                const std::function<void(SAFEARRAY*)>& fill = nullptr) {
  // The vector has one dimension, lower bound 0 and zeroed elements, so a caller that passes no
  // `fill` gets null pointers or zeros. A count of 0 gives a valid array without elements. On
  // failure the assertion below leaves only this helper: the calling test goes on with `out`
  // untouched.
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, count);
  ASSERT_NE(array, nullptr);
  if (fill) fill(array);
  // The tag joins the array flag with the element type, so strings give 0x2000 | 8 = 0x2008. The
  // `|` promotes to int, hence the cast back.
  V_VT(out.put()) = static_cast<VARTYPE>(VT_ARRAY | vt);
  V_ARRAY(out.get()) = array;
}

// Renders a converted value as tagged text, so that one string comparison checks both the kind and
// the content: the number 1 reads "int:1" and can't pass for a boolean or a text "1". Reals go
// through std::to_string and so carry six decimals.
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
        // `out` starts as "[", so a size of 1 means that no item has been written yet. Every item
        // adds at least its tag, even an empty text ("text:"), so the test holds from the second
        // item on.
        if (out.size() > 1) out += ",";
        // The captured visitor applies its own scalar overloads to each item, so list items carry
        // the same tags as single values.
        out += std::visit([this](const auto& v) { return (*this)(v); }, item);
      }
      return out + "]";
    }
  } visitor;
  return std::visit(visitor, value.value);
}

// Each case builds a VARIANT, converts it together with a CIM type and compares the described
// result. The CIM type matters because the VARIANT type alone can be wider than the property or
// differ in sign.
TEST(VariantValue, EveryKindWmiHandsOver) {
  struct Case {
    const char* name;
    std::function<void(Variant&)> build;
    // 0 stands for no CIM type; the expected integer then follows the VARIANT's own type.
    long cim_type;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", [](Variant&) {}, CIM_STRING, "null"},
      {"null", [](Variant& v) { V_VT(v.put()) = VT_NULL; }, CIM_UINT32, "null"},
      {"text in UTF-8",
       [](Variant& v) {
         V_VT(v.put()) = VT_BSTR;
         // The emoji lies outside the 16-bit range and takes two wchar_t units here, which must
         // join into one UTF-8 character. The trailing space must survive as well.
         V_BSTR(v.get()) = SysAllocString(L"Intel\u00AE Core\u2122 \U0001F600 ");
       },
       CIM_STRING, "text:Intel\u00AE Core\u2122 \U0001F600 "},
      {"null BSTR is an empty text",
       [](Variant& v) {
         V_VT(v.put()) = VT_BSTR;
         // By COM convention a null BSTR equals a zero-length string, so the result is an empty
         // text and not null.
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
         // This is 2^64 - 1, beyond the int64 that integers are held in. The expected text equals
         // that of the BSTR case above, so callers see one form whichever way the value arrives.
         V_UI8(v.get()) = 18446744073709551615ULL;
       },
       CIM_UINT64, "text:18446744073709551615"},
      {"VT_I8 becomes text",
       [](Variant& v) {
         V_VT(v.put()) = VT_I8;
         // The lowest int64 is written as a subtraction because 9223372036854775808 doesn't fit a
         // signed literal. The value would fit an int64 result, yet it is expected as text, like
         // the unsigned 64-bit ones.
         V_I8(v.get()) = -9223372036854775807LL - 1;
       },
       CIM_SINT64, "text:-9223372036854775808"},
      {"uint32 widened into VT_I4",
       [](Variant& v) {
         V_VT(v.put()) = VT_I4;
         // The bits 0xFFFFFFFF read as uint32 give 4294967295. The next case holds the same
         // VARIANT and differs only in the CIM type, which turns the result into -1.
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
         // The carrier is signed but char16 is not, so the bits 0xFFFF must come out as 65535 and
         // not as -1.
         V_I2(v.get()) = -1;
       },
       CIM_CHAR16, "int:65535"},
      {"VT_UI4 without a CIM type",
       [](Variant& v) {
         V_VT(v.put()) = VT_UI4;
         // The value lies above 2147483647, so a detour through a signed 32-bit integer would turn
         // it negative.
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
         // VARIANT_TRUE is -1, not 1, so a comparison with 1 would miss it.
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
         // 2.5 here and 0.25 below are exact in binary, so their texts don't depend on rounding.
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
             // For BSTR elements the call takes the string pointer itself, not its address as for
             // the numbers below. The array stores its own copy, so `text` may end with each pass.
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
           // The CIM type applies to each element: -1 becomes 65535 and 7 stays 7.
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
           // Raw VARIANTs start with indeterminate content, so they are initialised before use.
           // They need no clearing afterwards, since an integer and a boolean own no memory.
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
    // The array flag has to stay in the stored type: CIM_STRING with the flag is 0x2008, which
    // fits 16 bits.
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
         // The null pointer is enough, because the type alone must lead to the error.
         V_UNKNOWN(v.get()) = nullptr;
       }},
      {"date",
       [](Variant& v) {
         V_VT(v.put()) = VT_DATE;
         // VT_DATE stores a double, so this case makes sure that it isn't passed on as a real.
         V_DATE(v.get()) = 1.0;
       }},
      {"array of objects", [](Variant& v) { make_array(v, VT_UNKNOWN, 1); }},
      {"array of arrays in variants",
       [](Variant& v) {
         make_array(v, VT_VARIANT, 1, [](SAFEARRAY* array) {
           Variant inner;
           make_array(inner, VT_I4, 1);
           LONG i = 0;
           // The outer element type is accepted elsewhere, so the error has to come from looking
           // at the item. The call copies the inner VARIANT along with its array.
           SafeArrayPutElement(array, &i, inner.get());
         });
       }},
      {"two dimensions",
       [](Variant& v) {
         // Two dimensions of two elements each. The type tag equals that of a plain VT_I4 array;
         // only the dimension count tells them apart.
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
      // Reached only if the conversion returned. The failure isn't fatal, so the remaining cases
      // still run.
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
  // Pins the format: the message, a space, then the code as eight hex digits in parentheses.
  EXPECT_EQ(what, error.message() + " (0x80070005)");
  // System message texts usually end with a line break, which would push the code onto a line of
  // its own.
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
  // The leading :: picks the type from Windows' headers, whatever the enclosing namespaces declare
  // under that name.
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
  // The loop below visits only the rows of `props`; the equal count is what reveals a key listed
  // here but absent there.
  ASSERT_EQ(props.size(), std::size(published));
  for (const auto& row : props) {
    SCOPED_TRACE(std::string(row.published));
    const auto it = std::find_if(std::begin(published), std::end(published),
                                 [&](const auto& p) { return row.published == p.first; });
    // Fatal, because the lines below dereference `it`.
    ASSERT_NE(it, std::end(published));
    const DEVPROPKEY key = property_key(row);
    // Equal sizes let memcmp cover both keys in full. A key is a 16-byte GUID and a 4-byte id
    // without padding, so no stray bytes enter the comparison.
    static_assert(sizeof(key) == sizeof(*it->second));
    EXPECT_EQ(std::memcmp(&key, it->second, sizeof key), 0);
  }
}

}  // namespace
}  // namespace corvane::windows
