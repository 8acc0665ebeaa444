// The check of a capture's `windows` section, and the CIM type names it knows.
#include "capture/windows_replay.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "capture/capture.h"
#include "capture/windows_replay_json.h"
#include "capture/windows_usb_hubs.h"

namespace corvane {

namespace {

using windows_replay::Json;
using windows_replay::is_hex_digits;
using windows_replay::parse_hex32;

std::string at(const std::string& pointer, std::string_view key) {
  return pointer + "/" + pointer_token(key);
}
std::string at(const std::string& pointer, std::size_t index) {
  return pointer + "/" + std::to_string(index);
}

using Problem = std::optional<CaptureProblem>;

Problem problem(std::string pointer, std::string message) {
  return CaptureProblem{std::move(pointer), std::move(message)};
}

/// An object whose members are all among `allowed` and which holds every one of `required`.
Problem check_members(const Json& value, const std::string& pointer,
                      std::initializer_list<std::string_view> allowed,
                      std::initializer_list<std::string_view> required = {}) {
  if (!value.is_object()) return problem(pointer, "not an object");
  for (const auto& [name, member] : value.items()) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return problem(at(pointer, name), "unknown member");
    }
  }
  for (const auto name : required) {
    if (!value.contains(name)) return problem(pointer, "missing \"" + std::string(name) + "\"");
  }
  return std::nullopt;
}

bool integer_in(const Json& value, std::int64_t low, std::int64_t high) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    return high >= 0 && v <= static_cast<std::uint64_t>(high) &&
           (low <= 0 || v >= static_cast<std::uint64_t>(low));
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    return v >= low && v <= high;
  }
  return false;
}

bool is_uint64_text(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 20 || !std::all_of(text.begin(), text.end(), ::isdigit)) {
    return false;
  }
  return text == "0" || text[0] != '0';
}

bool is_sint64_text(const Json& value) {
  if (!value.is_string()) return false;
  std::string_view text = value.get_ref<const std::string&>();
  if (text == "0") return true;
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return !text.empty() && text.size() <= 19 && text[0] != '0' &&
         std::all_of(text.begin(), text.end(), ::isdigit);
}

/// Whether a non-null JSON value fits the scalar CIM type `type`.
bool scalar_fits(std::string_view type, const Json& value) {
  if (type == "string" || type == "datetime") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "char16" || type == "uint16") return integer_in(value, 0, 65535);
  if (type == "uint8") return integer_in(value, 0, 255);
  if (type == "sint8") return integer_in(value, -128, 127);
  if (type == "sint16") return integer_in(value, -32768, 32767);
  if (type == "uint32") return integer_in(value, 0, 4294967295LL);
  if (type == "sint32") return integer_in(value, -2147483648LL, 2147483647LL);
  if (type == "uint64") return is_uint64_text(value);
  if (type == "sint64") return is_sint64_text(value);
  if (type == "real32" || type == "real64") return value.is_number();
  return false;
}

constexpr std::string_view kScalarTypes[] = {"string", "datetime", "boolean", "char16", "uint8",
                                             "sint8",  "uint16",   "sint16",  "uint32", "sint32",
                                             "uint64", "sint64",   "real32",  "real64"};
constexpr std::string_view kArrayTypes[] = {"string[]", "datetime[]", "boolean[]",
                                            "uint8[]",  "uint16[]",   "uint32[]",
                                            "sint32[]", "uint64[]",   "sint64[]"};

struct CimName {
  std::uint16_t code;
  std::string_view name;
};

// clang-format off
constexpr CimName kCimNames[] = {
    {kCimString, "string"}, {kCimDatetime, "datetime"}, {kCimBoolean, "boolean"},
    {kCimChar16, "char16"}, {kCimUint8, "uint8"},       {kCimSint8, "sint8"},
    {kCimUint16, "uint16"}, {kCimSint16, "sint16"},     {kCimUint32, "uint32"},
    {kCimSint32, "sint32"}, {kCimUint64, "uint64"},     {kCimSint64, "sint64"},
    {kCimReal32, "real32"}, {kCimReal64, "real64"},
};
// clang-format on

