#include "capture/windows_replay.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "capture/capture.h"
#include "sys/text.h"

namespace corvane {

using Json = nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------------------------------------
// Shared helpers

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && to_lower(a) == to_lower(b);
}

/// The member of `object` whose key equals `key` ignoring ASCII case; the first one wins.
const Json* find_ci(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (const auto& [name, value] : object.items()) {
    if (iequals(name, key)) return &value;
  }
  return nullptr;
}

bool is_hex_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

/// "0x" and 1 to 8 hexadecimal digits (`exact8`: exactly 8).
std::optional<std::uint32_t> parse_hex32(const Json& value, bool exact8 = false) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() < 3 || text[0] != '0' || text[1] != 'x') return std::nullopt;
  const std::string_view digits = std::string_view(text).substr(2);
  if (digits.size() > 8 || (exact8 && digits.size() != 8) || !is_hex_digits(digits)) {
    return std::nullopt;
  }
  std::uint32_t out = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), out, 16);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The section check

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

// ---------------------------------------------------------------------------------------------
// WMI replay

WmiScalar to_scalar(std::string_view type, const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>();
  if (type.rfind("real", 0) == 0) return value.get<double>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return value.get<double>();
}

WmiValue to_value(const Json& typed) {
  const std::string type = typed.begin().key();
  const Json& inner = typed.begin().value();
  WmiValue out;
  out.cim_type = cim_type_code(type);
  if (inner.is_null()) return out;
  if (inner.is_array()) {
    std::vector<WmiScalar> list;
    const std::string element = type.substr(0, type.size() - 2);
    for (const auto& item : inner) list.push_back(to_scalar(element, item));
    out.value = std::move(list);
    return out;
  }
  std::visit([&out](auto&& v) { out.value = std::forward<decltype(v)>(v); },
             to_scalar(type, inner));
  return out;
}

std::uint32_t devprop_type(const Json& type) {
  if (type.is_string()) {
    const auto& name = type.get_ref<const std::string&>();
    if (name == "DEVPROP_TYPE_STRING") return 0x12;
    if (name == "DEVPROP_TYPE_STRING_LIST") return 0x2012;
    return 0;
  }
  return type.get<std::uint32_t>();
}

std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
  }
  return bytes;
}

class ReplayObject final : public WmiObject {
 public:
  ReplayObject(std::shared_ptr<const Json> root, const Json& instance)
      : root_(std::move(root)), instance_(&instance) {}

  WmiValue get(std::string_view name) const override {
    const Json* typed = find_ci((*instance_)["properties"], name);
    if (!typed) throw WmiError(kWbemNotFound, "Not found");
    return to_value(*typed);
  }

  std::vector<WmiDeviceProperty> get_device_properties(
      const std::vector<std::string>& keys) const override {
    std::vector<WmiDeviceProperty> out;
    const Json* records =
        instance_->contains("device_properties") ? &(*instance_)["device_properties"] : nullptr;
    for (const auto& key : keys) {
      WmiDeviceProperty property{key, 0, std::nullopt};
      if (const Json* record = records ? find_ci(*records, key) : nullptr) {
        property.type = devprop_type((*record)["type"]);
        if (record->contains("data")) {
          const Json& data = (*record)["data"];
          WmiValue value;
          if (data.is_string()) {
            value.value = data.get<std::string>();
          } else {
            std::vector<WmiScalar> list;
            for (const auto& item : data) list.emplace_back(item.get<std::string>());
            value.value = std::move(list);
          }
          property.data = std::move(value);
        } else if (record->contains("hex")) {
          std::vector<WmiScalar> list;
          for (const auto byte : hex_bytes((*record)["hex"].get<std::string>())) {
            list.emplace_back(static_cast<std::int64_t>(byte));
          }
          WmiValue value;
          value.value = std::move(list);
          property.data = std::move(value);
        }
      }
      out.push_back(std::move(property));
    }
    return out;
  }

 private:
  std::shared_ptr<const Json> root_;  // keeps `instance_` alive
  const Json* instance_;
};

