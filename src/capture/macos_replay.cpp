#include "capture/macos_replay.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "capture/capture.h"
#include "sys/text.h"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kIoService = "IOService";
constexpr std::size_t kNameBufferSize = 128;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> hex_bytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

bool is_int64(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer();
}

std::optional<std::uint64_t> positive_id(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto id = value.get<std::uint64_t>();
    return id >= 1 ? std::optional(id) : std::nullopt;
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 1) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<CaptureProblem> check_cf(const Json& value, const std::string& at) {
  if (!value.is_object() || value.size() != 1) {
    return CaptureProblem{at,
                          "not a Core Foundation value (one member: data, string, int, real, "
                          "bool, array or dict)"};
  }
  const std::string kind = value.begin().key();
  const auto& inner = value.begin().value();
  const std::string here = at + "/" + pointer_token(kind);
  if (kind == "data") {
    if (!inner.is_string() || !hex_bytes(inner.get<std::string>())) {
      return CaptureProblem{here, "not hex bytes"};
    }
  } else if (kind == "string") {
    if (!inner.is_string()) return CaptureProblem{here, "not a string"};
  } else if (kind == "int") {
    if (!is_int64(inner)) return CaptureProblem{here, "not a signed 64-bit integer"};
  } else if (kind == "real") {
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

std::optional<CaptureProblem> check_entry(const Json& entry, const std::string& at) {
  if (!entry.is_object()) return CaptureProblem{at, "not an object"};
  static constexpr std::string_view kKnown[] = {"id",     "name",     "class", "superclasses",
                                                "parent", "location", "paths", "properties"};
  for (const auto& [key, value] : entry.items()) {
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
      return CaptureProblem{at + "/" + pointer_token(key), "unknown member"};
    }
  }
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
    std::string here = at + "/location";
    if (location.is_string()) {
      bytes = location.get<std::string>();
    } else if (location.is_object()) {
      for (const auto& [key, value] : location.items()) {
        if (key != "hex") return CaptureProblem{here + "/" + pointer_token(key), "unknown member"};
      }
      if (!location.contains("hex")) return CaptureProblem{here, "missing member \"hex\""};
      here += "/hex";
      if (!location["hex"].is_string() ||
          !(bytes = hex_bytes(location["hex"].get<std::string>()))) {
        return CaptureProblem{here, "not hex bytes"};
      }
    } else {
      return CaptureProblem{here, "not a string, {\"hex\": …} or null"};
    }
    if (bytes->size() > kNameBufferSize) {
      return CaptureProblem{here, "longer than the 128-byte location buffer"};
    }
  }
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
  if (!properties.is_null()) {
    if (!properties.is_object()) return CaptureProblem{at + "/properties", "not an object or null"};
    for (const auto& [key, value] : properties.items()) {
      if (auto problem = check_cf(value, at + "/properties/" + pointer_token(key))) return problem;
    }
  }
  return std::nullopt;
}

std::string json_bytes(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return hex_bytes(value["hex"].get<std::string>()).value_or("");
}

