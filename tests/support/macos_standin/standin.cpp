// A stand-in for the I/O Kit and Core Foundation: a shared library exporting the frameworks' C
// names over the registry of a capture, so that the program's binding by name runs here as it
// runs on a Mac. Core Foundation objects are reference-counted tagged objects, handles are
// numbers, matching follows the capture's rules. Everything is counted: objects made, retained,
// released and destroyed, handles issued and released, and every misuse (a use or release of
// something not alive, a wrong allocator, callbacks or encoding) is written down as a fault
// instead of doing harm.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// Serves a fake device registry to C callers and keeps the books on how they use it.
// corvane_standin_load turns capture JSON into entries; the I/O Kit functions find entries and
// hand out numbered handles to them, and from_json turns their properties into objects that the
// Core Foundation functions read. One State holds the entries, handles, live objects, counters and
// faults, so a load or reset invalidates every handle and counted object given out before.
// References pass through use() and entry handles through entry_of(), which record a fault and
// give null when the lookup fails. Nothing here takes a lock.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Json = nlohmann::ordered_json;
using CFIndex = long;
using CFTypeID = unsigned long;
using Boolean = unsigned char;
using io_object_t = std::uint32_t;
using kern_return_t = std::int32_t;

// Passed by value through the C interface, so the order and width of the two fields are part of
// the calling contract.
struct CFRange {
  CFIndex location;
  CFIndex length;
};
// Only the addresses of the two exported instances matter: CFDictionaryCreate compares them and
// does not call through the fields.
struct DictionaryCallBacks {
  CFIndex version;
  const void* retain;
  const void* release;
  const void* copy_description;
  const void* equal;
  const void* hash;
};

constexpr std::uint32_t kUtf8 = 0x08000100;
constexpr kern_return_t kSuccess = 0;
// The codes have their top bit set, so they are written unsigned and cast. As a signed
// kern_return_t, 0xe00002bc reads as -536870212, so callers should compare with the code or with
// zero and not expect a positive number.
constexpr auto kError = static_cast<kern_return_t>(0xe00002bcU);
constexpr auto kNoDevice = static_cast<kern_return_t>(0xe00002c0U);
constexpr auto kBadArgument = static_cast<kern_return_t>(0xe00002c2U);
constexpr auto kNotFound = static_cast<kern_return_t>(0xe00002f0U);
// The size of the caller's buffer for names and locations, with any terminator included.
constexpr std::size_t kNameSize = 128;

// Type IDs of the kinds, as CFGetTypeID answers.
enum Kind : CFTypeID {
  kString = 7,
  kNumber = 22,
  kBoolean = 21,
  kData = 20,
  kArray = 19,
  kDictionary = 18,
  kAllocator = 2
};
// Number kinds (CFNumberType).
constexpr CFIndex kSInt8 = 1, kSInt16 = 2, kSInt32 = 3, kSInt64 = 4, kFloat32 = 5, kFloat64 = 6;

// One struct serves every kind, and `kind` tells which fields mean something. Functions that read
// a particular kind test it first and answer 0, null or nothing on a mismatch, without recording a
// fault.
struct Object {
  CFTypeID kind = kString;
  // The creator's own reference. A container takes it over when it is filled internally, as in
  // from_json, while CFDictionaryCreate adds a reference of its own.
  long refs = 1;
  std::string bytes;  // a string's UTF-8, a data object's bytes
  CFIndex number_type = kSInt64;
  // For numbers, `integer` and `real` hold the same value in two forms, and `number_type` decides
  // which one put_number() reads.
  std::int64_t integer = 0;
  double real = 0;
  bool truth = false;
  // Each pointer here and in `members` stands for one reference, which release() gives back when
  // the container dies.
  std::vector<Object*> items;
  std::vector<std::pair<Object*, Object*>> members;
};

// One registry entry as loaded. Entries are added only by a load and cleared only by a reset, so
// positions and pointers into the list hold in between.
struct Entry {
  std::uint64_t id = 0;
  std::string name;
  std::string class_name;
  // Ordered from the nearest superclass upwards; the load derives superclass_of from this order.
  std::vector<std::string> superclasses;
  // The parent's registry id, not its position in the list, so finding the parent takes a search.
  std::optional<std::uint64_t> parent;
  std::optional<std::string> location;
  std::vector<std::string> paths;
  // Each value is an object with a single key naming its type, such as {"int": 5}; from_json and
  // property() rely on that shape.
  Json properties;
};

