// The process's executable path, and the control functions the tests load and inspect the
// stand-in with.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin.h"

using namespace standin;

// --- The process ---------------------------------------------------------------------------

STANDIN_EXPORT int _NSGetExecutablePath(char* buffer, std::uint32_t* size) {
  const std::string& path = state().executable;
  if (*size < path.size() + 1) {
    *size = static_cast<std::uint32_t>(path.size() + 1);
    return -1;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 0;
}

// --- Control, for the tests ----------------------------------------------------------------

/// Forgets everything and serves the `macos` section of the capture `text`; 0 when it could.
STANDIN_EXPORT int corvane_standin_load(const char* text) {
  reset();
  const Json capture = Json::parse(text, nullptr, false);
  if (capture.is_discarded() || !capture.contains("macos")) return -1;
  auto& s = state();
  for (const auto& json : capture["macos"]["entries"]) {
    Entry entry;
    entry.id = json["id"].get<std::uint64_t>();
    entry.name = json["name"].get<std::string>();
    entry.class_name = json["class"].get<std::string>();
    entry.superclasses = json["superclasses"].get<std::vector<std::string>>();
    std::string_view below = entry.class_name;
    for (const auto& super : entry.superclasses) {
      s.superclass_of.emplace(std::string(below), super);
      below = super;
    }
    if (json.contains("parent") && !json["parent"].is_null()) {
      entry.parent = json["parent"].get<std::uint64_t>();
    }
    if (json.contains("location") && !json["location"].is_null()) {
      const auto& location = json["location"];
      entry.location = location.is_string() ? location.get<std::string>()
                                            : hex_bytes(location["hex"].get<std::string>());
    }
    if (json.contains("paths")) entry.paths = json["paths"].get<std::vector<std::string>>();
    entry.properties = json["properties"];
    s.entries.push_back(std::move(entry));
  }
  return 0;
}

/// Frees whatever is still alive and forgets the registry.
STANDIN_EXPORT void corvane_standin_reset() { reset(); }

/// A counter by name: objects_created, objects_destroyed, retains, releases, handles_issued,
/// handles_released; live_objects and live_handles; faults.
STANDIN_EXPORT long corvane_standin_count(const char* what) {
  const std::string_view name = what;
  if (name == "live_objects") return static_cast<long>(state().live.size());
  if (name == "live_handles") return static_cast<long>(state().handles.size());
  if (name == "faults") return static_cast<long>(state().faults.size());
  const auto it = state().counts.find(name);
  return it == state().counts.end() ? 0 : it->second;
}

/// The fault at `index`, in order.
STANDIN_EXPORT const char* corvane_standin_fault(long index) {
  return state().faults.at(static_cast<std::size_t>(index)).c_str();
}

/// What `_NSGetExecutablePath` answers.
STANDIN_EXPORT void corvane_standin_set_executable_path(const char* path) {
  state().executable = path;
}