std::optional<std::uint32_t> parse_hex32(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  text.remove_prefix(2);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// `IOPCIClassMatch`: blank-separated items VALUE&MASK or VALUE; nullopt when one does not parse.
std::optional<bool> class_match(std::string_view items, std::uint32_t word) {
  bool any = false;
  std::size_t at = 0;
  bool seen = false;
  while (at < items.size()) {
    const auto start = items.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    auto stop = items.find_first_of(" \t", start);
    if (stop == std::string_view::npos) stop = items.size();
    const auto item = items.substr(start, stop - start);
    at = stop;
    const auto amp = item.find('&');
    const auto value = parse_hex32(item.substr(0, amp));
    const auto mask = amp == std::string_view::npos ? std::optional<std::uint32_t>(0xffffffffU)
                                                    : parse_hex32(item.substr(amp + 1));
    if (!value || !mask) return std::nullopt;
    seen = true;
    if ((word & *mask) == (*value & *mask)) any = true;
  }
  if (!seen) return std::nullopt;
  return any;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // '*' is any run of characters (none included); every other character stands for itself.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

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
    if (!ids.insert(*positive_id(entries[i]["id"])).second) {
      return CaptureProblem{here + "/id", "another entry has this ID"};
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (entry.contains("parent") && !entry["parent"].is_null() &&
        !ids.count(*positive_id(entry["parent"]))) {
      return CaptureProblem{at + "/entries/" + std::to_string(i) + "/parent",
                            "no entry of the capture has this ID"};
    }
  }
  return std::nullopt;
}

IoRegistryReplay::IoRegistryReplay(const nlohmann::ordered_json& section) {
  for (const auto& json : section["entries"]) {
    Entry entry;
    entry.id = *positive_id(json["id"]);
    entry.name = json["name"].get<std::string>();
    entry.class_name = json["class"].get<std::string>();
    entry.superclasses = json["superclasses"].get<std::vector<std::string>>();
    // The first chain that names a class decides its superclass.
    std::string_view below = entry.class_name;
    for (const auto& super : entry.superclasses) {
      superclass_of_.emplace(std::string(below), super);
      below = super;
    }
    superclass_of_.emplace(std::string(below), std::string());
    if (json.contains("parent") && !json["parent"].is_null())
      entry.parent = *positive_id(json["parent"]);
    if (json.contains("location") && !json["location"].is_null()) {
      entry.location = json_bytes(json["location"]);
    }
    if (json.contains("paths")) entry.paths = json["paths"].get<std::vector<std::string>>();
    entry.properties = json["properties"];
    entries_.push_back(std::move(entry));
  }
}

IoRegistryReplay::CfNode* IoRegistryReplay::node(CfType type) {
  auto& created = nodes_.emplace_back();
  created.type = type;
  known_.insert(&created);
  return &created;
}

IoRegistryReplay::CfNode* IoRegistryReplay::from_json(const nlohmann::ordered_json& value) {
  const std::string kind = value.begin().key();
  const auto& inner = value.begin().value();
  if (kind == "data") {
    auto* data = node(CfType::kData);
    data->text = hex_bytes(inner.get<std::string>()).value_or("");
    return data;
  }
  if (kind == "string") {
    auto* text = node(CfType::kString);
    text->text = inner.get<std::string>();
    return text;
  }
  if (kind == "int") {
    auto* number = node(CfType::kNumber);
    number->integer = inner.get<std::int64_t>();
    number->real = static_cast<double>(number->integer);
    return number;
  }
  if (kind == "real") {
    auto* number = node(CfType::kNumber);
    number->is_float = true;
    number->real = inner.get<double>();
    number->integer = static_cast<std::int64_t>(number->real);
    return number;
  }
  if (kind == "bool") {
    auto* truth = node(CfType::kBoolean);
    truth->truth = inner.get<bool>();
    return truth;
  }
  if (kind == "array") {
    auto* array = node(CfType::kArray);
    for (const auto& item : inner) array->items.push_back(from_json(item));
    return array;
  }
  auto* dict = node(CfType::kDictionary);
  for (const auto& [key, member] : inner.items()) {
    auto* name = node(CfType::kString);
    name->text = key;
    dict->members.emplace_back(name, from_json(member));
  }
  return dict;
}

IoRegistryReplay::CfNode* IoRegistryReplay::clone(const CfNode* source) {
  auto* copy = node(source->type);
  copy->is_float = source->is_float;
  copy->integer = source->integer;
  copy->real = source->real;
  copy->truth = source->truth;
  copy->text = source->text;
  for (const auto* item : source->items) copy->items.push_back(clone(item));
  for (const auto& [key, value] : source->members) {
    copy->members.emplace_back(clone(key), clone(value));
  }
  return copy;
}

CfRef IoRegistryReplay::hand_out(CfNode* root) {
  // Every node of the object is borrowed from the root that was handed out.
  std::vector<CfNode*> stack{root};
  while (!stack.empty()) {
    auto* current = stack.back();
    stack.pop_back();
    current->root = root;
    for (auto* item : current->items) stack.push_back(item);
    for (auto& [key, value] : current->members) {
      stack.push_back(key);
      stack.push_back(value);
    }
  }
  root->live = true;
  ++handed_out_;
  return root;
}

const IoRegistryReplay::CfNode* IoRegistryReplay::use(CfRef object, const char* call) {
  if (object == nullptr) {
    faults_.push_back(std::string(call) + ": null reference");
    return nullptr;
  }
  const auto known = known_.find(static_cast<const CfNode*>(object));
  if (known == known_.end() || (*known)->root == nullptr) {
    faults_.push_back(std::string(call) + ": not an object of this registry");
    return nullptr;
  }
  if (!(*known)->root->live) {
    faults_.push_back(std::string(call) + ": object already released");
    return nullptr;
  }
  return *known;
}

void IoRegistryReplay::cf_release(CfRef object) {
  const auto* target = use(object, "CFRelease");
  if (target == nullptr) return;
  if (target->root != target) {
    faults_.push_back("CFRelease: object is borrowed from its container");
    return;
  }
  const_cast<CfNode*>(target)->live = false;
  ++given_back_;
}

CfRef IoRegistryReplay::cf_string_create(std::string_view text) {
  auto* string = node(CfType::kString);
  string->text = std::string(text);
  return hand_out(string);
}

CfRef IoRegistryReplay::cf_dictionary_create(std::span<const CfRef> keys,
                                             std::span<const CfRef> values) {
  auto* dict = node(CfType::kDictionary);
  for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    const auto* key = use(keys[i], "CFDictionaryCreate");
    const auto* value = use(values[i], "CFDictionaryCreate");
    if (key && value) dict->members.emplace_back(clone(key), clone(value));
  }
  return hand_out(dict);
}