// Either an iterator, which uses `matches` and `position`, or a registry entry, which uses
// `entry`. The flag must be set for iterators, because entry_of() would otherwise take one for
// entry 0.
struct Handle {
  bool iterator = false;
  std::size_t entry = 0;
  std::vector<std::size_t> matches;
  std::size_t position = 0;
};

// The permanent objects: never counted, never destroyed.
Object permanent_object(CFTypeID kind, bool truth) {
  Object object;
  object.kind = kind;
  object.truth = truth;
  return object;
}
Object g_allocator = permanent_object(kAllocator, false);
Object g_true = permanent_object(kBoolean, true);
Object g_false = permanent_object(kBoolean, false);

struct State {
  // Holds the address of each counted object that still exists. Looking an address up here does
  // not read the memory behind it, which is how a pointer to a destroyed object can be refused.
  std::unordered_set<Object*> live;
  std::vector<Entry> entries;
  std::map<std::string, std::string, std::less<>> superclass_of;
  std::map<io_object_t, Handle> handles;
  // Starts above zero because 0 is the answer for "no object".
  io_object_t next_handle = 0x2003;
  std::map<std::string, long, std::less<>> counts;
  std::vector<std::string> faults;
  std::string executable;

  ~State() {
    // Whatever is still alive when the library goes is freed with it.
    for (auto* object : live) delete object;
  }
};

State& state() {
  // Built on first use, so the order in which the library's globals are initialised does not
  // matter.
  static State s;
  return s;
}

void fault(std::string what) { state().faults.push_back(std::move(what)); }
void count(std::string_view what) { ++state().counts[std::string(what)]; }

// Registers the object as live with one reference, owned by whoever called. Objects must be made
// here, or use() will refuse them.
Object* make(CFTypeID kind) {
  auto* object = new Object;
  object->kind = kind;
  state().live.insert(object);
  count("objects_created");
  return object;
}

// The two booleans are not in the live set, so this test has to come before any lookup there or
// any change of a reference count.
bool permanent(const Object* object) { return object == &g_true || object == &g_false; }

/// The object behind a reference that is alive, or nullptr (a fault).
Object* use(const void* ref, const char* call) {
  auto* object = static_cast<Object*>(const_cast<void*>(ref));
  if (permanent(object)) return object;
  // The pointer is compared but not read, so null and dangling references end in a recorded fault.
  // `call` names the exported function in the message.
  if (object == nullptr || !state().live.contains(object)) {
    fault(std::string(call) + ": not a live object");
    return nullptr;
  }
  return object;
}

// Drops one reference and, on the last, the references held on children. It does not touch the
// "releases" counter, which counts calls from outside: one CFRelease of a matching dictionary with
// one pair adds 1 to releases and 3 to objects_destroyed.
void release(Object* object) {
  if (permanent(object)) return;
  if (--object->refs > 0) return;
  // The object leaves the live set before its memory goes, so the set does not hold a freed
  // address.
  state().live.erase(object);
  count("objects_destroyed");
  for (auto* item : object->items) release(item);
  for (auto& [key, value] : object->members) {
    release(key);
    release(value);
  }
  delete object;
}

void check_allocator(const void* allocator, const char* call) {
  // Null is accepted as the default allocator. Any other pointer is only recorded, and the calling
  // function carries on.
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
  // The ranges are tried from the narrowest up, so 127 becomes kSInt8, 200 becomes kSInt16 and
  // 40000 becomes kSInt32.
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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any other character counts as zero, so bad text yields bytes and no error.
  return 0;
}

std::string hex_bytes(std::string_view hex) {
  std::string out;
  // Takes two digits per byte and drops an odd one at the end: "0a1" gives the single byte 0x0a.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
  }
  return out;
}

// Builds an object tree from a tagged value, reading only the first key as the type. {"array":
// [{"int": 300}, {"bool": true}]} becomes an array of a new kSInt16 number and the shared g_true.
// The caller owns the one reference to the result, and the tree owns the rest.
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
    number->integer = static_cast<std::int64_t>(number->real);
    return number;
  }
  if (kind == "bool") return inner.get<bool>() ? &g_true : &g_false;
  if (kind == "array") {
    auto* array = make(kArray);
    for (const auto& item : inner) array->items.push_back(from_json(item));
    return array;
  }
  // Whatever tag is not handled above is read as a dictionary, "dict" included. Its members are
  // tagged values themselves and keep the order of the JSON text.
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
    // Deleting an object does not follow its pointers, so children are freed by their own turn in
    // the loop and not twice. No counter is touched on this path.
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
  // Numbering starts over, so a handle kept from before a reset may come to name something else.
  // The executable path is not cleared here.
  s.next_handle = 0x2003;
}

