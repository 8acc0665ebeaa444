// The I/O Kit registry answered from a capture's `macos` section: matching, iteration and the
// entries' names, locations, parents and properties.
#include "capture/macos_replay.h"

#include <algorithm>
#include <charconv>

#include "capture/macos_replay_json.h"
#include "sys/text.h"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

// Serves both as the plane name and as the class that a matching service must conform to.
constexpr std::string_view kIoService = "IOService";

using macos_replay::hex_bytes;
using macos_replay::positive_id;

// Reads both forms a location can have: plain text, or an object whose "hex" member holds bytes
// that are not valid UTF-8. Hex that does not parse gives an empty string.
std::string json_bytes(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return hex_bytes(value["hex"].get<std::string>()).value_or("");
}

std::optional<std::uint32_t> parse_hex32(std::string_view text) {
  // The prefix is required and needs at least one digit after it. It is stripped because
  // from_chars does not accept "0x" in base 16.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  text.remove_prefix(2);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The digits must fill the rest of the text and fit 32 bits, so "0x12g" and "0x1ffffffff" are
  // both refused.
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
    // Without a mask all 32 bits are compared.
    const auto mask = amp == std::string_view::npos ? std::optional<std::uint32_t>(0xffffffffU)
                                                    : parse_hex32(item.substr(amp + 1));
    // One malformed item spoils the whole list, even after an item that matched; that is why a
    // match sets a flag instead of returning.
    if (!value || !mask) return std::nullopt;
    seen = true;
    // The items are alternatives. For "0x03000000&0xff000000" and the word 0x03020000, both sides
    // come to 0x03000000, so the item matches whatever the low 24 bits are.
    if ((word & *mask) == (*value & *mask)) any = true;
  }
  // A list that is empty or all blanks counts as one that does not parse.
  if (!seen) return std::nullopt;
  return any;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // '*' is any run of characters (none included); every other character stands for itself.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and where its run begins, and first tries an empty run.
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and the pattern restarts behind it.
      // For "a*c" against "abbc" the run grows from "" to "b" to "bb", and then 'c' matches.
      // Earlier stars need no retry, since the latest one can absorb whatever they would.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Text is used up here, so the pattern matches only if nothing but stars was left of it.
  return p == pattern.size();
}

}  // namespace

IoRegistryReplay::IoRegistryReplay(const nlohmann::ordered_json& section) {
  // The section must already be checked: IDs are dereferenced and members are read without a test
  // for failure. Entries keep the section's order, which later becomes the order of iteration.
  for (const auto& json : section["entries"]) {
    Entry entry;
    entry.id = *positive_id(json["id"]);
    entry.name = json["name"].get<std::string>();
    entry.class_name = json["class"].get<std::string>();
    entry.superclasses = json["superclasses"].get<std::vector<std::string>>();
    // The first chain that names a class decides its superclass.
    std::string_view below = entry.class_name;
    // Links each class to the next one up. Class A with superclasses [B, C] gives A→B, B→C and,
    // after the loop, C→"". emplace leaves a class that is already present alone.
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
    // May be null, which later makes the request for all properties fail.
    entry.properties = json["properties"];
    entries_.push_back(std::move(entry));
  }
}

// Builds the dictionary {IOProviderClass: class_name}; matches() interprets that key when the
// dictionary is used for a search.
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
  // matches() casts this back to unsigned, so an ID of 2^63 or more survives although it is
  // negative here.
  value->integer = static_cast<std::int64_t>(entry_id);
  value->real = static_cast<double>(entry_id);
  dict->members.emplace_back(key, value);
  return hand_out(dict);
}

// Names are compared exactly, against the entry's own class and the superclasses recorded for it.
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
  // Every pair must hold, and a key not handled below fails the match. A dictionary without pairs
  // matches any entry.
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
      // Assembles the first four bytes as a little-endian number: 00 00 03 00 gives 0x00030000.
      for (int i = 3; i >= 0; --i) {
        little = (little << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
      }
      // The shift puts the class code in the upper 24 bits, where the match values expect it:
      // 0x00030000 becomes 0x03000000. The fourth byte falls out.
      const std::uint32_t word = little << 8;
      // A list that does not parse fails the match just like one without a hit.
      if (class_match(value->text, word) != std::optional<bool>(true)) return false;
    } else if (name == "IONameMatched") {
      if (value->type != CfType::kString) return false;
      const auto* matched = property("IONameMatched");
      if (!matched || !matched->contains("string")) return false;
      // The pattern comes from the dictionary and the text from the entry, so a '*' in the entry's
      // own string is an ordinary character.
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
  // If the dictionary cannot be used, the caller gets an iterator of 0 and no handle is made.
  const auto* dictionary = use(matching, "IOServiceGetMatchingServices");
  if (!dictionary) return kIOReturnBadArgument;
  Handle handle;
  handle.iterator = true;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Even a search by registry ID finds only entries that conform to IOService. No match at all
    // still succeeds and gives an iterator that ends at once.
    if (conforms(entries_[i], kIoService) && matches(entries_[i], *dictionary)) {
      handle.matches.push_back(i);
    }
  }
  // The call consumes one reference to the dictionary.
  if (dictionary->root == dictionary) {
    // This comes after the loop because matching still reads the dictionary. Just the root node is
    // marked, and counting it as given back keeps the tally even though the caller never releases
    // it.
    const_cast<CfNode*>(dictionary)->live = false;
    ++given_back_;
  }
  *iterator = new_handle(std::move(handle));
  return kIOReturnSuccess;
}

