// The check of a capture's `macos` section.
#include "capture/macos_replay.h"

#include <limits>
#include <set>

#include "capture/capture.h"
#include "capture/macos_replay_json.h"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;
using macos_replay::hex_bytes;
using macos_replay::positive_id;

// The limit is inclusive: a location of 128 bytes passes and one of 129 is refused. The problem
// text in `check_entry` spells the figure out separately, so the two must change together.
constexpr std::size_t kNameBufferSize = 128;

// The unsigned case comes first because `is_number_integer` is true for unsigned values too.
// Comparing as unsigned avoids wrapping: 9223372036854775807 passes and 9223372036854775808 does
// not.
bool is_int64(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer();
}

// Guards what `from_json` takes for granted. The search is depth first and stops at the first
// problem, with the pointer growing at each level: in {"array": [{"int": 1}, {"int": "x"}]} the
// problem is placed at `at` + "/array/1/int".
std::optional<CaptureProblem> check_cf(const Json& value, const std::string& at) {
  // The size test has to come before `begin()` is read, since an empty object has no first member.
  if (!value.is_object() || value.size() != 1) {
    return CaptureProblem{at,
                          "not a Core Foundation value (one member: data, string, int, real, "
                          "bool, array or dict)"};
  }
  const std::string kind = value.begin().key();
  const auto& inner = value.begin().value();
  const std::string here = at + "/" + pointer_token(kind);
  if (kind == "data") {
    // The type is tested first because `get<std::string>` throws on a value that is not a string.
    if (!inner.is_string() || !hex_bytes(inner.get<std::string>())) {
      return CaptureProblem{here, "not hex bytes"};
    }
  } else if (kind == "string") {
    if (!inner.is_string()) return CaptureProblem{here, "not a string"};
  } else if (kind == "int") {
    if (!is_int64(inner)) return CaptureProblem{here, "not a signed 64-bit integer"};
  } else if (kind == "real") {
    // A whole number is accepted too: {"real": 2} passes and is later read as 2.0.
    if (!inner.is_number()) return CaptureProblem{here, "not a number"};
  } else if (kind == "bool") {
    if (!inner.is_boolean()) return CaptureProblem{here, "not true or false"};
  } else if (kind == "array") {
    if (!inner.is_array()) return CaptureProblem{here, "not a list"};
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (auto problem = check_cf(inner[i], here + "/" + std::to_string(i))) return problem;
    }
  } else if (kind == "dict") {
    if (!inner.is_object()) return CaptureProblem{here, "not an object"};
    for (const auto& [key, member] : inner.items()) {
      if (auto problem = check_cf(member, here + "/" + pointer_token(key))) return problem;
    }
  } else {
    return CaptureProblem{here, "unknown Core Foundation kind"};
  }
  return std::nullopt;
}