io_object_t new_handle(Handle handle) {
  auto& s = state();
  // Numbers only go up between resets. A released number is therefore not given out again, and its
  // later use is caught as a fault.
  const io_object_t number = s.next_handle++;
  s.handles.emplace(number, std::move(handle));
  count("handles_issued");
  return number;
}

// Turns a handle into its entry. Iterators are refused, since their `entry` field is just the
// default 0. The pointer leads into the entry list and is good until the next load or reset.
const Entry* entry_of(io_object_t object, const char* call) {
  const auto it = state().handles.find(object);
  if (it == state().handles.end() || it->second.iterator) {
    fault(std::string(call) + ": not a held registry entry");
    return nullptr;
  }
  return &state().entries[it->second.entry];
}

// True for the entry's own class or any listed superclass, compared as exact text.
bool conforms(const Entry& entry, std::string_view class_name) {
  return entry.class_name == class_name ||
         std::find(entry.superclasses.begin(), entry.superclasses.end(), class_name) !=
             entry.superclasses.end();
}

std::optional<std::uint32_t> parse_hex32(std::string_view text) {
  // Needs the prefix and at least one digit, so "0x" alone fails. from_chars does not take a
  // prefix in base 16, hence the two characters skipped below.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  // The second test refuses trailing text such as "0x12zz", and the first refuses values beyond 32
  // bits such as 0x100000000.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `items` is a list of values split by blanks or tabs, each with an optional "&mask"; one hit is
// enough. For the word 0x03000000, "0x02000000 0x03000000&0xff000000" matches through its second
// item. A blank list matches nothing.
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
    // Without a mask all 32 bits have to agree.
    const auto mask = amp == std::string_view::npos ? std::optional<std::uint32_t>(0xffffffffU)
                                                    : parse_hex32(item.substr(amp + 1));
    // One malformed item fails the whole list, even after an earlier item has matched.
    if (!value || !mask) return false;
    seen = true;
    any = any || (word & *mask) == (*value & *mask);
  }
  return seen && any;
}

// Matches the whole text, with '*' standing for any run of characters, the empty one included, and
// every other character for itself. "pci*,1" fits "pci8086,1" but not "pci8086,12".
bool glob(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // Tries each possible length for the star, up to the whole remaining text, so that a star at
    // the end can match with nothing left over.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         glob(pattern.substr(1), text.substr(1));
}

// Gives the inner value only when the property exists under that type tag, so a "class-code"
// stored as a string is not found as data. The pointer leads into the entry itself.
const Json* property(const Entry& entry, std::string_view key, std::string_view kind) {
  if (!entry.properties.is_object()) return nullptr;
  const auto it = entry.properties.find(key);
  if (it == entry.properties.end() || !it->contains(kind)) return nullptr;
  return &(*it)[std::string(kind)];
}

// Every pair in the dictionary has to hold, and an unknown key fails the match. An empty
// dictionary matches any entry.
bool matches(const Entry& entry, const Object& dictionary) {
  for (const auto& [key, value] : dictionary.members) {
    if (key->kind != kString) return false;
    if (key->bytes == "IOProviderClass") {
      if (value->kind != kString || !conforms(entry, value->bytes)) return false;
    } else if (key->bytes == "IOPCIClassMatch") {
      const Json* code = property(entry, "class-code", "data");
      if (value->kind != kString || code == nullptr) return false;
      const std::string bytes = hex_bytes(code->get<std::string>());
      // Four bytes are needed to form the word below.
      if (bytes.size() < 4) return false;
      std::uint32_t little = 0;
      for (int i = 3; i >= 0; --i) {
        // Reads the bytes as little-endian by starting from the last: 00 00 03 00 gives
        // 0x00030000. The unsigned char cast keeps bytes from 0x80 up from being sign-extended.
        little = (little << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
      }
      // The shift moves the three class bytes to the top, where the match values expect them:
      // 0x00030000 becomes 0x03000000. The fourth byte falls out.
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
      return false;
    }
  }
  return true;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const unsigned char c : utf8) {
    // Counts lead bytes and skips continuation bytes, so the two bytes of an accented "é" count
    // once. A four-byte character gets its second unit from the next line.
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;  // outside the basic plane: a surrogate pair
  }
  return units;
}

