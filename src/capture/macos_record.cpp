/*
 * Forwards registry calls to the wrapped registry and notes the entries that pass through. Handles
 * are turned into registry IDs, and an entry is read in full the first time its ID is met; later
 * meetings add just order, paths or a parent. Each matching call opens a result list that the
 * iterator's steps fill. When the recorder asks for the section, those lists are merged into one
 * order of entries that a replay can iterate.
 */
#include "capture/macos_record.h"

#include <cmath>
#include <functional>
#include <queue>
#include <set>

#include "sys/text.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

// Locations are read in this plane, and parent links are noted in this plane alone.
constexpr const char* kPlane = "IOService";
// Class chains and property dictionaries are short; these only stop a registry that loops.
constexpr std::size_t kMaxChain = 64;
// The outermost value has depth 0, so values nested up to depth 64 are kept and deeper ones are
// left out.
constexpr int kMaxDepth = 64;

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The byte must be unsigned: a negative char would shift to a negative index. 0xAB gives 'a' and
  // then 'b'.
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

/// The text before the first NUL of a name buffer (all of it when there is none).
std::string buffer_text(const IoName& buffer) {
  // The buffer may be full with no NUL in it, so the scan is bounded by its size.
  std::size_t length = 0;
  while (length < buffer.size() && buffer[length] != '\0') ++length;
  return std::string(buffer.data(), length);
}

/// Serial numbers and UUIDs never go into a capture; the program reads none of them.
bool private_key(const std::string& key) {
  // Lowering the key first makes one substring test cover every spelling, such as
  // "IOPlatformSerialNumber" and "IOPlatformUUID".
  const std::string lower = to_lower(key);
  return contains(lower, "serial") || contains(lower, "uuid");
}

/// A Core Foundation value as the capture writes it; absent for kinds it has no form for.
std::optional<CaptureJson> to_capture(IoRegistry& registry, CfRef value, int depth) {
  // Each value becomes an object with one member whose name tells its type, such as {"int": 5}, so
  // a replay can rebuild the same kind of value.
  if (value == nullptr || depth > kMaxDepth) return std::nullopt;
  switch (registry.cf_get_type(value)) {
    case CfType::kDictionary: {
      CaptureJson members = CaptureJson::object();
      for (const auto& [key, member] : registry.cf_dictionary_get_keys_and_values(value)) {
        if (registry.cf_get_type(key) != CfType::kString) continue;
        const auto name = registry.cf_string_get(key);
        // A private key is dropped with everything below it. The test runs at each dictionary
        // level, so nested ones are caught too.
        if (!name || private_key(*name)) continue;
        if (auto converted = to_capture(registry, member, depth + 1)) {
          members[to_valid_utf8(*name)] = std::move(*converted);
        }
      }
      return CaptureJson{{"dict", std::move(members)}};
    }
    case CfType::kArray: {
      CaptureJson items = CaptureJson::array();
      for (const auto item : registry.cf_array_get_values(value)) {
        // An item without a form is left out, which moves the later items forward by one.
        if (auto converted = to_capture(registry, item, depth + 1)) {
          items.push_back(std::move(*converted));
        }
      }
      return CaptureJson{{"array", std::move(items)}};
    }
    case CfType::kString:
      if (auto text = registry.cf_string_get(value)) {
        return CaptureJson{{"string", to_valid_utf8(*text)}};
      }
      return std::nullopt;
    case CfType::kNumber:
      // Floats and integers get different tags because a replayed number must still say which of
      // the two it is.
      if (registry.cf_number_is_float(value)) {
        const double real = registry.cf_number_get_double(value);
        if (!std::isfinite(real)) return std::nullopt;  // JSON has no form for it
        return CaptureJson{{"real", real}};
      }
      return CaptureJson{{"int", registry.cf_number_get_int64(value)}};
    case CfType::kBoolean:
      return CaptureJson{{"bool", registry.cf_boolean_get_value(value)}};
    case CfType::kData: {
      const auto bytes = registry.cf_data_get_bytes(value);
      return CaptureJson{{"data", hex(std::string(bytes.begin(), bytes.end()))}};
    }
    case CfType::kOther:
      break;
  }
  return std::nullopt;
}

}  // namespace

RecordingIoRegistry::RecordingIoRegistry(IoRegistry& inner, CaptureRecorder& recorder)
    : inner_(inner), recorder_(recorder) {
  // The callback holds this object's address, so the destructor has to remove the section before
  // the object is gone.
  recorder_.add_section("macos", [this] { return section(); });
}

