#pragma once
// The parts of a WindowsRecord: what record mode keeps of each WMI instance, class and
// namespace and of each device node, and how each part is written into the capture.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/windows_record_json.h"
#include "capture/windows_recorder.h"
#include "capture/windows_replay_json.h"

namespace corvane {

struct WindowsRecord::Instance {
  CaptureJson properties = CaptureJson::object();
  CaptureJson device_properties = CaptureJson::object();

  bool has(std::string_view name) const {
    return std::any_of(properties.items().begin(), properties.items().end(),
                       [&](const auto& item) { return windows_replay::iequals(item.key(), name); });
  }
  /// Reads the property `name` of `object` unless it is in already; one the object lacks is
  /// left out.
  void read(const WmiObject& object, std::string_view name) {
    if (has(name)) return;
    try {
      if (auto typed = windows_record::typed_json(object.get(name))) properties[std::string(name)] = *typed;
    } catch (const WmiError&) {
      // Not on the instance: not written, and the replay answers "Not found" as WMI did.
    }
  }
};

struct WindowsRecord::Class {
  std::string name;
  bool listed = false;
  bool answered = false;
  std::optional<WmiError> error;
  std::vector<std::shared_ptr<Instance>> instances;  // from the first listing, in order
  std::vector<std::shared_ptr<Instance>> selected;   // met only through WHERE look-ups

  CaptureJson json() const {
    if (!answered && error) {
      CaptureJson failure = {{"hresult", windows_record::hex32(error->hresult())}};
      if (const auto name = hresult_name(error->hresult())) failure["name"] = *name;
      if (!error->message().empty()) failure["message"] = error->message();
      return {{"error", std::move(failure)}};
    }
    // Each instance once: one selected by a look-up that was also listed (or selected twice)
    // has the same properties, and its method answers join the first one's.
    std::vector<std::shared_ptr<Instance>> kept = instances;
    std::vector<CaptureJson> merged;
    for (const auto& instance : kept) merged.push_back(instance->device_properties);
    for (const auto& instance : selected) {
      const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& other) {
        return other->properties == instance->properties;
      });
      if (same == kept.end()) {
        kept.push_back(instance);
        merged.push_back(instance->device_properties);
        continue;
      }
      auto& into = merged[static_cast<std::size_t>(same - kept.begin())];
      for (const auto& [key, value] : instance->device_properties.items()) {
        if (!into.contains(key)) into[key] = value;
      }
    }
    CaptureJson list = CaptureJson::array();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      CaptureJson entry = {{"properties", kept[i]->properties}};
      if (!merged[i].empty()) entry["device_properties"] = merged[i];
      list.push_back(std::move(entry));
    }
    return {{"instances", std::move(list)}};
  }
};

struct WindowsRecord::Namespace {
  std::string name;
  std::vector<std::unique_ptr<Class>> classes;
};

struct WindowsRecord::Node {
  std::string id;
  std::optional<std::uint32_t> locate;
  std::optional<std::string> parent;
  std::optional<std::uint32_t> parent_code;
  CaptureJson properties = CaptureJson::object();

  CaptureJson json() const {
    CaptureJson out = CaptureJson::object();
    if (locate && *locate != kCrSuccess) out["locate"] = *locate;
    if (parent) {
      out["parent"] = *parent;
    } else if (parent_code) {
      out["parent_code"] = *parent_code;
    }
    if (!properties.empty()) out["properties"] = properties;
    return out;
  }
};

}  // namespace corvane