// Writes the number as a T and tells whether it survived the conversion. The output is written
// even when the answer is false: 300 read as an int8_t stores 44 and returns false, and 2.5 read
// as an int32_t stores 2 and returns false.
template <typename T>
bool put_number(const Object& number, void* out) {
  if (number.number_type == kFloat32 || number.number_type == kFloat64) {
    const T value = static_cast<T>(number.real);
    // `out` comes untyped from the caller, and copying bytes asks nothing of its alignment.
    std::memcpy(out, &value, sizeof value);
    return static_cast<double>(value) == number.real;
  }
  const T value = static_cast<T>(number.integer);
  std::memcpy(out, &value, sizeof value);
  return static_cast<std::int64_t>(value) == number.integer;
}

}  // namespace

// --- Core Foundation's constants -----------------------------------------------------------

#define STANDIN_VARIABLE __attribute__((visibility("default")))
extern "C" {
// The exported symbol is a variable holding the pointer, so a caller that looks it up by name must
// read through the symbol's address once. The booleans work the same way.
STANDIN_VARIABLE const void* kCFAllocatorDefault = &g_allocator;
STANDIN_VARIABLE const void* kCFBooleanTrue = &g_true;
STANDIN_VARIABLE const void* kCFBooleanFalse = &g_false;
// Here the symbol is the structure itself, so its address is passed on as it is, unlike the
// pointer variables above.
STANDIN_VARIABLE DictionaryCallBacks kCFTypeDictionaryKeyCallBacks = {};
STANDIN_VARIABLE DictionaryCallBacks kCFTypeDictionaryValueCallBacks = {};
}

// --- Core Foundation -----------------------------------------------------------------------

STANDIN_EXPORT void CFRelease(const void* ref) {
  // Counted before the check, so a release that ends in a fault still shows up among the releases.
  count("releases");
  auto* object = use(ref, "CFRelease");
  if (object != nullptr) release(object);
}

STANDIN_EXPORT const void* CFRetain(const void* ref) {
  count("retains");
  auto* object = use(ref, "CFRetain");
  // Retaining a boolean is counted but leaves its reference count alone, matching release(), which
  // ignores it too.
  if (object != nullptr && !permanent(object)) ++object->refs;
  return ref;
}

STANDIN_EXPORT CFTypeID CFGetTypeID(const void* ref) {
  const auto* object = use(ref, "CFGetTypeID");
  // No kind has the value 0, so it marks a refused reference.
  return object != nullptr ? object->kind : 0;
}
STANDIN_EXPORT CFTypeID CFDictionaryGetTypeID() { return kDictionary; }
STANDIN_EXPORT CFTypeID CFArrayGetTypeID() { return kArray; }
STANDIN_EXPORT CFTypeID CFStringGetTypeID() { return kString; }
STANDIN_EXPORT CFTypeID CFNumberGetTypeID() { return kNumber; }
STANDIN_EXPORT CFTypeID CFBooleanGetTypeID() { return kBoolean; }
STANDIN_EXPORT CFTypeID CFDataGetTypeID() { return kData; }

STANDIN_EXPORT const void* CFStringCreateWithCString(const void* allocator, const char* text,
                                                     std::uint32_t encoding) {
  check_allocator(allocator, "CFStringCreateWithCString");
  if (encoding != kUtf8) fault("CFStringCreateWithCString: not UTF-8");
  return string_object(text);
}

STANDIN_EXPORT CFIndex CFStringGetLength(const void* ref) {
  const auto* object = use(ref, "CFStringGetLength");
  if (object == nullptr || object->kind != kString) return 0;
  // The length is in UTF-16 units, not bytes, so it cannot size a UTF-8 buffer without the
  // function below.
  return static_cast<CFIndex>(utf16_length(object->bytes));
}

STANDIN_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, std::uint32_t encoding) {
  if (encoding != kUtf8) fault("CFStringGetMaximumSizeForEncoding: not UTF-8");
  // A UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
  // units. The terminator is not included, so the caller adds one byte.
  return length * 3;
}

