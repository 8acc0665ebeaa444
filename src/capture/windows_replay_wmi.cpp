// WMI answered from a capture's `windows` section.
#include "capture/windows_replay.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "capture/windows_replay_json.h"
#include "sys/text.h"

namespace corvane {

namespace {

using windows_replay::Json;
using windows_replay::devprop_type;
using windows_replay::find_ci;
using windows_replay::hex_bytes;
using windows_replay::iequals;
using windows_replay::parse_hex32;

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

}  // namespace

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

}  // namespace corvane