CfRef IoRegistryReplay::cf_number_create(std::int64_t value) {
  auto* number = node(CfType::kNumber);
  number->integer = value;
  number->real = static_cast<double>(value);
  return hand_out(number);
}

CfType IoRegistryReplay::cf_get_type(CfRef object) {
  const auto* target = use(object, "CFGetTypeID");
  return target ? target->type : CfType::kOther;
}

std::optional<std::string> IoRegistryReplay::cf_string_get(CfRef string) {
  const auto* target = use(string, "CFStringGetCString");
  if (!target || target->type != CfType::kString) return std::nullopt;
  return target->text;
}

bool IoRegistryReplay::cf_number_is_float(CfRef number) {
  const auto* target = use(number, "CFNumberIsFloatType");
  return target && target->is_float;
}

std::int64_t IoRegistryReplay::cf_number_get_int64(CfRef number) {
  const auto* target = use(number, "CFNumberGetValue");
  return target ? target->integer : 0;
}

double IoRegistryReplay::cf_number_get_double(CfRef number) {
  const auto* target = use(number, "CFNumberGetValue");
  return target ? target->real : 0;
}

bool IoRegistryReplay::cf_boolean_get_value(CfRef boolean) {
  const auto* target = use(boolean, "CFBooleanGetValue");
  return target && target->truth;
}

std::vector<std::uint8_t> IoRegistryReplay::cf_data_get_bytes(CfRef data) {
  const auto* target = use(data, "CFDataGetBytePtr");
  if (!target) return {};
  return std::vector<std::uint8_t>(target->text.begin(), target->text.end());
}

std::vector<CfRef> IoRegistryReplay::cf_array_get_values(CfRef array) {
  const auto* target = use(array, "CFArrayGetValues");
  if (!target) return {};
  return std::vector<CfRef>(target->items.begin(), target->items.end());
}

std::vector<std::pair<CfRef, CfRef>> IoRegistryReplay::cf_dictionary_get_keys_and_values(
    CfRef dict) {
  const auto* target = use(dict, "CFDictionaryGetKeysAndValues");
  if (!target) return {};
  return std::vector<std::pair<CfRef, CfRef>>(target->members.begin(), target->members.end());
}

CfRef IoRegistryReplay::io_service_matching(const char* class_name) {
  auto* dict = node(CfType::kDictionary);
  auto* key = node(CfType::kString);
  key->text = "IOProviderClass";
  auto* value = node(CfType::kString);
  value->text = class_name;
  dict->members.emplace_back(key, value);
  return hand_out(dict);
}

CfRef IoRegistryReplay::io_registry_entry_id_matching(std::uint64_t entry_id) {
  auto* dict = node(CfType::kDictionary);
  auto* key = node(CfType::kString);
  key->text = "IORegistryEntryID";
  auto* value = node(CfType::kNumber);
  value->integer = static_cast<std::int64_t>(entry_id);
  value->real = static_cast<double>(entry_id);
  dict->members.emplace_back(key, value);
  return hand_out(dict);
}

