#include "sys/windows/wide.h"

#include <windows.h>

#include <climits>

#include "sys/utf8.h"

namespace corvane::win32 {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // The system's converter would drop invalid bytes without a trace; repaired text converts
  // one for one.
  const std::string valid = to_valid_utf8(text);
  if (valid.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(valid.size());
  const int wide_size = MultiByteToWideChar(CP_UTF8, 0, valid.data(), size, nullptr, 0);
  if (wide_size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, valid.data(), size, wide.data(), wide_size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(text.size());
  const int narrow_size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (narrow_size <= 0) return {};
  std::string out(static_cast<std::size_t>(narrow_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), narrow_size, nullptr, nullptr);
  return out;
}

}  // namespace corvane::win32