Problem check_wmi_value(const Json& value, const std::string& pointer) {
  if (!value.is_object() || value.size() != 1) return problem(pointer, "not a typed value");
  const std::string type = value.begin().key();
  const Json& inner = value.begin().value();
  const bool scalar =
      std::find(std::begin(kScalarTypes), std::end(kScalarTypes), type) != std::end(kScalarTypes);
  const bool array =
      std::find(std::begin(kArrayTypes), std::end(kArrayTypes), type) != std::end(kArrayTypes);
  if (!scalar && !array) return problem(pointer, "not a typed value");
  if (inner.is_null()) return std::nullopt;
  const std::string where = at(pointer, type);
  if (scalar) {
    if (!scalar_fits(type, inner)) return problem(where, "not a value of CIM type " + type);
    return std::nullopt;
  }
  if (!inner.is_array()) return problem(where, "not a list");
  const std::string element = type.substr(0, type.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (!scalar_fits(element, inner[i])) {
      return problem(at(where, i), "not a value of CIM type " + element);
    }
  }
  return std::nullopt;
}

Problem check_devprop(const Json& value, const std::string& pointer) {
  if (auto p = check_members(value, pointer, {"type", "data", "hex"}, {"type"})) return p;
  const Json& type = value["type"];
  const std::string type_at = at(pointer, "type");
  if (type.is_string()) {
    const auto& name = type.get_ref<const std::string&>();
    if (name == "DEVPROP_TYPE_EMPTY") {
      if (value.contains("data")) return problem(at(pointer, "data"), "not allowed for this type");
      if (value.contains("hex")) return problem(at(pointer, "hex"), "not allowed for this type");
      return std::nullopt;
    }
    const bool list = name == "DEVPROP_TYPE_STRING_LIST";
    if (name != "DEVPROP_TYPE_STRING" && !list) return problem(type_at, "not a property type");
    if (value.contains("hex")) return problem(at(pointer, "hex"), "not allowed for this type");
    if (!value.contains("data")) return problem(pointer, "missing \"data\"");
    const Json& data = value["data"];
    if (!list) {
      if (!data.is_string()) return problem(at(pointer, "data"), "not a text");
      return std::nullopt;
    }
    if (!data.is_array()) return problem(at(pointer, "data"), "not a list");
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (!data[i].is_string()) return problem(at(at(pointer, "data"), i), "not a text");
    }
    return std::nullopt;
  }
  if (!integer_in(type, 0, 4294967295LL)) return problem(type_at, "not a property type");
  if (value.contains("data")) return problem(at(pointer, "data"), "not allowed for this type");
  if (!value.contains("hex")) return problem(pointer, "missing \"hex\"");
  const Json& hex = value["hex"];
  if (!hex.is_string() || hex.get_ref<const std::string&>().size() % 2 != 0 ||
      !is_hex_digits(hex.get_ref<const std::string&>())) {
    return problem(at(pointer, "hex"), "not hexadecimal bytes");
  }
  return std::nullopt;
}

Problem check_cpuid(const Json& cpuid, const std::string& pointer) {
  if (!cpuid.is_array()) return problem(pointer, "not a list");
  for (std::size_t i = 0; i < cpuid.size(); ++i) {
    const std::string here = at(pointer, i);
    if (auto p = check_members(cpuid[i], here, {"leaf", "subleaf", "eax", "ebx", "ecx", "edx"},
                               {"leaf", "subleaf", "eax", "ebx", "ecx", "edx"})) {
      return p;
    }
    for (const auto& [name, value] : cpuid[i].items()) {
      if (!parse_hex32(value)) return problem(at(here, name), "not 0x and 1 to 8 hex digits");
    }
  }
  return std::nullopt;
}

Problem check_class(const Json& cls, const std::string& pointer) {
  if (!cls.is_object()) return problem(pointer, "not an object");
  if (cls.contains("error")) {
    if (auto p = check_members(cls, pointer, {"error"}, {"error"})) return p;
    const std::string here = at(pointer, "error");
    const Json& error = cls["error"];
    if (auto p = check_members(error, here, {"hresult", "name", "message"}, {"hresult"})) return p;
    if (!parse_hex32(error["hresult"], true)) {
      return problem(at(here, "hresult"), "not 0x and 8 hex digits");
    }
    for (const char* text : {"name", "message"}) {
      if (error.contains(text) && !error[text].is_string()) {
        return problem(at(here, text), "not a text");
      }
    }
    return std::nullopt;
  }
  if (auto p = check_members(cls, pointer, {"instances"}, {"instances"})) return p;
  const Json& instances = cls["instances"];
  const std::string list_at = at(pointer, "instances");
  if (!instances.is_array()) return problem(list_at, "not a list");
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const std::string here = at(list_at, i);
    const Json& instance = instances[i];
    if (auto p =
            check_members(instance, here, {"properties", "device_properties"}, {"properties"})) {
      return p;
    }
    const std::string props_at = at(here, "properties");
    if (!instance["properties"].is_object()) return problem(props_at, "not an object");
    for (const auto& [name, value] : instance["properties"].items()) {
      if (auto p = check_wmi_value(value, at(props_at, name))) return p;
    }
    if (instance.contains("device_properties")) {
      const std::string dev_at = at(here, "device_properties");
      if (!instance["device_properties"].is_object()) return problem(dev_at, "not an object");
      for (const auto& [name, value] : instance["device_properties"].items()) {
        if (auto p = check_devprop(value, at(dev_at, name))) return p;
      }
    }
  }
  return std::nullopt;
}