RecordingIoRegistry::~RecordingIoRegistry() { recorder_.remove_section("macos"); }

KernReturn RecordingIoRegistry::io_service_get_matching_services(CfRef matching,
                                                                 IoObject* iterator) {
  const KernReturn status = inner_.io_service_get_matching_services(matching, iterator);
  // A matching call that finds nothing may still give an iterator; it gets an empty result list.
  if (*iterator != 0) {
    // Assignment replaces an old mapping if the handle number comes round again. An index is
    // stored because results_ can move its elements as it grows.
    walks_[*iterator] = results_.size();
    results_.emplace_back();
  }
  return status;
}

IoObject RecordingIoRegistry::io_iterator_next(IoObject iterator) {
  const IoObject entry = inner_.io_iterator_next(iterator);
  if (entry == 0) return entry;
  const auto id = note(entry);
  const auto walk = walks_.find(iterator);
  // An entry whose ID cannot be read is still returned to the program, but takes no place in the
  // order.
  if (id && walk != walks_.end()) results_[walk->second].push_back(*id);
  return entry;
}

KernReturn RecordingIoRegistry::io_object_release(IoObject object) {
  // Forgetting the iterator keeps a later object with the same number from adding to its list. The
  // list itself stays in results_, and releasing an entry handle erases nothing here.
  walks_.erase(object);
  return inner_.io_object_release(object);
}

IoObject RecordingIoRegistry::io_registry_entry_from_path(const char* path) {
  const IoObject entry = inner_.io_registry_entry_from_path(path);
  if (entry == 0) return entry;
  if (const auto id = note(entry)) {
    auto& paths = entries_[*id].paths;
    // Repeated look-ups by one path are noted once and do not mark the recorder dirty again.
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.emplace_back(path);
      recorder_.mark_dirty();
    }
  }
  return entry;
}

KernReturn RecordingIoRegistry::io_registry_entry_get_parent_entry(IoObject entry,
                                                                   const char* plane,
                                                                   IoObject* parent) {
  const KernReturn status = inner_.io_registry_entry_get_parent_entry(entry, plane, parent);
  // The capture knows one plane; a walk up another is not written.
  if (*parent == 0 || std::string_view(plane) != kPlane) return status;
  // Handles differ between look-ups of one entry, so the child is found by its registry ID.
  std::uint64_t child = 0;
  if (inner_.io_registry_entry_get_registry_entry_id(entry, &child) != kIOReturnSuccess) {
    return status;
  }
  const auto parent_id = note(*parent);
  const auto noted = entries_.find(child);
  // The link is written only for a child already noted, and a changed answer replaces the earlier
  // one. The parent is noted even when the child is unknown.
  if (parent_id && noted != entries_.end() && noted->second.parent != parent_id) {
    noted->second.parent = parent_id;
    recorder_.mark_dirty();
  }
  return status;
}

std::optional<std::uint64_t> RecordingIoRegistry::note(IoObject entry) {
  std::uint64_t id = 0;
  if (inner_.io_registry_entry_get_registry_entry_id(entry, &id) != kIOReturnSuccess || id == 0) {
    return std::nullopt;
  }
  // The contents are those of the first meeting; properties that change later are not read again.
  if (!entries_.contains(id)) {
    entries_[id].entry = read_entry(entry, id);
    met_.push_back(id);
    recorder_.mark_dirty();
  }
  return id;
}