STANDIN_EXPORT Boolean CFStringGetCString(const void* ref, char* buffer, CFIndex size,
                                          std::uint32_t encoding) {
  const auto* object = use(ref, "CFStringGetCString");
  if (object == nullptr || object->kind != kString || encoding != kUtf8) return 0;
  // The terminator has to fit as well: "abc" needs a size of 4. A buffer that is too small is left
  // untouched, and neither that nor a wrong encoding is recorded as a fault.
  if (size < 0 || object->bytes.size() + 1 > static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, object->bytes.c_str(), object->bytes.size() + 1);
  return 1;
}

STANDIN_EXPORT const void* CFNumberCreate(const void* allocator, CFIndex type, const void* value) {
  check_allocator(allocator, "CFNumberCreate");
  auto* number = make(kNumber);
  // The caller's type is kept as given, even when the switch below does not serve it; the number
  // is then zero and a fault is recorded.
  number->number_type = type;
  switch (type) {
    case kSInt8:
      number->integer = *static_cast<const std::int8_t*>(value);
      break;
    case kSInt16:
      number->integer = *static_cast<const std::int16_t*>(value);
      break;
    case kSInt32:
      number->integer = *static_cast<const std::int32_t*>(value);
      break;
    case kSInt64:
      std::memcpy(&number->integer, value, sizeof number->integer);
      break;
    case kFloat32:
      number->real = *static_cast<const float*>(value);
      break;
    case kFloat64:
      std::memcpy(&number->real, value, sizeof number->real);
      break;
    default:
      fault("CFNumberCreate: number type " + std::to_string(type) + " not served");
  }
  // Fills in the form the switch did not set, so that `integer` and `real` both describe the
  // number afterwards.
  if (type == kFloat32 || type == kFloat64) {
    number->integer = static_cast<std::int64_t>(number->real);
  } else {
    number->real = static_cast<double>(number->integer);
  }
  return number;
}

STANDIN_EXPORT Boolean CFNumberIsFloatType(const void* ref) {
  const auto* object = use(ref, "CFNumberIsFloatType");
  return object != nullptr && object->kind == kNumber &&
         (object->number_type == kFloat32 || object->number_type == kFloat64);
}

STANDIN_EXPORT Boolean CFNumberGetValue(const void* ref, CFIndex type, void* out) {
  const auto* object = use(ref, "CFNumberGetValue");
  if (object == nullptr || object->kind != kNumber) return 0;
  switch (type) {
    case kSInt8:
      // The result reports whether the value fits exactly, not just whether something was written.
      return put_number<std::int8_t>(*object, out);
    case kSInt16:
      return put_number<std::int16_t>(*object, out);
    case kSInt32:
      return put_number<std::int32_t>(*object, out);
    case kSInt64:
      return put_number<std::int64_t>(*object, out);
    case kFloat32:
      return put_number<float>(*object, out);
    case kFloat64:
      return put_number<double>(*object, out);
    default:
      fault("CFNumberGetValue: number type " + std::to_string(type) + " not served");
      return 0;
  }
}

STANDIN_EXPORT Boolean CFBooleanGetValue(const void* ref) {
  const auto* object = use(ref, "CFBooleanGetValue");
  return object != nullptr && object->kind == kBoolean && object->truth;
}

STANDIN_EXPORT CFIndex CFDataGetLength(const void* ref) {
  const auto* object = use(ref, "CFDataGetLength");
  return object != nullptr && object->kind == kData ? static_cast<CFIndex>(object->bytes.size())
                                                    : 0;
}

STANDIN_EXPORT const std::uint8_t* CFDataGetBytePtr(const void* ref) {
  const auto* object = use(ref, "CFDataGetBytePtr");
  if (object == nullptr || object->kind != kData) return nullptr;
  // The bytes still belong to the data object, so the pointer must not be used after the object's
  // last release.
  return reinterpret_cast<const std::uint8_t*>(object->bytes.data());
}

STANDIN_EXPORT CFIndex CFArrayGetCount(const void* ref) {
  const auto* object = use(ref, "CFArrayGetCount");
  return object != nullptr && object->kind == kArray ? static_cast<CFIndex>(object->items.size())
                                                     : 0;
}

