#pragma once
// The conversions between what COM hands over and the seam's values: VARIANTs of every kind a
// WMI property can hold, and HRESULTs as WmiError with WMI's or the system's text.
#include <oaidl.h>
#include <windows.h>

#include <string>

#include "model/windows_seams.h"

namespace corvane::windows {

/// HRESULT of a VARIANT that no WMI property value takes (an embedded object, a reference).
inline constexpr std::uint32_t kBadVariantType = 0x80020008;  // DISP_E_BADVARTYPE

/// A property value as WMI returned it, with the CIM type `Get` reported (0 when unknown), as
/// the seam's value. Integers come as the CIM type declares them (WMI widens unsigned types
/// into signed VARIANTs: a uint32 of 4294967295 arrives as VT_I4 -1); 64-bit integers as
/// decimal text; texts as UTF-8; arrays of one dimension as lists. Throws WmiError
/// (kBadVariantType) for what a list or a scalar cannot hold.
WmiValue to_wmi_value(const VARIANT& value, long cim_type);

/// WMI's or the system's text for an HRESULT, blanks at its end removed; "" when there is none.
std::string hresult_text(HRESULT hr);

/// The WmiError of a failed call.
WmiError wmi_error(HRESULT hr);

}  // namespace corvane::windows
