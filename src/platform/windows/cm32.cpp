#include "platform/windows/cm32.h"

#include <charconv>

#include "sys/utf8.h"

namespace corvane::windows {

namespace {

template <typename T>
bool parse_hex_field(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// Nothing Windows stores on a device node comes near this; a reported size beyond it is a
// broken answer, not a reason to allocate gigabytes.
constexpr std::uint32_t kMaxPropertySize = 1U << 20;
// The first call asks for the size; a value that changes between calls may ask again.
constexpr int kMaxPropertyCalls = 4;

StatusRecord failure(std::uint32_t code, std::string reason) {
  StatusRecord record;
  record.code = code;
  record.reason = std::move(reason);
  return record;
}

}  // namespace

std::optional<GUID> parse_guid(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  GUID guid;
  if (!parse_hex_field(text.substr(0, 8), guid.Data1) ||
      !parse_hex_field(text.substr(9, 4), guid.Data2) ||
      !parse_hex_field(text.substr(14, 4), guid.Data3)) {
    return std::nullopt;
  }
  // Data4: the two bytes of the fourth group, then the six of the fifth, in the order written.
  const std::string bytes = std::string(text.substr(19, 4)) + std::string(text.substr(24, 12));
  for (std::size_t i = 0; i < 8; ++i) {
    if (!parse_hex_field(std::string_view(bytes).substr(2 * i, 2), guid.Data4[i])) {
      return std::nullopt;
    }
  }
  return guid;
}

DEVPROPKEY property_key(const DeviceProperty& row) {
  // The table's texts are constants checked by the tests; a bad one would be a build fault.
  return DEVPROPKEY{parse_guid(row.fmtid).value_or(GUID{}), row.pid};
}

StatusRecord CM32::CM_Locate_DevNodeA(DevInst& pdnDevInst, std::string_view pDeviceID) {
  const std::uint32_t code = nodes_->locate(pDeviceID, pdnDevInst);
  if (code != kCrSuccess) return failure(code, "error");
  StatusRecord record;
  record.success = true;
  record.devInst = pdnDevInst;
  return record;
}

StatusRecord CM32::CM_Get_Parent(DevInst& pdnDevInst, DevInst dnDevInst) {
  const std::uint32_t code = nodes_->parent(dnDevInst, pdnDevInst);
  if (code != kCrSuccess) return failure(code, "error");
  StatusRecord record;
  record.success = true;
  record.devInst = pdnDevInst;
  return record;
}

StatusRecord CM32::CM_Get_DevNode_PropertyW(DevInst dnDevInst, const DEVPROPKEY& propKey) {
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> buffer;
  bool have_buffer = false;
  std::uint32_t code = nodes_->property(dnDevInst, propKey, type, nullptr, size);
  for (int calls = 1;; ++calls) {
    if (code == kCrOutOfMemory) return failure(code, "out of memory");
    if (code == kCrBufferSmall || !have_buffer) {
      if (calls >= kMaxPropertyCalls || size > kMaxPropertySize) return failure(code, "error");
      buffer.assign(static_cast<std::size_t>(size) * 4, 0);
      have_buffer = true;
      code = nodes_->property(dnDevInst, propKey, type, buffer.data(), size);
      continue;
    }
    if (code != kCrSuccess) return failure(code, "error");
    StatusRecord record;
    record.success = true;
    record.data = PropertyData{type, std::move(buffer), size};
    record.devInst = dnDevInst;
    return record;
  }
}

std::string utf16le_to_utf8(std::span<const std::uint8_t> buffer) {
  std::string out;
  out.reserve(buffer.size() / 2);
  const std::size_t units = buffer.size() / 2;
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    return static_cast<std::uint32_t>(buffer[2 * i]) |
           (static_cast<std::uint32_t>(buffer[2 * i + 1]) << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  if (buffer.size() % 2 != 0) append_utf8(out, 0xFFFD);
  return out;
}

std::string clean_property(std::span<const std::uint8_t> buffer) {
  std::string out;
  for (const char c : utf16le_to_utf8(buffer)) {
    if (c != '\0' && c != ' ') out += c;
  }
  return out;
}

PropertyRecord get_info(DevInst pdnDevInst, CM32& cm32) {
  PropertyRecord record;
  for (const auto& row : props) {
    const StatusRecord read = cm32.CM_Get_DevNode_PropertyW(pdnDevInst, property_key(row));
    if (!read.data) continue;
    record[std::string(row.name)] = clean_property(read.data->buff);
  }
  return record;
}

}  // namespace corvane::windows