STANDIN_EXPORT void CFArrayGetValues(const void* ref, CFRange range, const void** values) {
  const auto* object = use(ref, "CFArrayGetValues");
  if (object == nullptr || object->kind != kArray) return;
  // Negative values are ruled out before the sum is cast to unsigned. A range ending exactly at
  // the array's size is allowed: location 1 with length 2 fits three items.
  if (range.location < 0 || range.length < 0 ||
      static_cast<std::size_t>(range.location + range.length) > object->items.size()) {
    fault("CFArrayGetValues: range outside the array");
    return;
  }
  for (CFIndex i = 0; i < range.length; ++i) {
    // The array keeps its references. A caller that wants an item to outlive the array must retain
    // it.
    values[i] = object->items[static_cast<std::size_t>(range.location + i)];
  }
}

STANDIN_EXPORT CFIndex CFDictionaryGetCount(const void* ref) {
  const auto* object = use(ref, "CFDictionaryGetCount");
  return object != nullptr && object->kind == kDictionary
             ? static_cast<CFIndex>(object->members.size())
             : 0;
}

STANDIN_EXPORT void CFDictionaryGetKeysAndValues(const void* ref, const void** keys,
                                                 const void** values) {
  const auto* object = use(ref, "CFDictionaryGetKeysAndValues");
  if (object == nullptr || object->kind != kDictionary) return;
  for (std::size_t i = 0; i < object->members.size(); ++i) {
    // Both outputs need room for CFDictionaryGetCount pointers. A key and its value share an
    // index, and the references are borrowed, not handed over.
    keys[i] = object->members[i].first;
    values[i] = object->members[i].second;
  }
}

STANDIN_EXPORT const void* CFDictionaryCreate(const void* allocator, const void** keys,
                                              const void** values, CFIndex count_of,
                                              const void* key_callbacks,
                                              const void* value_callbacks) {
  check_allocator(allocator, "CFDictionaryCreate");
  // Compares addresses, so a copy of the callbacks does not pass. The dictionary is built and its
  // members retained either way.
  if (key_callbacks != &kCFTypeDictionaryKeyCallBacks ||
      value_callbacks != &kCFTypeDictionaryValueCallBacks) {
    fault("CFDictionaryCreate: not the CF type callbacks: members would not be retained");
  }
  auto* dict = make(kDictionary);
  for (CFIndex i = 0; i < count_of; ++i) {
    auto* key = use(keys[i], "CFDictionaryCreate");
    auto* value = use(values[i], "CFDictionaryCreate");
    // A pair with a refused key or value is left out, so the dictionary can hold fewer than
    // `count_of` pairs. Equal keys are not merged.
    if (key == nullptr || value == nullptr) continue;
    // Goes through the exported call, so each pair adds 2 to the "retains" counter. The caller
    // keeps its own references and still has to release them.
    CFRetain(key);
    CFRetain(value);
    dict->members.emplace_back(key, value);
  }
  return dict;
}

// --- The I/O Kit ---------------------------------------------------------------------------

STANDIN_EXPORT const void* IOServiceMatching(const char* class_name) {
  auto* dict = make(kDictionary);
  dict->members.emplace_back(string_object("IOProviderClass"), string_object(class_name));
  return dict;
}

STANDIN_EXPORT const void* IORegistryEntryIDMatching(std::uint64_t entry_id) {
  auto* dict = make(kDictionary);
  auto* id = make(kNumber);
  // The number keeps the default kind kSInt64, whatever the size of the id.
  id->integer = static_cast<std::int64_t>(entry_id);
  dict->members.emplace_back(string_object("IORegistryEntryID"), id);
  return dict;
}

STANDIN_EXPORT kern_return_t IOServiceGetMatchingServices(std::uint32_t port, const void* matching,
                                                          io_object_t* iterator) {
  *iterator = 0;
  if (port != 0) fault("IOServiceGetMatchingServices: not the default master port");
  auto* dictionary = use(matching, "IOServiceGetMatchingServices");
  // A dead reference stops the call before anything is consumed, and the iterator stays 0.
  if (dictionary == nullptr) return kBadArgument;
  Handle handle;
  handle.iterator = true;
  if (dictionary->kind == kDictionary) {
    for (std::size_t i = 0; i < state().entries.size(); ++i) {
      const Entry& entry = state().entries[i];
      // Entries outside the IOService class tree are skipped even when the dictionary itself would
      // accept them.
      if (conforms(entry, "IOService") && matches(entry, *dictionary)) handle.matches.push_back(i);
    }
  }
  // The call consumes one reference to the dictionary.
  count("releases");
  release(dictionary);
  *iterator = new_handle(std::move(handle));
  return kSuccess;
}