IoObject IoRegistryReplay::new_handle(Handle handle) {
  // Each call gives a new number, even for an entry that is already held, so every handle has to
  // be released separately.
  const IoObject number = next_handle_++;
  handles_.emplace(number, std::move(handle));
  ++handed_out_;
  return number;
}

const IoRegistryReplay::Entry* IoRegistryReplay::entry_of(IoObject object, const char* call) {
  const auto it = handles_.find(object);
  // An iterator's handle is refused where an entry is needed. Handle 0 also gives null but is not
  // noted as a fault.
  if (it == handles_.end() || it->second.iterator) {
    if (object != 0) faults_.push_back(std::string(call) + ": not a held registry entry");
    return nullptr;
  }
  return &entries_[it->second.entry];
}

IoObject IoRegistryReplay::io_iterator_next(IoObject iterator) {
  // Counts every call, including those that reach the end or fail.
  ++iterator_steps_;
  const auto it = handles_.find(iterator);
  if (it == handles_.end() || !it->second.iterator) {
    if (iterator != 0) faults_.push_back("IOIteratorNext: not a held iterator");
    return 0;
  }
  auto& walk = it->second;
  // At the end the position stays put, so further calls keep returning 0.
  if (walk.position >= walk.matches.size()) return 0;
  Handle entry;
  entry.entry = walk.matches[walk.position++];
  // The entry gets its own handle, which remains valid after the iterator is released.
  return new_handle(std::move(entry));
}

KernReturn IoRegistryReplay::io_object_release(IoObject object) {
  const auto it = handles_.find(object);
  // Releasing 0 or releasing twice is noted as a fault here, unlike the zero handle in entry_of().
  if (it == handles_.end()) {
    faults_.push_back("IOObjectRelease: handle " + std::to_string(object) + " is not held");
    return kIOReturnBadArgument;
  }
  handles_.erase(it);
  ++given_back_;
  return kIOReturnSuccess;
}

bool IoRegistryReplay::io_object_conforms_to(IoObject object, const char* class_name) {
  // An unusable handle conforms to nothing.
  const auto* entry = entry_of(object, "IOObjectConformsTo");
  return entry && conforms(*entry, class_name);
}

KernReturn IoRegistryReplay::io_registry_entry_create_cf_properties(IoObject entry,
                                                                    CfRef* properties) {
  *properties = nullptr;
  const auto* target = entry_of(entry, "IORegistryEntryCreateCFProperties");
  if (!target) return kIOReturnBadArgument;
  // The capture holds null when the registry gave no properties, and the replay answers that with
  // an error, not with an empty dictionary.
  if (target->properties.is_null()) return kIOReturnError;
  *properties = hand_out(from_json(Json{{"dict", target->properties}}));
  return kIOReturnSuccess;
}

CfRef IoRegistryReplay::io_registry_entry_create_cf_property(IoObject entry, CfRef key) {
  const auto* target = entry_of(entry, "IORegistryEntryCreateCFProperty");
  // Both arguments are looked up before either is tested, so a bad entry does not hide a bad key.
  const auto* name = use(key, "IORegistryEntryCreateCFProperty");
  if (!target || !name || name->type != CfType::kString || !target->properties.is_object()) {
    return nullptr;
  }
  const auto it = target->properties.find(name->text);
  if (it == target->properties.end()) return nullptr;
  // The stored value already carries its type tag, so it needs no wrapping, unlike the bare
  // members in the call above.
  return hand_out(from_json(*it));
}

IoObject IoRegistryReplay::io_registry_entry_from_path(const char* path) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& paths = entries_[i].paths;
    // Only the exact strings recorded for an entry are found; the path is not parsed. The first
    // entry that lists it wins.
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) {
      Handle handle;
      handle.entry = i;
      return new_handle(std::move(handle));
    }
  }
  return 0;
}

// A linear search; absent when no entry has the ID, as can happen for a recorded parent.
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
  // Another plane, an entry without a recorded parent and a parent that is not in the section all
  // give the same status, and *parent stays 0.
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
  // Locations are known for one plane, so asking in another gives the same answer as having none.
  if (std::string_view(plane) != kIoService || !target->location) return kIOReturnNotFound;
  const auto& bytes = *target->location;
  const auto count = std::min(bytes.size(), location.size());
  // Copies at most the buffer's size. Bytes after the terminating NUL keep what the caller had
  // there.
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
  // Each call makes a new string that the caller has to release.
  return cf_string_create(target->class_name);
}

CfRef IoRegistryReplay::io_object_copy_superclass_for_class(CfRef class_name) {
  const auto* name = use(class_name, "IOObjectCopySuperclassForClass");
  if (!name || name->type != CfType::kString) return nullptr;
  const auto it = superclass_of_.find(name->text);
  // The topmost class has an empty superclass and gives null like an unknown class, which ends a
  // caller's walk up the chain.
  if (it == superclass_of_.end() || it->second.empty()) return nullptr;
  return cf_string_create(it->second);
}

}  // namespace corvane