class ReplayConnection final : public WmiConnection {
 public:
  ReplayConnection(std::shared_ptr<const Json> root, const Json& classes)
      : root_(std::move(root)), classes_(&classes) {}

  WmiObjects instances(std::string_view name) override {
    const Json& instances = class_instances(name);
    WmiObjects out;
    for (const auto& instance : instances) {
      out.push_back(std::make_shared<ReplayObject>(root_, instance));
    }
    return out;
  }

  WmiObjects query(std::string_view wql) override {
    const auto parsed = parse_wql(wql);
    if (!parsed) throw WmiError(kWbemInvalidQuery, "Invalid query");
    const Json& instances = class_instances(parsed->class_name);
    WmiObjects out;
    for (const auto& instance : instances) {
      if (parsed->property) {
        const Json* typed = find_ci(instance["properties"], *parsed->property);
        if (!typed) continue;
        const std::string type = typed->begin().key();
        const Json& inner = typed->begin().value();
        if ((type != "string" && type != "datetime") || !inner.is_string()) continue;
        if (!iequals(inner.get_ref<const std::string&>(), parsed->literal)) continue;
      }
      out.push_back(std::make_shared<ReplayObject>(root_, instance));
    }
    return out;
  }

 private:
  const Json& class_instances(std::string_view name) const {
    const Json* cls = find_ci(*classes_, name);
    if (!cls) throw WmiError(kWbemInvalidClass, "Invalid class");
    if (cls->contains("error")) {
      const Json& error = (*cls)["error"];
      const auto hresult = parse_hex32(error["hresult"]).value_or(0);
      throw WmiError(hresult, error.contains("message") ? error["message"].get<std::string>() : "");
    }
    return (*cls)["instances"];
  }

  std::shared_ptr<const Json> root_;
  const Json* classes_;
};

// ---------------------------------------------------------------------------------------------
// Device nodes

struct KeyName {
  DEVPROPKEY key;
  std::string_view name;
};

constexpr GUID kGuidName{
    0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
constexpr GUID kGuidDevice{
    0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}};
constexpr GUID kGuidModel{
    0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}};
constexpr GUID kGuidDriver{
    0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}};

// The device property keys the program reads, as Windows publishes them (devpkey.h).
// clang-format off
constexpr KeyName kKeyNames[] = {
    {{kGuidName, 10},    "DEVPKEY_NAME"},
    {{kGuidDevice, 11},  "DEVPKEY_Device_Driver"},
    {{kGuidDevice, 4},   "DEVPKEY_Device_CompatibleIds"},
    {{kGuidDevice, 13},  "DEVPKEY_Device_Manufacturer"},
    {{kGuidDevice, 37},  "DEVPKEY_Device_LocationPaths"},
    {{kGuidModel, 39},   "DEVPKEY_Device_Model"},
    {{kGuidModel, 256},  "DEVPKEY_Device_InstanceId"},
    {{kGuidDriver, 4},   "DEVPKEY_Device_DriverDesc"},
    {{kGuidDriver, 5},   "DEVPKEY_Device_DriverInfPath"},
    {{kGuidDriver, 9},   "DEVPKEY_Device_DriverProvider"},
};
// clang-format on

/// UTF-8 (valid: it came from JSON) as UTF-16LE code units, without a terminator.
void append_utf16le(std::vector<std::uint8_t>& out, std::string_view text) {
  const auto put = [&out](std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) {
      cp = lead & 0x07;
      length = 4;
    } else if (lead >= 0xE0) {
      cp = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xC0) {
      cp = lead & 0x1F;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
}

/// The buffer Windows hands over for a captured property value.
std::vector<std::uint8_t> property_bytes(const Json& record, std::uint32_t type) {
  std::vector<std::uint8_t> bytes;
  // A value recorded as its raw bytes (a text whose UTF-16 did not decode) keeps them.
  if (record.contains("hex")) {
    bytes = hex_bytes(record["hex"].get<std::string>());
  } else if (type == 0x12) {
    append_utf16le(bytes, record["data"].get<std::string>());
    bytes.insert(bytes.end(), {0, 0});
  } else if (type == 0x2012) {
    for (const auto& item : record["data"]) {
      append_utf16le(bytes, item.get<std::string>());
      bytes.insert(bytes.end(), {0, 0});
    }
    bytes.insert(bytes.end(), {0, 0});
  }
  return bytes;
}

}  // namespace

