#include "capture/windows_record_json.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <variant>
#include <vector>

#include "capture/windows_replay.h"
#include "sys/utf8.h"

namespace corvane::windows_record {

namespace {

std::string hex_bytes(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// WMI values as the capture types them

CaptureJson scalar_json(const WmiScalar& scalar) {
  return std::visit([](const auto& v) { return CaptureJson(v); }, scalar);
}

/// The JSON form of a value, before typing.
CaptureJson plain_json(const WmiValue& value) {
  if (value.is_null()) return nullptr;
  if (const auto* list = value.list()) {
    CaptureJson out = CaptureJson::array();
    for (const auto& item : *list) out.push_back(scalar_json(item));
    return out;
  }
  return std::visit(
      [](const auto& v) -> CaptureJson {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate> ||
                      std::is_same_v<T, std::vector<WmiScalar>>) {
          return nullptr;
        } else {
          return CaptureJson(v);
        }
      },
      value.value);
}

/// The CIM type of an integer that WMI did not type: the narrowest the format holds as a number.
std::string_view integer_type(std::int64_t value) {
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    return "sint32";
  }
  if (value >= 0 && value <= std::numeric_limits<std::uint32_t>::max()) return "uint32";
  return "sint64";
}

std::string scalar_type(const WmiScalar& scalar) {
  if (std::holds_alternative<std::string>(scalar)) return "string";
  if (std::holds_alternative<double>(scalar)) return "real64";
  if (std::holds_alternative<bool>(scalar)) return "boolean";
  return std::string(integer_type(std::get<std::int64_t>(scalar)));
}

/// The value with a type read off its content, for a source that gave no CIM type (or one the
/// value does not fit). 64-bit integers become text, as WMI itself hands them over.
CaptureJson inferred(const WmiValue& value) {
  const auto as_sint64_text = [](CaptureJson& item) {
    if (item.is_number_integer()) item = std::to_string(item.get<std::int64_t>());
  };
  if (value.is_null()) return {{"string", nullptr}};
  if (const auto* list = value.list()) {
    std::string type = "string";
    for (const auto& item : *list) {
      const std::string one = scalar_type(item);
      if (&item == &list->front() || one == "sint64" || (one == "uint32" && type == "sint32")) {
        type = one;
      }
    }
    CaptureJson items = plain_json(value);
    if (type == "sint64") std::for_each(items.begin(), items.end(), as_sint64_text);
    return {{type + "[]", std::move(items)}};
  }
  WmiScalar scalar;
  std::visit(
      [&scalar](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (!std::is_same_v<T, std::monostate> &&
                      !std::is_same_v<T, std::vector<WmiScalar>>) {
          scalar = v;
        }
      },
      value.value);
  const std::string type = scalar_type(scalar);
  CaptureJson item = scalar_json(scalar);
  if (type == "sint64") as_sint64_text(item);
  return {{type, std::move(item)}};
}

// ---------------------------------------------------------------------------------------------
// Device-node buffers as the capture writes them

/// UTF-16LE code units as UTF-8; absent when they are not valid UTF-16 (an unpaired surrogate).
std::optional<std::string> strict_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::optional<CaptureJson> typed_json(const WmiValue& value) {
  if (const auto name = cim_type_name(value.cim_type)) {
    CaptureJson typed = {{*name, plain_json(value)}};
    if (is_typed_wmi_value(typed)) return typed;
  }
  CaptureJson typed = inferred(value);
  if (is_typed_wmi_value(typed)) return typed;
  return std::nullopt;
}

CaptureJson device_property_json(const WmiDeviceProperty& property) {
  const CaptureJson empty = {{"type", "DEVPROP_TYPE_EMPTY"}};
  if (!property.data || property.type == 0) return empty;
  const WmiValue& data = *property.data;
  if (property.type == 0x12) {
    if (!data.text()) return empty;
    return {{"type", "DEVPROP_TYPE_STRING"}, {"data", *data.text()}};
  }
  if (property.type == 0x2012) {
    if (!data.list()) return empty;
    CaptureJson texts = CaptureJson::array();
    for (const auto& item : *data.list()) {
      if (!std::holds_alternative<std::string>(item)) return empty;
      texts.push_back(std::get<std::string>(item));
    }
    return {{"type", "DEVPROP_TYPE_STRING_LIST"}, {"data", std::move(texts)}};
  }
  // A numeric type: its bytes, from a list of bytes or from one integer (little-endian).
  std::vector<std::uint8_t> bytes;
  if (const auto* list = data.list()) {
    for (const auto& item : *list) {
      if (!std::holds_alternative<std::int64_t>(item)) return empty;
      bytes.push_back(static_cast<std::uint8_t>(std::get<std::int64_t>(item)));
    }
  } else if (const auto* integer = data.integer()) {
    std::size_t width = 4;
    if (property.type == 2 || property.type == 3 || property.type == 17) width = 1;
    if (property.type == 4 || property.type == 5) width = 2;
    if (property.type == 8 || property.type == 9) width = 8;
    for (std::size_t i = 0; i < width; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(*integer) >> (8 * i)));
    }
  } else {
    return empty;
  }
  return {{"type", property.type}, {"hex", hex_bytes(bytes.data(), bytes.size())}};
}

CaptureJson node_property_json(std::uint32_t type, const std::uint8_t* bytes, std::size_t size) {
  const CaptureJson raw = {{"type", type}, {"hex", hex_bytes(bytes, size)}};
  if (type == 0) return size == 0 ? CaptureJson{{"type", "DEVPROP_TYPE_EMPTY"}} : raw;
  if ((type != 0x12 && type != 0x2012) || size % 2 != 0 || size < 2) return raw;
  std::vector<std::uint16_t> units(size / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  if (units.back() != 0) return raw;
  units.pop_back();
  if (type == 0x12) {
    const auto text = strict_utf8(units);
    if (!text) return raw;
    return {{"type", "DEVPROP_TYPE_STRING"}, {"data", *text}};
  }
  // A list: each member ended by a NUL, then the NUL just taken off; an empty list is that NUL.
  CaptureJson texts = CaptureJson::array();
  if (!units.empty()) {
    if (units.back() != 0) return raw;
    std::vector<std::uint16_t> member;
    for (const auto unit : units) {
      if (unit != 0) {
        member.push_back(unit);
        continue;
      }
      // An empty member would read back as the list's end.
      if (member.empty()) return raw;
      const auto text = strict_utf8(member);
      if (!text) return raw;
      texts.push_back(*text);
      member.clear();
    }
  }
  return {{"type", "DEVPROP_TYPE_STRING_LIST"}, {"data", std::move(texts)}};
}

}  // namespace corvane::windows_record
