// The Configuration Manager's device nodes answered from a capture's `windows` section.
#include "capture/windows_replay.h"

#include <cstring>

#include "capture/windows_replay_json.h"
#include "sys/text.h"

namespace corvane {

namespace {

using windows_replay::Json;
using windows_replay::devprop_type;
using windows_replay::find_ci;
using windows_replay::hex_bytes;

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
constexpr GUID kGuidBusReported{
    0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}};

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
    {{kGuidBusReported, 4}, "DEVPKEY_Device_BusReportedDeviceDesc"},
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

std::optional<std::string_view> devpkey_name(const DEVPROPKEY& key) {
  for (const auto& row : kKeyNames) {
    if (row.key == key) return row.name;
  }
  return std::nullopt;
}

}  // namespace corvane