// Looks at one entry by itself; uniqueness of IDs and the existence of parents need the whole list
// and are left to `check_macos_section`.
std::optional<CaptureProblem> check_entry(const Json& entry, const std::string& at) {
  if (!entry.is_object()) return CaptureProblem{at, "not an object"};
  static constexpr std::string_view kKnown[] = {"id",     "name",     "class", "superclasses",
                                                "parent", "location", "paths", "properties"};
  // Without this, a misspelt optional member such as "locaton" would pass as if the location had
  // been left out.
  for (const auto& [key, value] : entry.items()) {
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
      return CaptureProblem{at + "/" + pointer_token(key), "unknown member"};
    }
  }
  // Must run before the lookups below, because `[]` on a const object requires the key to be
  // present. Only presence counts here, so a null "properties" gets through.
  for (const char* required : {"id", "name", "class", "superclasses", "properties"}) {
    if (!entry.contains(required)) {
      return CaptureProblem{at, std::string("missing member \"") + required + "\""};
    }
  }
  if (!positive_id(entry["id"])) return CaptureProblem{at + "/id", "not an integer of 1 or more"};
  if (!entry["name"].is_string()) return CaptureProblem{at + "/name", "not a string"};
  if (!entry["class"].is_string() || entry["class"].get<std::string>().empty()) {
    return CaptureProblem{at + "/class", "not a non-empty string"};
  }
  const auto& supers = entry["superclasses"];
  if (!supers.is_array()) return CaptureProblem{at + "/superclasses", "not a list"};
  for (std::size_t i = 0; i < supers.size(); ++i) {
    // An empty name is refused because "" marks the root of a class chain in `superclass_of_`.
    if (!supers[i].is_string() || supers[i].get<std::string>().empty()) {
      return CaptureProblem{at + "/superclasses/" + std::to_string(i), "not a non-empty string"};
    }
  }
  if (entry.contains("parent") && !entry["parent"].is_null() && !positive_id(entry["parent"])) {
    return CaptureProblem{at + "/parent", "not an entry ID or null"};
  }
  if (entry.contains("location") && !entry["location"].is_null()) {
    const auto& location = entry["location"];
    std::optional<std::string> bytes;
    // Extended with "/hex" below for the object form, so that a bad or overlong value is reported
    // at the text that holds it.
    std::string here = at + "/location";
    if (location.is_string()) {
      bytes = location.get<std::string>();
    } else if (location.is_object()) {
      // The hex form can carry bytes that are not valid UTF-8, which a JSON string cannot. Extra
      // members are reported before a missing "hex".
      for (const auto& [key, value] : location.items()) {
        if (key != "hex") return CaptureProblem{here + "/" + pointer_token(key), "unknown member"};
      }
      if (!location.contains("hex")) return CaptureProblem{here, "missing member \"hex\""};
      here += "/hex";
      // The assignment inside the condition keeps the decoded bytes for the length check and tests
      // in the same step whether decoding worked.
      if (!location["hex"].is_string() ||
          !(bytes = hex_bytes(location["hex"].get<std::string>()))) {
        return CaptureProblem{here, "not hex bytes"};
      }
    } else {
      return CaptureProblem{here, "not a string, {\"hex\": …} or null"};
    }
    // `bytes` is set on both paths that lead here. The size is in decoded bytes, so 256 hex digits
    // fit and 258 do not.
    if (bytes->size() > kNameBufferSize) {
      return CaptureProblem{here, "longer than the 128-byte location buffer"};
    }
  }
  // Unlike `parent` and `location`, `paths` may be left out but not be null.
  if (entry.contains("paths")) {
    const auto& paths = entry["paths"];
    if (!paths.is_array()) return CaptureProblem{at + "/paths", "not a list"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!paths[i].is_string() || paths[i].get<std::string>().empty()) {
        return CaptureProblem{at + "/paths/" + std::to_string(i), "not a non-empty string"};
      }
    }
  }
  const auto& properties = entry["properties"];
  // Null is a valid value with its own meaning, an entry whose properties cannot be read, and
  // differs from an empty object.
  if (!properties.is_null()) {
    if (!properties.is_object()) return CaptureProblem{at + "/properties", "not an object or null"};
    for (const auto& [key, value] : properties.items()) {
      if (auto problem = check_cf(value, at + "/properties/" + pointer_token(key))) return problem;
    }
  }
  return std::nullopt;
}

}  // namespace

// Works in two passes, since an entry may come before its parent in the list. The first checks
// each entry and gathers the IDs, the second looks the parents up among them.
std::optional<CaptureProblem> check_macos_section(const nlohmann::ordered_json& section) {
  const std::string at = "/macos";
  if (!section.is_object()) return CaptureProblem{at, "not an object"};
  for (const auto& [key, value] : section.items()) {
    if (key != "entries") return CaptureProblem{at + "/" + pointer_token(key), "unknown member"};
  }
  if (!section.contains("entries")) return CaptureProblem{at, "missing member \"entries\""};
  const auto& entries = section["entries"];
  if (!entries.is_array()) return CaptureProblem{at + "/entries", "not a list"};
  std::set<std::uint64_t> ids;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string here = at + "/entries/" + std::to_string(i);
    if (auto problem = check_entry(entries[i], here)) return problem;
    // The dereference relies on `check_entry` having accepted the ID just above. Of two entries
    // with the same ID, the later one is reported.
    if (!ids.insert(*positive_id(entries[i]["id"])).second) {
      return CaptureProblem{here + "/id", "another entry has this ID"};
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    // Entry 0 may name parent 7 even if ID 7 first appears at entry 3, because `ids` is complete
    // by now.
    if (entry.contains("parent") && !entry["parent"].is_null() &&
        !ids.count(*positive_id(entry["parent"]))) {
      return CaptureProblem{at + "/entries/" + std::to_string(i) + "/parent",
                            "no entry of the capture has this ID"};
    }
  }
  return std::nullopt;
}

}  // namespace corvane