STANDIN_EXPORT io_object_t IOIteratorNext(io_object_t iterator) {
  const auto it = state().handles.find(iterator);
  if (it == state().handles.end() || !it->second.iterator) {
    fault("IOIteratorNext: not a held iterator");
    return 0;
  }
  auto& walk = it->second;
  // The end of the walk is an ordinary 0 and not a fault, and the iterator stays held until it is
  // released.
  if (walk.position >= walk.matches.size()) return 0;
  Handle entry;
  entry.entry = walk.matches[walk.position++];
  return new_handle(std::move(entry));
}

STANDIN_EXPORT kern_return_t IOObjectRelease(io_object_t object) {
  const auto it = state().handles.find(object);
  if (it == state().handles.end()) {
    fault("IOObjectRelease: handle " + std::to_string(object) + " not held");
    return kBadArgument;
  }
  state().handles.erase(it);
  count("handles_released");
  return kSuccess;
}

STANDIN_EXPORT int IOObjectConformsTo(io_object_t object, const char* class_name) {
  const Entry* entry = entry_of(object, "IOObjectConformsTo");
  return entry != nullptr && conforms(*entry, class_name) ? 1 : 0;
}

STANDIN_EXPORT kern_return_t IORegistryEntryCreateCFProperties(io_object_t object,
                                                               const void** properties,
                                                               const void* allocator,
                                                               std::uint32_t options) {
  *properties = nullptr;
  check_allocator(allocator, "IORegistryEntryCreateCFProperties");
  if (options != 0) fault("IORegistryEntryCreateCFProperties: options given");
  const Entry* entry = entry_of(object, "IORegistryEntryCreateCFProperties");
  if (entry == nullptr) return kBadArgument;
  // Tested before the conversion, because from_json expects an object under the "dict" tag added
  // below.
  if (entry->properties.is_null()) return kError;
  *properties = from_json(Json{{"dict", entry->properties}});
  return kSuccess;
}

STANDIN_EXPORT const void* IORegistryEntryCreateCFProperty(io_object_t object, const void* key,
                                                           const void* allocator,
                                                           std::uint32_t options) {
  check_allocator(allocator, "IORegistryEntryCreateCFProperty");
  if (options != 0) fault("IORegistryEntryCreateCFProperty: options given");
  const Entry* entry = entry_of(object, "IORegistryEntryCreateCFProperty");
  const Object* name = use(key, "IORegistryEntryCreateCFProperty");
  if (entry == nullptr || name == nullptr || name->kind != kString ||
      !entry->properties.is_object()) {
    return nullptr;
  }
  const auto it = entry->properties.find(name->bytes);
  return it == entry->properties.end() ? nullptr : from_json(*it);
}

STANDIN_EXPORT io_object_t IORegistryEntryFromPath(std::uint32_t port, const char* path) {
  if (port != 0) fault("IORegistryEntryFromPath: not the default master port");
  for (std::size_t i = 0; i < state().entries.size(); ++i) {
    const auto& paths = state().entries[i].paths;
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) {
      Handle handle;
      handle.entry = i;
      return new_handle(std::move(handle));
    }
  }
  return 0;
}

STANDIN_EXPORT kern_return_t IORegistryEntryGetParentEntry(io_object_t object, const char* plane,
                                                           io_object_t* parent) {
  *parent = 0;
  const Entry* entry = entry_of(object, "IORegistryEntryGetParentEntry");
  if (entry == nullptr) return kBadArgument;
  if (std::string_view(plane) != "IOService" || !entry->parent) return kNoDevice;
  for (std::size_t i = 0; i < state().entries.size(); ++i) {
    if (state().entries[i].id == *entry->parent) {
      Handle handle;
      handle.entry = i;
      *parent = new_handle(std::move(handle));
      return kSuccess;
    }
  }
  // The entry names a parent id that no loaded entry carries, which happens when a capture holds
  // only part of the tree.
  return kNoDevice;
}

STANDIN_EXPORT kern_return_t IORegistryEntryGetLocationInPlane(io_object_t object,
                                                               const char* plane, char* location) {
  const Entry* entry = entry_of(object, "IORegistryEntryGetLocationInPlane");
  if (entry == nullptr) return kBadArgument;
  if (std::string_view(plane) != "IOService" || !entry->location) return kNotFound;
  const auto size = std::min(entry->location->size(), kNameSize);
  std::memcpy(location, entry->location->data(), size);
  if (size < kNameSize) location[size] = '\0';
  return kSuccess;
}

