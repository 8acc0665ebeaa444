// The stand-in's state: its objects and their counts, the registry and its matching.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "standin.h"

namespace standin {
namespace {

// Builds the object by value instead of through make, so it joins neither the live set nor the
// count of created objects.
Object permanent_object(CFTypeID kind, bool truth) {
  Object object;
  object.kind = kind;
  object.truth = truth;
  return object;
}

}  // namespace

Object g_allocator = permanent_object(kAllocator, false);
Object g_true = permanent_object(kBoolean, true);
Object g_false = permanent_object(kBoolean, false);

// The function-local static is built on the first call, and its destructor at exit frees the
// objects still in the live set.
State& state() {
  static State s;
  return s;
}

void fault(std::string what) { state().faults.push_back(std::move(what)); }
void count(std::string_view what) { ++state().counts[std::string(what)]; }

// The caller owns the single reference a new object starts with. Entering it in the live set is
// what lets use recognise it later.
Object* make(CFTypeID kind) {
  auto* object = new Object;
  object->kind = kind;
  state().live.insert(object);
  count("objects_created");
  return object;
}

bool permanent(const Object* object) { return object == &g_true || object == &g_false; }

/// The object behind a reference that is alive, or nullptr (a fault).
Object* use(const void* ref, const char* call) {
  auto* object = static_cast<Object*>(const_cast<void*>(ref));
  // The permanent booleans are not in the live set, so they have to be let through before the
  // lookup.
  if (permanent(object)) return object;
  // The set compares addresses without reading through them, so a pointer to an already destroyed
  // object can be tested and reported.
  if (object == nullptr || !state().live.contains(object)) {
    fault(std::string(call) + ": not a live object");
    return nullptr;
  }
  return object;
}

// Drops one reference. The last drop destroys the object and then releases its children, because a
// container owns one reference to each item, key and value it holds.
void release(Object* object) {
  if (permanent(object)) return;
  if (--object->refs > 0) return;
  // Leaving the set before the delete keeps the destructor of State and reset from freeing the
  // object again.
  state().live.erase(object);
  count("objects_destroyed");
  for (auto* item : object->items) release(item);
  for (auto& [key, value] : object->members) {
    release(key);
    release(value);
  }
  delete object;
}

// Null passes, as Core Foundation takes it for the default allocator. Otherwise only the address
// of g_allocator itself is accepted, and a mismatch is recorded without stopping the call.
void check_allocator(const void* allocator, const char* call) {
  if (allocator != nullptr && allocator != &g_allocator) {
    fault(std::string(call) + ": not an allocator (the variable's address passed for its value?)");
  }
}

Object* string_object(std::string_view text) {
  auto* object = make(kString);
  object->bytes = std::string(text);
  return object;
}

/// The smallest signed kind that holds the value, as the I/O Kit's numbers come.
Object* integer_object(std::int64_t value) {
  auto* object = make(kNumber);
  object->integer = value;
  object->real = static_cast<double>(value);
  // 127 becomes kSInt8, 128 kSInt16, 40000 kSInt32 and 3000000000 kSInt64.
  if (value >= INT8_MIN && value <= INT8_MAX) {
    object->number_type = kSInt8;
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    object->number_type = kSInt16;
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    object->number_type = kSInt32;
  } else {
    object->number_type = kSInt64;
  }
  return object;
}

namespace {

// A character that is not a hex digit counts as 0 rather than failing.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string hex_bytes(std::string_view hex) {
  std::string out;
  // Stops before an unpaired last digit: "0a1" gives the single byte 0x0a, and empty text gives no
  // bytes.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
  }
  return out;
}

// Reads a value wrapped in an object whose first key names its kind, so {"int": 5} becomes a
// number. The wrapper must have at least one member, and a key not tested below is treated as a
// dictionary. The caller owns the reference returned; for booleans, releasing it does nothing.
Object* from_json(const Json& value) {
  const std::string kind = value.begin().key();
  const Json& inner = value.begin().value();
  if (kind == "data") {
    auto* data = make(kData);
    data->bytes = hex_bytes(inner.get<std::string>());
    return data;
  }
  if (kind == "string") return string_object(inner.get<std::string>());
  if (kind == "int") return integer_object(inner.get<std::int64_t>());
  if (kind == "real") {
    auto* number = make(kNumber);
    number->number_type = kFloat64;
    number->real = inner.get<double>();
    // The integer side is cut toward zero, so 2.75 is kept as 2 beside the exact real.
    number->integer = static_cast<std::int64_t>(number->real);
    return number;
  }
  if (kind == "bool") return inner.get<bool>() ? &g_true : &g_false;
  if (kind == "array") {
    auto* array = make(kArray);
    // The array takes over the reference the nested call returns, so no extra retain is needed;
    // release gives it back later.
    for (const auto& item : inner) array->items.push_back(from_json(item));
    return array;
  }
  auto* dict = make(kDictionary);
  for (const auto& [key, member] : inner.items()) {
    dict->members.emplace_back(string_object(key), from_json(member));
  }
  return dict;
}