bool IoRegistryReplay::conforms(const Entry& entry, std::string_view class_name) const {
  return entry.class_name == class_name ||
         std::find(entry.superclasses.begin(), entry.superclasses.end(), class_name) !=
             entry.superclasses.end();
}

bool IoRegistryReplay::matches(const Entry& entry, const CfNode& dictionary) const {
  if (dictionary.type != CfType::kDictionary) return false;
  const auto property = [&entry](std::string_view key) -> const Json* {
    if (!entry.properties.is_object()) return nullptr;
    const auto it = entry.properties.find(key);
    return it == entry.properties.end() ? nullptr : &*it;
  };
  for (const auto& [key, value] : dictionary.members) {
    if (key->type != CfType::kString) return false;
    const std::string& name = key->text;
    if (name == "IOProviderClass") {
      if (value->type != CfType::kString || !conforms(entry, value->text)) return false;
    } else if (name == "IOPCIClassMatch") {
      if (value->type != CfType::kString) return false;
      const auto* code = property("class-code");
      if (!code || !code->contains("data")) return false;
      const auto bytes = hex_bytes((*code)["data"].get<std::string>()).value_or("");
      if (bytes.size() < 4) return false;
      std::uint32_t little = 0;
      for (int i = 3; i >= 0; --i) {
        little = (little << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
      }
      const std::uint32_t word = little << 8;
      if (class_match(value->text, word) != std::optional<bool>(true)) return false;
    } else if (name == "IONameMatched") {
      if (value->type != CfType::kString) return false;
      const auto* matched = property("IONameMatched");
      if (!matched || !matched->contains("string")) return false;
      if (!glob_match(value->text, (*matched)["string"].get<std::string>())) return false;
    } else if (name == "IORegistryEntryID") {
      if (value->type != CfType::kNumber || value->is_float ||
          static_cast<std::uint64_t>(value->integer) != entry.id) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

KernReturn IoRegistryReplay::io_service_get_matching_services(CfRef matching, IoObject* iterator) {
  *iterator = 0;
  const auto* dictionary = use(matching, "IOServiceGetMatchingServices");
  if (!dictionary) return kIOReturnBadArgument;
  Handle handle;
  handle.iterator = true;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (conforms(entries_[i], kIoService) && matches(entries_[i], *dictionary)) {
      handle.matches.push_back(i);
    }
  }
  // The call consumes one reference to the dictionary.
  if (dictionary->root == dictionary) {
    const_cast<CfNode*>(dictionary)->live = false;
    ++given_back_;
  }
  *iterator = new_handle(std::move(handle));
  return kIOReturnSuccess;
}

IoObject IoRegistryReplay::new_handle(Handle handle) {
  const IoObject number = next_handle_++;
  handles_.emplace(number, std::move(handle));
  ++handed_out_;
  return number;
}

const IoRegistryReplay::Entry* IoRegistryReplay::entry_of(IoObject object, const char* call) {
  const auto it = handles_.find(object);
  if (it == handles_.end() || it->second.iterator) {
    if (object != 0) faults_.push_back(std::string(call) + ": not a held registry entry");
    return nullptr;
  }
  return &entries_[it->second.entry];
}

IoObject IoRegistryReplay::io_iterator_next(IoObject iterator) {
  ++iterator_steps_;
  const auto it = handles_.find(iterator);
  if (it == handles_.end() || !it->second.iterator) {
    if (iterator != 0) faults_.push_back("IOIteratorNext: not a held iterator");
    return 0;
  }
  auto& walk = it->second;
  if (walk.position >= walk.matches.size()) return 0;
  Handle entry;
  entry.entry = walk.matches[walk.position++];
  return new_handle(std::move(entry));
}

KernReturn IoRegistryReplay::io_object_release(IoObject object) {
  const auto it = handles_.find(object);
  if (it == handles_.end()) {
    faults_.push_back("IOObjectRelease: handle " + std::to_string(object) + " is not held");
    return kIOReturnBadArgument;
  }
  handles_.erase(it);
  ++given_back_;
  return kIOReturnSuccess;
}

bool IoRegistryReplay::io_object_conforms_to(IoObject object, const char* class_name) {
  const auto* entry = entry_of(object, "IOObjectConformsTo");
  return entry && conforms(*entry, class_name);
}

KernReturn IoRegistryReplay::io_registry_entry_create_cf_properties(IoObject entry,
                                                                    CfRef* properties) {
  *properties = nullptr;
  const auto* target = entry_of(entry, "IORegistryEntryCreateCFProperties");
  if (!target) return kIOReturnBadArgument;
  if (target->properties.is_null()) return kIOReturnError;
  *properties = hand_out(from_json(Json{{"dict", target->properties}}));
  return kIOReturnSuccess;
}

CfRef IoRegistryReplay::io_registry_entry_create_cf_property(IoObject entry, CfRef key) {
  const auto* target = entry_of(entry, "IORegistryEntryCreateCFProperty");
  const auto* name = use(key, "IORegistryEntryCreateCFProperty");
  if (!target || !name || name->type != CfType::kString || !target->properties.is_object()) {
    return nullptr;
  }
  const auto it = target->properties.find(name->text);
  if (it == target->properties.end()) return nullptr;
  return hand_out(from_json(*it));
}

IoObject IoRegistryReplay::io_registry_entry_from_path(const char* path) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& paths = entries_[i].paths;
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) {
      Handle handle;
      handle.entry = i;
      return new_handle(std::move(handle));
    }
  }
  return 0;
}

