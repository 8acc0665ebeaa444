#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "capture/windows_replay.h"
#include "model/windows_seams.h"
#include "sys/text.h"

namespace corvane::testing {

/// A WMI value from a text, an integer, a list of texts, or null (std::monostate).
inline WmiValue wmi_text(std::string text) { return WmiValue{std::move(text)}; }
inline WmiValue wmi_int(std::int64_t value) { return WmiValue{value}; }
inline WmiValue wmi_null() { return WmiValue{}; }
inline WmiValue wmi_texts(std::vector<std::string> texts) {
  std::vector<WmiScalar> list(texts.begin(), texts.end());
  return WmiValue{std::move(list)};
}

/// An instance: properties by name (letter case ignored) and GetDeviceProperties answers.
class FakeWmiObject final : public WmiObject {
 public:
  std::map<std::string, WmiValue> properties;
  std::map<std::string, WmiDeviceProperty> device_properties;
  std::optional<WmiError> device_properties_error;

  FakeWmiObject() = default;
  explicit FakeWmiObject(std::map<std::string, WmiValue> props) : properties(std::move(props)) {}

  WmiValue get(std::string_view name) const override {
    for (const auto& [key, value] : properties) {
      if (to_lower(key) == to_lower(name)) return value;
    }
    throw WmiError(kWbemNotFound, "Not found");
  }
  std::vector<WmiDeviceProperty> get_device_properties(
      const std::vector<std::string>& keys) const override {
    if (device_properties_error) throw *device_properties_error;
    std::vector<WmiDeviceProperty> out;
    for (const auto& key : keys) {
      const auto it = device_properties.find(key);
      out.push_back(it == device_properties.end() ? WmiDeviceProperty{key, 0, std::nullopt}
                                                  : it->second);
    }
    return out;
  }
};

/// The location paths a Win32_PnPEntity answers for DEVPKEY_Device_LocationPaths.
inline std::shared_ptr<FakeWmiObject> pnp_entity(std::string pnp_id,
                                                 std::vector<std::string> location_paths) {
  auto entity = std::make_shared<FakeWmiObject>(
      std::map<std::string, WmiValue>{{"PNPDeviceID", wmi_text(std::move(pnp_id))}});
  entity->device_properties["DEVPKEY_Device_LocationPaths"] =
      WmiDeviceProperty{"DEVPKEY_Device_LocationPaths", 8210, wmi_texts(std::move(location_paths))};
  return entity;
}

/// A class: its instances in order, or the error every listing of it raises.
struct FakeWmiClass {
  std::vector<std::shared_ptr<FakeWmiObject>> instances;
  std::optional<WmiError> error;
};

/// One namespace's classes (names compared ignoring case); records what was listed and queried.
class FakeWmiConnection final : public WmiConnection {
 public:
  explicit FakeWmiConnection(std::map<std::string, FakeWmiClass>& classes,
                             std::vector<std::string>& calls)
      : classes_(&classes), calls_(&calls) {}

  WmiObjects instances(std::string_view name) override {
    calls_->push_back("list " + std::string(name));
    const auto& cls = find(name);
    return WmiObjects(cls.instances.begin(), cls.instances.end());
  }
  /// Understands the replay's two WQL forms.
  WmiObjects query(std::string_view wql) override {
    calls_->push_back("query " + std::string(wql));
    const auto parsed = parse_wql(wql);
    if (!parsed) throw WmiError(kWbemInvalidQuery, "Invalid query");
    WmiObjects out;
    for (const auto& instance : find(parsed->class_name).instances) {
      if (parsed->property) {
        try {
          const auto value = instance->get(*parsed->property);
          if (!value.text() || to_lower(*value.text()) != to_lower(parsed->literal)) continue;
        } catch (const WmiError&) {
          continue;
        }
      }
      out.push_back(instance);
    }
    return out;
  }

 private:
  const FakeWmiClass& find(std::string_view name) const {
    for (const auto& [key, cls] : *classes_) {
      if (to_lower(key) != to_lower(name)) continue;
      if (cls.error) throw *cls.error;
      return cls;
    }
    throw WmiError(kWbemInvalidClass, "Invalid class");
  }

  std::map<std::string, FakeWmiClass>* classes_;
  std::vector<std::string>* calls_;
};

/// WMI with two namespaces: "" (the default) and "Microsoft/Windows/Storage".
class FakeWmi final : public Wmi {
 public:
  std::map<std::string, FakeWmiClass> cimv2;
  std::map<std::string, FakeWmiClass> storage;
  std::optional<WmiError> connect_error;  ///< raised by every connection
  std::optional<WmiError> storage_error;  ///< raised by the storage connection only
  std::vector<std::string> calls;

  std::unique_ptr<WmiConnection> connect(std::string_view name_space) override {
    calls.push_back("connect " + std::string(name_space));
    if (connect_error) throw *connect_error;
    if (name_space.empty()) return std::make_unique<FakeWmiConnection>(cimv2, calls);
    if (name_space == "Microsoft/Windows/Storage") {
      if (storage_error) throw *storage_error;
      return std::make_unique<FakeWmiConnection>(storage, calls);
    }
    throw WmiError(kWbemInvalidNamespace, "Invalid namespace");
  }

