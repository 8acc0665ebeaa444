// The device-node and CPUID seams of record mode.
#include "capture/windows_recorder.h"

#include "capture/windows_record_json.h"
#include "capture/windows_record_parts.h"
#include "capture/windows_replay.h"

namespace corvane {

using windows_record::node_property_json;

RecordingDeviceNodes::RecordingDeviceNodes(DeviceNodes& inner, WindowsRecord& record)
    : inner_(inner), record_(record) {}

std::uint32_t RecordingDeviceNodes::locate(std::string_view device_id, DevInst& node) {
  const std::uint32_t code = inner_.locate(device_id, node);
  const std::string id(device_id);
  auto& recorded = record_.node(id);
  if (!recorded.locate) recorded.locate = code;
  if (code == kCrSuccess) ids_[node] = recorded.id;
  record_.touch();
  return code;
}

std::uint32_t RecordingDeviceNodes::parent(DevInst node, DevInst& parent) {
  const std::uint32_t code = inner_.parent(node, parent);
  const auto child = ids_.find(node);
  if (child == ids_.end()) return code;
  auto& recorded = record_.node(child->second);
  if (recorded.parent || recorded.parent_code) return code;
  if (code != kCrSuccess) {
    recorded.parent_code = code;
  } else {
    std::string id;
    const std::uint32_t named = inner_.device_id(parent, id);
    if (named == kCrSuccess) {
      auto& parent_node = record_.node(id);
      ids_[parent] = parent_node.id;
      recorded.parent = parent_node.id;
    } else {
      // A parent that cannot be named cannot be replayed: the node is written without one.
      recorded.parent_code = named;
    }
  }
  record_.touch();
  return code;
}

std::uint32_t RecordingDeviceNodes::property(DevInst node, const DEVPROPKEY& key,
                                             std::uint32_t& type, std::uint8_t* buffer,
                                             std::uint32_t& size) {
  const std::uint32_t code = inner_.property(node, key, type, buffer, size);
  const auto id = ids_.find(node);
  const auto name = devpkey_name(key);
  // Only final answers are written: a size query is part of the read, and a missing value is
  // what the replay answers for a property it does not list.
  if (id == ids_.end() || !name || code == kCrBufferSmall || code == kCrNoSuchValue) return code;
  if (code == kCrSuccess && buffer == nullptr && size != 0) return code;
  auto& properties = record_.node(id->second).properties;
  const std::string key_name(*name);
  if (properties.contains(key_name)) return code;
  properties[key_name] =
      code == kCrSuccess ? node_property_json(type, buffer, size) : CaptureJson{{"error", code}};
  record_.touch();
  return code;
}

std::uint32_t RecordingDeviceNodes::device_id(DevInst node, std::string& id) {
  const std::uint32_t code = inner_.device_id(node, id);
  if (code == kCrSuccess && !ids_.contains(node)) ids_[node] = record_.node(id).id;
  return code;
}

RecordingCpuid::RecordingCpuid(Cpuid& inner, WindowsRecord& record)
    : inner_(inner), record_(record) {}

CPUID_struct RecordingCpuid::cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  const CPUID_struct registers = inner_.cpuid(leaf, subleaf);
  record_.note_cpuid(leaf, subleaf, registers);
  return registers;
}

}  // namespace corvane