CaptureJson RecordingIoRegistry::read_entry(IoObject entry, std::uint64_t id) {
  CaptureJson out = CaptureJson::object();
  out["id"] = id;
  IoName name{};
  inner_.io_registry_entry_get_name(entry, name);
  out["name"] = to_valid_utf8(buffer_text(name));

  std::vector<std::string> chain;
  // Walks from the entry's class up to OSObject. Each name is an owned reference, so it is
  // released once its superclass has been asked for, not before.
  CfRef cls = inner_.io_object_copy_class(entry);
  while (cls != nullptr && chain.size() < kMaxChain) {
    // A class name that cannot be read is stored as an empty string, so the chain keeps its
    // length.
    chain.push_back(to_valid_utf8(inner_.cf_string_get(cls).value_or(std::string())));
    const CfRef super =
        chain.back() == "OSObject" ? nullptr : inner_.io_object_copy_superclass_for_class(cls);
    inner_.cf_release(cls);
    cls = super;
  }
  // The loop leaves a reference behind when it stops at kMaxChain, and this releases it.
  if (cls != nullptr) inner_.cf_release(cls);
  // A capture names a class for every entry; one the registry would not tell is a bare object.
  if (chain.empty() || chain.front().empty()) chain.assign({"OSObject"});
  out["class"] = chain.front();
  out["superclasses"] = std::vector<std::string>(chain.begin() + 1, chain.end());

  IoName location{};
  if (inner_.io_registry_entry_get_location_in_plane(entry, kPlane, location) == kIOReturnSuccess) {
    const std::string bytes = buffer_text(location);
    // JSON text must be valid UTF-8. A location that is not goes in as hex, so its exact bytes
    // survive, whereas the name above is converted.
    if (to_valid_utf8(bytes) == bytes) {
      out["location"] = bytes;
    } else {
      out["location"] = CaptureJson{{"hex", hex(bytes)}};
    }
  }

  CfRef properties = nullptr;
  inner_.io_registry_entry_create_cf_properties(entry, &properties);
  // Null records that the registry gave no properties, which differs from an empty dictionary.
  if (properties == nullptr) {
    out["properties"] = nullptr;
  } else {
    auto converted = to_capture(inner_, properties, 0);
    inner_.cf_release(properties);
    // The "dict" wrapper is removed here, because the section stores the members directly.
    out["properties"] =
        converted && converted->contains("dict") ? (*converted)["dict"] : CaptureJson::object();
  }
  return out;
}

CaptureJson RecordingIoRegistry::section() const {
  // Each result's neighbours give an edge; one that would close a cycle disagrees with an
  // earlier result and is dropped.
  std::map<std::uint64_t, std::set<std::uint64_t>> after;
  // Depth-first search with its own stack; the seen set stops it from expanding a node twice when
  // several routes lead there.
  const auto reaches = [&after](std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> stack{from};
    std::set<std::uint64_t> seen;
    while (!stack.empty()) {
      const auto at = stack.back();
      stack.pop_back();
      if (at == to) return true;
      if (!seen.insert(at).second) continue;
      if (const auto it = after.find(at); it != after.end()) {
        stack.insert(stack.end(), it->second.begin(), it->second.end());
      }
    }
    return false;
  };
  for (const auto& result : results_) {
    for (std::size_t i = 1; i < result.size(); ++i) {
      const auto first = result[i - 1], second = result[i];
      // With results [5, 7, 9] and then [9, 5], the edges 5→7 and 7→9 are added, but 9→5 is
      // dropped because 5 already reaches 9. Taking results in call order is what lets the earlier
      // one win.
      if (first != second && !reaches(second, first)) after[first].insert(second);
    }
  }
  // Kahn's walk, taking among the ready entries the one met first.
  std::map<std::uint64_t, std::size_t> met_at, waiting;
  for (std::size_t i = 0; i < met_.size(); ++i) met_at[met_[i]] = i;
  for (const auto& [from, tos] : after) {
    // Counts the edges into each entry. The sets hold an edge once, so two results with the same
    // neighbours do not count it twice.
    for (const auto to : tos) ++waiting[to];
  }
  // A min-heap of positions in met_. If 3, 1, 2 were met in that order and 1 must precede 3, the
  // output is 1, 3, 2: once 1 is out, 3 is ready and was met before 2.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < met_.size(); ++i) {
    if (waiting[met_[i]] == 0) ready.push(i);
  }
  CaptureJson entries = CaptureJson::array();
  while (!ready.empty()) {
    const auto id = met_[ready.top()];
    ready.pop();
    const Noted& noted = entries_.at(id);
    // A copy, so the noted entry stays unchanged for the next call.
    CaptureJson entry = noted.entry;
    if (noted.parent) entry["parent"] = *noted.parent;
    if (!noted.paths.empty()) entry["paths"] = noted.paths;
    entries.push_back(std::move(entry));
    if (const auto it = after.find(id); it != after.end()) {
      for (const auto to : it->second) {
        // An entry becomes ready when its last predecessor is written. The graph has no cycle, so
        // every entry gets there.
        if (--waiting[to] == 0) ready.push(met_at[to]);
      }
    }
  }
  return CaptureJson{{"entries", std::move(entries)}};
}

}  // namespace corvane