  /// Adds an instance of `cls` with these properties and returns it.
  std::shared_ptr<FakeWmiObject> add(const std::string& cls,
                                     std::map<std::string, WmiValue> props) {
    auto object = std::make_shared<FakeWmiObject>(std::move(props));
    cimv2[cls].instances.push_back(object);
    return object;
  }
  void fail(const std::string& cls, WmiError error) { cimv2[cls].error = std::move(error); }
};

/// UTF-16LE bytes of a text followed by one NUL character.
inline std::vector<std::uint8_t> utf16_string(std::string_view ascii) {
  std::vector<std::uint8_t> out;
  for (const char c : ascii) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
  out.insert(out.end(), {0, 0});
  return out;
}
/// A list of texts: each ended by a NUL, then one more NUL.
inline std::vector<std::uint8_t> utf16_list(const std::vector<std::string>& items) {
  std::vector<std::uint8_t> out;
  for (const auto& item : items) {
    const auto one = utf16_string(item);
    out.insert(out.end(), one.begin(), one.end());
  }
  out.insert(out.end(), {0, 0});
  return out;
}

/// Device nodes as a small tree: by instance ID (exact), each with a locate code, a parent and
/// property buffers keyed by DEVPROPKEY name (as devpkey_name gives it). Follows the buffer
/// protocol and records each call.
class FakeDeviceNodes final : public DeviceNodes {
 public:
  struct Node {
    std::uint32_t locate = 0;
    std::optional<std::string> parent;
    std::uint32_t parent_code = kCrNoSuchDevNode;
    /// name → (type, bytes) or a CONFIGRET.
    std::map<std::string,
             std::variant<std::pair<std::uint32_t, std::vector<std::uint8_t>>, std::uint32_t>>
        properties;
  };
  std::map<std::string, Node> nodes;
  std::vector<std::string> calls;

  /// Sets a node's name, driver description and compatible IDs (a missing one is not set).
  Node& add(const std::string& id, std::optional<std::string> parent,
            std::optional<std::string> name, std::optional<std::string> driver_desc,
            std::optional<std::vector<std::string>> compatible_ids = std::nullopt) {
    Node& node = nodes[id];
    node.parent = std::move(parent);
    if (name) node.properties["DEVPKEY_NAME"] = std::pair{0x12U, utf16_string(*name)};
    if (driver_desc) {
      node.properties["DEVPKEY_Device_DriverDesc"] = std::pair{0x12U, utf16_string(*driver_desc)};
    }
    if (compatible_ids) {
      node.properties["DEVPKEY_Device_CompatibleIds"] =
          std::pair{0x2012U, utf16_list(*compatible_ids)};
    }
    return node;
  }

  std::uint32_t locate(std::string_view device_id, DevInst& node) override {
    calls.push_back("locate " + std::string(device_id));
    const auto it = nodes.find(std::string(device_id));
    if (it == nodes.end()) return kCrNoSuchDevNode;
    if (it->second.locate != 0) return it->second.locate;
    node = handle(it->first);
    return kCrSuccess;
  }
  std::uint32_t parent(DevInst node, DevInst& parent) override {
    calls.push_back("parent " + ids_.at(node - 1));
    const auto it = nodes.find(ids_.at(node - 1));
    if (it == nodes.end() || !it->second.parent) {
      return it == nodes.end() ? kCrNoSuchDevNode : it->second.parent_code;
    }
    parent = handle(*it->second.parent);
    return kCrSuccess;
  }
  std::uint32_t property(DevInst node, const DEVPROPKEY& key, std::uint32_t& type,
                         std::uint8_t* buffer, std::uint32_t& size) override {
    const auto name = devpkey_name(key);
    calls.push_back("property " + std::string(name.value_or("?")) + " " + ids_.at(node - 1) +
                    " size " + std::to_string(size) + (buffer ? " buffer" : ""));
    const auto it = nodes.find(ids_.at(node - 1));
    if (!name || it == nodes.end()) return kCrNoSuchValue;
    const auto found = it->second.properties.find(std::string(*name));
    if (found == it->second.properties.end()) return kCrNoSuchValue;
    if (const auto* code = std::get_if<std::uint32_t>(&found->second)) return *code;
    const auto& [value_type, bytes] =
        std::get<std::pair<std::uint32_t, std::vector<std::uint8_t>>>(found->second);
    if (buffer == nullptr ? !bytes.empty() : size < bytes.size()) {
      size = static_cast<std::uint32_t>(bytes.size());
      return kCrBufferSmall;
    }
    std::copy(bytes.begin(), bytes.end(), buffer);
    type = value_type;
    size = static_cast<std::uint32_t>(bytes.size());
    return kCrSuccess;
  }
  std::uint32_t device_id(DevInst node, std::string& id) override {
    if (node == 0 || node > ids_.size()) return kCrInvalidDevNode;
    id = ids_[node - 1];
    return kCrSuccess;
  }

 private:
  DevInst handle(const std::string& id) {
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      if (ids_[i] == id) return static_cast<DevInst>(i + 1);
    }
    ids_.push_back(id);
    return static_cast<DevInst>(ids_.size());
  }
  std::vector<std::string> ids_;
};

/// CPUID by (leaf, sub-leaf); four zeros otherwise. Records each call.
class FakeCpuid final : public Cpuid {
 public:
  std::map<std::pair<std::uint32_t, std::uint32_t>, CPUID_struct> leaves;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;

  CPUID_struct cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
    calls.emplace_back(leaf, subleaf);
    const auto it = leaves.find({leaf, subleaf});
    return it == leaves.end() ? CPUID_struct{} : it->second;
  }
};

}  // namespace corvane::testing