STANDIN_EXPORT kern_return_t IORegistryEntryGetRegistryEntryID(io_object_t object,
                                                               std::uint64_t* entry_id) {
  const Entry* entry = entry_of(object, "IORegistryEntryGetRegistryEntryID");
  if (entry == nullptr) return kBadArgument;
  *entry_id = entry->id;
  return kSuccess;
}

STANDIN_EXPORT kern_return_t IORegistryEntryGetName(io_object_t object, char* name) {
  const Entry* entry = entry_of(object, "IORegistryEntryGetName");
  if (entry == nullptr) return kBadArgument;
  const auto size = std::min(entry->name.size(), kNameSize - 1);
  std::memcpy(name, entry->name.data(), size);
  name[size] = '\0';
  return kSuccess;
}

STANDIN_EXPORT const void* IOObjectCopyClass(io_object_t object) {
  const Entry* entry = entry_of(object, "IOObjectCopyClass");
  return entry != nullptr ? string_object(entry->class_name) : nullptr;
}

STANDIN_EXPORT const void* IOObjectCopySuperclassForClass(const void* class_name) {
  const Object* name = use(class_name, "IOObjectCopySuperclassForClass");
  if (name == nullptr || name->kind != kString) return nullptr;
  const auto it = state().superclass_of.find(name->bytes);
  if (it == state().superclass_of.end() || it->second.empty()) return nullptr;
  return string_object(it->second);
}

// --- The process ---------------------------------------------------------------------------

STANDIN_EXPORT int _NSGetExecutablePath(char* buffer, std::uint32_t* size) {
  const std::string& path = state().executable;
  // `size` counts the terminator, so "/a/b" needs 5. When it is too small, the needed size is
  // written back for a second try and the buffer is left alone.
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
  // The old registry goes before the text is parsed, so a failed load leaves an empty one.
  reset();
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line tests.
  const Json capture = Json::parse(text, nullptr, false);
  if (capture.is_discarded() || !capture.contains("macos")) return -1;
  auto& s = state();
  // Each entry must carry id, name, class, superclasses and properties, which are read without a
  // test. Parent, location and paths may be missing.
  for (const auto& json : capture["macos"]["entries"]) {
    Entry entry;
    entry.id = json["id"].get<std::uint64_t>();
    entry.name = json["name"].get<std::string>();
    entry.class_name = json["class"].get<std::string>();
    entry.superclasses = json["superclasses"].get<std::vector<std::string>>();
    std::string_view below = entry.class_name;
    for (const auto& super : entry.superclasses) {
      // Records each class with the one directly above it: class A with superclasses B and C gives
      // A to B and B to C, and C stays without a record. emplace keeps the first superclass seen
      // for a class.
      s.superclass_of.emplace(std::string(below), super);
      below = super;
    }
    if (json.contains("parent") && !json["parent"].is_null()) {
      entry.parent = json["parent"].get<std::uint64_t>();
    }
    if (json.contains("location") && !json["location"].is_null()) {
      const auto& location = json["location"];
      // A location is plain text or an object with "hex", which allows bytes that JSON text cannot
      // hold.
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
  // The live figures and the faults are read from the containers themselves, so they are current
  // sizes and not running totals. An unknown name gives 0.
  if (name == "live_objects") return static_cast<long>(state().live.size());
  if (name == "live_handles") return static_cast<long>(state().handles.size());
  if (name == "faults") return static_cast<long>(state().faults.size());
  const auto it = state().counts.find(name);
  return it == state().counts.end() ? 0 : it->second;
}

/// The fault at `index`, in order.
STANDIN_EXPORT const char* corvane_standin_fault(long index) {
  // The index must be from 0 to one less than the "faults" count. The text belongs to the fault
  // list, so copy it before a call that may record another fault or reset the list.
  return state().faults.at(static_cast<std::size_t>(index)).c_str();
}

/// What `_NSGetExecutablePath` answers.
STANDIN_EXPORT void corvane_standin_set_executable_path(const char* path) {
  // Kept apart from the capture, so it survives later loads and resets until it is set again.
  state().executable = path;
}