Problem check_devnode(const Json& node, const std::string& pointer) {
  if (auto p = check_members(node, pointer, {"locate", "parent", "parent_code", "properties"})) {
    return p;
  }
  if (node.contains("locate") && !integer_in(node["locate"], 0, 4294967295LL)) {
    return problem(at(pointer, "locate"), "not a CONFIGRET");
  }
  if (node.contains("parent") && !node["parent"].is_string() && !node["parent"].is_null()) {
    return problem(at(pointer, "parent"), "not a device instance ID or null");
  }
  if (node.contains("parent_code") && !integer_in(node["parent_code"], 1, 4294967295LL)) {
    return problem(at(pointer, "parent_code"), "not a failing CONFIGRET");
  }
  if (!node.contains("properties")) return std::nullopt;
  const std::string props_at = at(pointer, "properties");
  const Json& properties = node["properties"];
  if (!properties.is_object()) return problem(props_at, "not an object");
  for (const auto& [name, value] : properties.items()) {
    const std::string here = at(props_at, name);
    if (name.rfind("DEVPKEY_", 0) != 0) return problem(here, "not a DEVPKEY_ name");
    if (value.is_object() && value.contains("error")) {
      if (auto p = check_members(value, here, {"error"}, {"error"})) return p;
      if (!integer_in(value["error"], 1, 4294967295LL)) {
        return problem(at(here, "error"), "not a failing CONFIGRET");
      }
      continue;
    }
    if (auto p = check_devprop(value, here)) return p;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CaptureProblem> check_windows_section(const Json& section) {
  const std::string root = "/windows";
  if (auto p = check_members(section, root, {"cpuid", "wmi", "devnodes", "usb_hubs"})) return p;
  if (section.contains("cpuid")) {
    if (auto p = check_cpuid(section["cpuid"], at(root, "cpuid"))) return p;
  }
  if (section.contains("wmi")) {
    const std::string wmi_at = at(root, "wmi");
    const Json& wmi = section["wmi"];
    if (!wmi.is_object()) return problem(wmi_at, "not an object");
    for (const auto& [name_space, classes] : wmi.items()) {
      const std::string ns_at = at(wmi_at, name_space);
      if (!classes.is_object()) return problem(ns_at, "not an object");
      for (const auto& [name, cls] : classes.items()) {
        if (auto p = check_class(cls, at(ns_at, name))) return p;
      }
    }
  }
  if (section.contains("devnodes")) {
    const std::string nodes_at = at(root, "devnodes");
    const Json& nodes = section["devnodes"];
    if (!nodes.is_object()) return problem(nodes_at, "not an object");
    for (const auto& [id, node] : nodes.items()) {
      if (auto p = check_devnode(node, at(nodes_at, id))) return p;
    }
  }
  if (section.contains("usb_hubs")) {
    if (auto p = check_usb_hubs(section["usb_hubs"], at(root, "usb_hubs"))) return p;
  }
  return std::nullopt;
}

std::optional<std::string> cim_type_name(std::uint16_t code) {
  const bool array = (code & kCimArray) != 0;
  const auto element = static_cast<std::uint16_t>(code & ~kCimArray);
  for (const auto& row : kCimNames) {
    if (row.code == element) return std::string(row.name) + (array ? "[]" : "");
  }
  return std::nullopt;
}

std::uint16_t cim_type_code(std::string_view name) {
  const bool array = name.size() > 2 && name.substr(name.size() - 2) == "[]";
  if (array) name.remove_suffix(2);
  for (const auto& row : kCimNames) {
    if (row.name == name) return static_cast<std::uint16_t>(row.code | (array ? kCimArray : 0));
  }
  return 0;
}

bool is_typed_wmi_value(const Json& value) { return !check_wmi_value(value, ""); }

}  // namespace corvane