// -----------------------------------------------------------------------------------------------

std::optional<CaptureProblem> check_windows_section(const Json& section) {
  const std::string root = "/windows";
  if (auto p = check_members(section, root, {"cpuid", "wmi", "devnodes"})) return p;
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
  return std::nullopt;
}

std::string normalise_namespace(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  const auto first = out.find_first_not_of('/');
  if (first == std::string::npos) return "root/cimv2";
  out = out.substr(first, out.find_last_not_of('/') - first + 1);
  const std::string lower = to_lower(out);
  if (lower != "root" && lower.rfind("root/", 0) != 0) out = "root/" + out;
  return out;
}

std::optional<WqlQuery> parse_wql(std::string_view text) {
  std::size_t i = 0;
  const auto blanks = [&] {
    const std::size_t start = i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i > start;
  };
  const auto keyword = [&](std::string_view word) {
    if (text.size() - i < word.size() || !iequals(text.substr(i, word.size()), word)) return false;
    i += word.size();
    return true;
  };
  const auto identifier = [&]() -> std::optional<std::string> {
    const auto is_start = [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    if (i >= text.size() || !is_start(text[i])) return std::nullopt;
    const std::size_t start = i;
    while (i < text.size() &&
           (is_start(text[i]) || std::isdigit(static_cast<unsigned char>(text[i])))) {
      ++i;
    }
    return std::string(text.substr(start, i - start));
  };

  blanks();
  if (!keyword("SELECT") || !blanks() || !keyword("*") || !blanks() || !keyword("FROM") ||
      !blanks()) {
    return std::nullopt;
  }
  WqlQuery query;
  auto cls = identifier();
  if (!cls) return std::nullopt;
  query.class_name = std::move(*cls);
  const bool spaced = blanks();
  if (i == text.size()) return query;
  if (!spaced || !keyword("WHERE") || !blanks()) return std::nullopt;
  query.property = identifier();
  if (!query.property) return std::nullopt;
  blanks();
  if (!keyword("=")) return std::nullopt;
  blanks();
  if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) return std::nullopt;
  const char quote = text[i++];
  bool closed = false;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == quote) {
      closed = true;
      break;
    }
    if (c == '\\') {
      if (i >= text.size() || (text[i] != '\\' && text[i] != '\'' && text[i] != '"')) {
        return std::nullopt;
      }
      query.literal += text[i++];
      continue;
    }
    query.literal += c;
  }
  if (!closed) return std::nullopt;
  blanks();
  if (i != text.size()) return std::nullopt;
  return query;
}

WmiReplay::WmiReplay(const Json& section)
    : wmi_(std::make_shared<const Json>(section.contains("wmi") ? section["wmi"]
                                                                : Json::object())) {}

std::unique_ptr<WmiConnection> WmiReplay::connect(std::string_view name_space) {
  const std::string wanted = normalise_namespace(name_space);
  for (const auto& [name, classes] : wmi_->items()) {
    if (iequals(normalise_namespace(name), wanted)) {
      return std::make_unique<ReplayConnection>(wmi_, classes);
    }
  }
  throw WmiError(kWbemInvalidNamespace, "Invalid namespace");
}

DeviceNodesReplay::DeviceNodesReplay(const Json& section)
    : nodes_(section.contains("devnodes") ? section["devnodes"] : Json::object()) {
  for (const auto& [id, node] : nodes_.items()) {
    listed_keys_.emplace(to_lower(id), id);  // the first of two spellings wins
  }
}

