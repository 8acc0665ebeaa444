// The Core Foundation values of the I/O Kit replay: made from a capture's typed values, handed
// out, read and released as the I/O Kit binding does with real ones.
#include "capture/macos_replay.h"

#include <algorithm>

#include "capture/macos_replay_json.h"

namespace corvane {

using macos_replay::hex_bytes;

// Nodes live in a deque that grows at its end, so the pointers kept in `known_`, `items` and
// `members` stay valid as more are added. A new node has a null `root`, and `use` refuses it until
// `hand_out` sets one.
IoRegistryReplay::CfNode* IoRegistryReplay::node(CfType type) {
  auto& created = nodes_.emplace_back();
  created.type = type;
  known_.insert(&created);
  return &created;
}

// Relies on `check_cf` having passed the value: it takes the first member without testing that
// there is one, and treats a kind not matched above the last block as a dictionary. Nested values
// are built by recursion, and none of them is counted until `hand_out` gets the outermost node.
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
    // A number holds both forms, so either getter can read it. Above 2^53 the double is rounded:
    // 9007199254740993 reads back as 9007199254740992.0, while `integer` stays exact.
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

// A deep copy whose nodes have no root yet, so it can become part of another object. Releasing the
// source later leaves the copy readable.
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

// The tree must not share nodes with an object already handed out, because the walk overwrites
// `root` in every node it reaches. However many nodes there are, the count rises by one.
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
  // Liveness is kept on the root alone, so clearing this one flag in `cf_release` ends the use of
  // everything inside it.
  root->live = true;
  ++handed_out_;
  return root;
}

const IoRegistryReplay::CfNode* IoRegistryReplay::use(CfRef object, const char* call) {
  if (object == nullptr) {
    faults_.push_back(std::string(call) + ": null reference");
    return nullptr;
  }
  // The lookup compares addresses and reads nothing through the pointer, so a foreign reference
  // becomes a fault rather than a bad memory access.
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
  // Releasing a string inside an array lands here and leaves `given_back_` as it was; releasing
  // the array itself counts once.
  if (target->root != target) {
    faults_.push_back("CFRelease: object is borrowed from its container");
    return;
  }
  // The node stays in `nodes_`, so a second release finds it with `live` false, and `use` records
  // the fault instead of counting again.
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
    // Both references are looked up before either is tested, so a bad key and a bad value each
    // leave a fault. Such a pair is dropped and the rest are kept. The good ones are cloned, so
    // the caller still has to release its own keys and values.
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
  // A live object of another type gives nothing, without a fault; faults are for references that
  // are null, unknown or released.
  if (!target || target->type != CfType::kString) return std::nullopt;
  return target->text;
}

bool IoRegistryReplay::cf_number_is_float(CfRef number) {
  const auto* target = use(number, "CFNumberIsFloatType");
  return target && target->is_float;
}

std::int64_t IoRegistryReplay::cf_number_get_int64(CfRef number) {
  const auto* target = use(number, "CFNumberGetValue");
  // The type is not checked: a live string read as a number gives its default 0, the same answer
  // as a bad reference, but only the latter records a fault.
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
  // The bytes are held as `char` and converted to unsigned here, so hex "ff" comes out as 255 even
  // where `char` is signed.
  return std::vector<std::uint8_t>(target->text.begin(), target->text.end());
}

std::vector<CfRef> IoRegistryReplay::cf_array_get_values(CfRef array) {
  const auto* target = use(array, "CFArrayGetValues");
  if (!target) return {};
  // The items are borrowed from the array: they are not counted, must not be released, and can be
  // used until the object that holds them is released.
  return std::vector<CfRef>(target->items.begin(), target->items.end());
}

std::vector<std::pair<CfRef, CfRef>> IoRegistryReplay::cf_dictionary_get_keys_and_values(
    CfRef dict) {
  const auto* target = use(dict, "CFDictionaryGetKeysAndValues");
  if (!target) return {};
  return std::vector<std::pair<CfRef, CfRef>>(target->members.begin(), target->members.end());
}

}  // namespace corvane