std::optional<std::size_t> IoRegistryReplay::index_of(std::uint64_t id) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id == id) return i;
  }
  return std::nullopt;
}

KernReturn IoRegistryReplay::io_registry_entry_get_parent_entry(IoObject entry, const char* plane,
                                                                IoObject* parent) {
  *parent = 0;
  const auto* target = entry_of(entry, "IORegistryEntryGetParentEntry");
  if (!target) return kIOReturnBadArgument;
  if (std::string_view(plane) != kIoService || !target->parent) return kIOReturnNoDevice;
  const auto index = index_of(*target->parent);
  if (!index) return kIOReturnNoDevice;
  Handle handle;
  handle.entry = *index;
  *parent = new_handle(std::move(handle));
  return kIOReturnSuccess;
}

KernReturn IoRegistryReplay::io_registry_entry_get_location_in_plane(IoObject entry,
                                                                     const char* plane,
                                                                     IoName& location) {
  const auto* target = entry_of(entry, "IORegistryEntryGetLocationInPlane");
  if (!target) return kIOReturnBadArgument;
  if (std::string_view(plane) != kIoService || !target->location) return kIOReturnNotFound;
  const auto& bytes = *target->location;
  const auto count = std::min(bytes.size(), location.size());
  std::copy_n(bytes.begin(), count, location.begin());
  if (count < location.size()) location[count] = '\0';
  return kIOReturnSuccess;
}

KernReturn IoRegistryReplay::io_registry_entry_get_registry_entry_id(IoObject entry,
                                                                     std::uint64_t* entry_id) {
  const auto* target = entry_of(entry, "IORegistryEntryGetRegistryEntryID");
  if (!target) return kIOReturnBadArgument;
  *entry_id = target->id;
  return kIOReturnSuccess;
}

KernReturn IoRegistryReplay::io_registry_entry_get_name(IoObject entry, IoName& name) {
  const auto* target = entry_of(entry, "IORegistryEntryGetName");
  if (!target) return kIOReturnBadArgument;
  // Names longer than the buffer are cut, as the kernel cuts them.
  const auto count = std::min(target->name.size(), name.size() - 1);
  std::copy_n(target->name.begin(), count, name.begin());
  name[count] = '\0';
  return kIOReturnSuccess;
}

CfRef IoRegistryReplay::io_object_copy_class(IoObject object) {
  const auto* target = entry_of(object, "IOObjectCopyClass");
  if (!target) return nullptr;
  return cf_string_create(target->class_name);
}

CfRef IoRegistryReplay::io_object_copy_superclass_for_class(CfRef class_name) {
  const auto* name = use(class_name, "IOObjectCopySuperclassForClass");
  if (!name || name->type != CfType::kString) return nullptr;
  const auto it = superclass_of_.find(name->text);
  if (it == superclass_of_.end() || it->second.empty()) return nullptr;
  return cf_string_create(it->second);
}

}  // namespace corvane