void reset() {
  auto& s = state();
  // Whatever a test left alive goes now; the counts of the next test start from nothing.
  for (auto* object : s.live) {
    // Children are in the live set themselves, so each object is deleted on its own. Going through
    // release would free children twice and change the set while it is being walked.
    object->items.clear();
    object->members.clear();
    delete object;
  }
  s.live.clear();
  s.entries.clear();
  s.superclass_of.clear();
  s.handles.clear();
  s.counts.clear();
  s.faults.clear();
  // Numbering restarts too, so the same sequence of calls gets the same handle numbers after each
  // reset.
  s.next_handle = 0x2003;
}

io_object_t new_handle(Handle handle) {
  auto& s = state();
  const io_object_t number = s.next_handle++;
  s.handles.emplace(number, std::move(handle));
  count("handles_issued");
  return number;
}

// Iterators share the handle map with entries, so a number that belongs to an iterator is a fault
// here as well. The pointer returned leads into the entries vector and lasts only until that
// vector changes, for instance in reset.
const Entry* entry_of(io_object_t object, const char* call) {
  const auto it = state().handles.find(object);
  if (it == state().handles.end() || it->second.iterator) {
    fault(std::string(call) + ": not a held registry entry");
    return nullptr;
  }
  return &state().entries[it->second.entry];
}

bool conforms(const Entry& entry, std::string_view class_name) {
  return entry.class_name == class_name ||
         std::find(entry.superclasses.begin(), entry.superclasses.end(), class_name) !=
             entry.superclasses.end();
}

namespace {

// Requires the 0x prefix, at least one digit and nothing after the digits. "0x" and "0x123456789"
// both give nullopt, the second because it overflows 32 bits.
std::optional<std::uint32_t> parse_hex32(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Tests a word against blank-separated items of the form value or value&mask; one hit is enough.
// With "0x03000000&0xff000000" the word 0x03020000 matches, since both sides reduce to 0x03000000.
// One malformed item rejects the whole list, even after a hit, and an empty list matches nothing.
bool class_matches(std::string_view items, std::uint32_t word) {
  bool any = false, seen = false;
  std::size_t at = 0;
  while (true) {
    const auto start = items.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    auto stop = items.find_first_of(" \t", start);
    if (stop == std::string_view::npos) stop = items.size();
    const auto item = items.substr(start, stop - start);
    at = stop;
    const auto amp = item.find('&');
    const auto value = parse_hex32(item.substr(0, amp));
    // Without an ampersand the mask is all ones, so the item demands an exact match.
    const auto mask = amp == std::string_view::npos ? std::optional<std::uint32_t>(0xffffffffU)
                                                    : parse_hex32(item.substr(amp + 1));
    if (!value || !mask) return false;
    seen = true;
    any = any || (word & *mask) == (*value & *mask);
  }
  return seen && any;
}

bool glob(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // The star tries each length from nothing to the whole rest. For "a*c" on "abbc" it skips 0,
    // then 1, then 2 characters before "c" fits.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         glob(pattern.substr(1), text.substr(1));
}

// Looks inside the same kind wrapper that from_json reads, and gives nullptr when the property is
// absent or of another kind.
const Json* property(const Entry& entry, std::string_view key, std::string_view kind) {
  if (!entry.properties.is_object()) return nullptr;
  const auto it = entry.properties.find(key);
  if (it == entry.properties.end() || !it->contains(kind)) return nullptr;
  return &(*it)[std::string(kind)];
}

}  // namespace

// Every key must hold, so the first failure decides, and a dictionary without members matches any
// entry.
bool matches(const Entry& entry, const Object& dictionary) {
  for (const auto& [key, value] : dictionary.members) {
    if (key->kind != kString) return false;
    if (key->bytes == "IOProviderClass") {
      if (value->kind != kString || !conforms(entry, value->bytes)) return false;
    } else if (key->bytes == "IOPCIClassMatch") {
      const Json* code = property(entry, "class-code", "data");
      if (value->kind != kString || code == nullptr) return false;
      const std::string bytes = hex_bytes(code->get<std::string>());
      if (bytes.size() < 4) return false;
      // Assembles the first four bytes with the lowest first: 00 00 03 00 becomes 0x00030000.
      std::uint32_t little = 0;
      for (int i = 3; i >= 0; --i) {
        little = (little << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
      }
      // The shift moves the class code into the upper three bytes, where the list carries it:
      // 0x00030000 is compared as 0x03000000.
      if (!class_matches(value->bytes, little << 8)) return false;
    } else if (key->bytes == "IONameMatched") {
      const Json* matched = property(entry, "IONameMatched", "string");
      if (value->kind != kString || matched == nullptr ||
          !glob(value->bytes, matched->get<std::string>())) {
        return false;
      }
    } else if (key->bytes == "IORegistryEntryID") {
      if (value->kind != kNumber || static_cast<std::uint64_t>(value->integer) != entry.id) {
        return false;
      }
    } else {
      // A key with no rule here fails the match instead of being ignored.
      return false;
    }
  }
  return true;
}

}  // namespace standin
