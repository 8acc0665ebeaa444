#include "platform/windows/native/variant_value.h"

#include <wbemcli.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/windows/native/com_handles.h"

namespace corvane::windows {

namespace {

/// An integer of the CIM type `element` (no array flag), given as WMI's VARIANT carried it.
std::int64_t as_cim_integer(std::int64_t raw, long element) {
  switch (element) {
    case CIM_UINT8:
      return static_cast<std::uint8_t>(raw);
    case CIM_SINT8:
      return static_cast<std::int8_t>(raw);
    case CIM_UINT16:
    case CIM_CHAR16:
      return static_cast<std::uint16_t>(raw);
    case CIM_SINT16:
      return static_cast<std::int16_t>(raw);
    case CIM_UINT32:
      return static_cast<std::uint32_t>(raw);
    case CIM_SINT32:
      return static_cast<std::int32_t>(raw);
    default:
      return raw;
  }
}

/// One scalar of VARIANT type `vt` at `data` (an element of an array, or a VARIANT's own
/// value). Absent when `vt` is not a scalar a WMI value takes.
std::optional<WmiScalar> scalar_at(VARTYPE vt, const void* data, long element) {
  switch (vt) {
    case VT_BSTR: {
      const BSTR text = *static_cast<const BSTR*>(data);
      return text == nullptr ? std::string() : to_utf8({text, SysStringLen(text)});
    }
    case VT_BOOL:
      return *static_cast<const VARIANT_BOOL*>(data) != VARIANT_FALSE;
    case VT_I1:
      return as_cim_integer(*static_cast<const signed char*>(data), element);
    case VT_UI1:
      return as_cim_integer(*static_cast<const unsigned char*>(data), element);
    case VT_I2:
      return as_cim_integer(*static_cast<const SHORT*>(data), element);
    case VT_UI2:
      return as_cim_integer(*static_cast<const USHORT*>(data), element);
    case VT_I4:
    case VT_INT:
      return as_cim_integer(*static_cast<const LONG*>(data), element);
    case VT_UI4:
    case VT_UINT:
      return as_cim_integer(*static_cast<const ULONG*>(data), element);
    // WMI's automation layer hands 64-bit integers over as decimal text; one that arrives as
    // a number is given the same form.
    case VT_I8:
      return std::to_string(*static_cast<const LONGLONG*>(data));
    case VT_UI8:
      return std::to_string(*static_cast<const ULONGLONG*>(data));
    case VT_R4:
      return static_cast<double>(*static_cast<const FLOAT*>(data));
    case VT_R8:
      return *static_cast<const DOUBLE*>(data);
    case VT_VARIANT: {
      const auto& inner = *static_cast<const VARIANT*>(data);
      if ((V_VT(&inner) & (VT_ARRAY | VT_BYREF)) != 0 || V_VT(&inner) == VT_VARIANT) {
        return std::nullopt;
      }
      return scalar_at(V_VT(&inner), &V_UI1(&inner), element);
    }
    default:
      return std::nullopt;
  }
}

std::size_t element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

WmiError bad_type() { return WmiError(kBadVariantType, hresult_text(kBadVariantType)); }

std::vector<WmiScalar> array_values(const SAFEARRAY* array, VARTYPE vt, long element) {
  std::vector<WmiScalar> out;
  if (array == nullptr) return out;
  auto* writable = const_cast<SAFEARRAY*>(array);  // only locked for reading
  if (SafeArrayGetDim(writable) != 1) throw bad_type();
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(writable, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(writable, 1, &upper))) {
    throw bad_type();
  }
  const std::size_t size = element_size(vt);
  if (size == 0 || SafeArrayGetElemsize(writable) != size) throw bad_type();
  if (upper < lower) return out;
  const SafeArrayData data(writable);
  if (data.get() == nullptr) throw bad_type();
  const auto* bytes = static_cast<const unsigned char*>(data.get());
  const auto count = static_cast<std::size_t>(upper - lower) + 1;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto scalar = scalar_at(vt, bytes + i * size, element);
    if (!scalar) throw bad_type();
    out.push_back(std::move(*scalar));
  }
  return out;
}

void trim_end(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '\t')) {
    text.pop_back();
  }
}

}  // namespace

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  }
  return out;
}

WmiValue to_wmi_value(const VARIANT& value, long cim_type) {
  WmiValue out;
  out.cim_type = static_cast<std::uint16_t>(cim_type);
  const VARTYPE vt = V_VT(&value);
  const long element = cim_type & ~static_cast<long>(CIM_FLAG_ARRAY);
  if (vt == VT_EMPTY || vt == VT_NULL) return out;
  if ((vt & VT_BYREF) != 0) throw bad_type();
  if ((vt & VT_ARRAY) != 0) {
    out.value = array_values(V_ARRAY(&value), static_cast<VARTYPE>(vt & ~VT_ARRAY), element);
    return out;
  }
  auto scalar = scalar_at(vt, &V_UI1(&value), element);
  if (!scalar) throw bad_type();
  std::visit([&out](auto&& v) { out.value = std::forward<decltype(v)>(v); }, std::move(*scalar));
  return out;
}

std::string hresult_text(HRESULT hr) {
  std::string text;
  // WMI describes its own failures through its status-code object.
  ComPtr<IWbemStatusCodeText> status;
  if (SUCCEEDED(CoCreateInstance(CLSID_WbemStatusCodeText, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWbemStatusCodeText, status.put_void()))) {
    Bstr description;
    if (SUCCEEDED(status->GetErrorCodeText(hr, 0, 0, description.put())) &&
        description.get() != nullptr) {
      text = to_utf8({description.get(), SysStringLen(description.get())});
    }
  }
  if (text.empty()) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length > 0 && buffer != nullptr) text = to_utf8({buffer, length});
    if (buffer != nullptr) LocalFree(buffer);
  }
  trim_end(text);
  return text;
}

WmiError wmi_error(HRESULT hr) {
  std::string text;
  // A failing WMI call may leave its own description as the thread's error object.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    Bstr description;
    if (SUCCEEDED(info->GetDescription(description.put())) && description.get() != nullptr) {
      text = to_utf8({description.get(), SysStringLen(description.get())});
      trim_end(text);
    }
  }
  if (text.empty()) text = hresult_text(hr);
  return WmiError(static_cast<std::uint32_t>(hr), text);
}

}  // namespace corvane::windows