DevInst DeviceNodesReplay::handle_of(const std::string& id) {
  const std::string key = to_lower(id);
  if (const auto it = handles_.find(key); it != handles_.end()) return it->second;
  ids_.push_back(id);
  const auto handle = static_cast<DevInst>(ids_.size());
  handles_.emplace(key, handle);
  return handle;
}

std::uint32_t DeviceNodesReplay::locate(std::string_view device_id, DevInst& node) {
  const auto listed = listed_keys_.find(to_lower(device_id));
  if (listed == listed_keys_.end()) return kCrNoSuchDevNode;
  const Json& record = nodes_[listed->second];
  const auto code = record.contains("locate") ? record["locate"].get<std::uint32_t>() : 0U;
  if (code == kCrSuccess) node = handle_of(listed->second);
  return code;
}

std::uint32_t DeviceNodesReplay::parent(DevInst node, DevInst& parent) {
  if (node == 0 || node > ids_.size()) return kCrInvalidDevNode;
  const auto listed = listed_keys_.find(to_lower(ids_[node - 1]));
  if (listed == listed_keys_.end()) return kCrNoSuchDevNode;  // a parent met only by name
  const Json& record = nodes_[listed->second];
  if (record.contains("parent") && record["parent"].is_string()) {
    const auto& id = record["parent"].get_ref<const std::string&>();
    const auto known = listed_keys_.find(to_lower(id));
    parent = handle_of(known == listed_keys_.end() ? id : known->second);
    return kCrSuccess;
  }
  return record.contains("parent_code") ? record["parent_code"].get<std::uint32_t>()
                                        : kCrNoSuchDevNode;
}

std::uint32_t DeviceNodesReplay::property(DevInst node, const DEVPROPKEY& key, std::uint32_t& type,
                                          std::uint8_t* buffer, std::uint32_t& size) {
  if (node == 0 || node > ids_.size()) return kCrInvalidDevNode;
  const auto name = devpkey_name(key);
  if (!name) return kCrNoSuchValue;
  const auto listed = listed_keys_.find(to_lower(ids_[node - 1]));
  if (listed == listed_keys_.end()) return kCrNoSuchValue;
  const Json& record = nodes_[listed->second];
  if (!record.contains("properties")) return kCrNoSuchValue;
  const Json* value = find_ci(record["properties"], *name);
  if (!value) return kCrNoSuchValue;
  if (value->contains("error")) return (*value)["error"].get<std::uint32_t>();
  const std::uint32_t code = devprop_type((*value)["type"]);
  const auto bytes = property_bytes(*value, code);
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (buffer == nullptr ? needed > 0 : size < needed) {
    size = needed;
    return kCrBufferSmall;
  }
  if (needed > 0) std::memcpy(buffer, bytes.data(), needed);
  type = code;
  size = needed;
  return kCrSuccess;
}

std::uint32_t DeviceNodesReplay::device_id(DevInst node, std::string& id) {
  if (node == 0 || node > ids_.size()) return kCrInvalidDevNode;
  id = ids_[node - 1];
  return kCrSuccess;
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

std::optional<std::string_view> devpkey_name(const DEVPROPKEY& key) {
  for (const auto& row : kKeyNames) {
    if (row.key == key) return row.name;
  }
  return std::nullopt;
}

CpuidReplay::CpuidReplay(const Json& section) {
  if (!section.contains("cpuid")) return;
  for (const auto& entry : section["cpuid"]) {
    leaves_.push_back(
        {parse_hex32(entry["leaf"]).value_or(0),
         parse_hex32(entry["subleaf"]).value_or(0),
         {parse_hex32(entry["eax"]).value_or(0), parse_hex32(entry["ebx"]).value_or(0),
          parse_hex32(entry["ecx"]).value_or(0), parse_hex32(entry["edx"]).value_or(0)}});
  }
}

CPUID_struct CpuidReplay::cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  for (const auto& entry : leaves_) {
    if (entry.leaf == leaf && entry.subleaf == subleaf) return entry.registers;
  }
  return {};
}

}  // namespace corvane
