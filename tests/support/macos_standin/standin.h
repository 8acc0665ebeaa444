// A stand-in for the I/O Kit and Core Foundation: a shared library exporting the frameworks' C
// names over the registry of a capture, so that the program's binding by name runs here as it
// runs on a Mac. Core Foundation objects are reference-counted tagged objects, handles are
// numbers, matching follows the capture's rules. Everything is counted: objects made, retained,
// released and destroyed, handles issued and released, and every misuse (a use or release of
// something not alive, a wrong allocator, callbacks or encoding) is written down as a fault
// instead of doing harm.
//
// What the parts of the stand-in share: the objects, the registry, the counts and faults.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// Only the frameworks' C names and the control functions leave the library.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace standin {

using Json = nlohmann::ordered_json;
using CFIndex = long;
using CFTypeID = unsigned long;
using Boolean = unsigned char;
using io_object_t = std::uint32_t;
using kern_return_t = std::int32_t;

struct CFRange {
  CFIndex location;
  CFIndex length;
};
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
constexpr auto kError = static_cast<kern_return_t>(0xe00002bcU);
constexpr auto kNoDevice = static_cast<kern_return_t>(0xe00002c0U);
constexpr auto kBadArgument = static_cast<kern_return_t>(0xe00002c2U);
constexpr auto kNotFound = static_cast<kern_return_t>(0xe00002f0U);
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

struct Object {
  CFTypeID kind = kString;
  long refs = 1;
  std::string bytes;  // a string's UTF-8, a data object's bytes
  CFIndex number_type = kSInt64;
  std::int64_t integer = 0;
  double real = 0;
  bool truth = false;
  std::vector<Object*> items;
  std::vector<std::pair<Object*, Object*>> members;
};

struct Entry {
  std::uint64_t id = 0;
  std::string name;
  std::string class_name;
  std::vector<std::string> superclasses;
  std::optional<std::uint64_t> parent;
  std::optional<std::string> location;
  std::vector<std::string> paths;
  Json properties;
};

struct Handle {
  bool iterator = false;
  std::size_t entry = 0;
  std::vector<std::size_t> matches;
  std::size_t position = 0;
};

// The permanent objects: never counted, never destroyed.
extern Object g_allocator;
extern Object g_true;
extern Object g_false;

struct State {
  std::unordered_set<Object*> live;
  std::vector<Entry> entries;
  std::map<std::string, std::string, std::less<>> superclass_of;
  std::map<io_object_t, Handle> handles;
  io_object_t next_handle = 0x2003;
  std::map<std::string, long, std::less<>> counts;
  std::vector<std::string> faults;
  std::string executable;

  ~State() {
    // Whatever is still alive when the library goes is freed with it.
    for (auto* object : live) delete object;
  }
};

State& state();

void fault(std::string what);
void count(std::string_view what);

Object* make(CFTypeID kind);
bool permanent(const Object* object);
/// The object behind a reference that is alive, or nullptr (a fault).
Object* use(const void* ref, const char* call);
void release(Object* object);
void check_allocator(const void* allocator, const char* call);
Object* string_object(std::string_view text);
/// The smallest signed kind that holds the value, as the I/O Kit's numbers come.
Object* integer_object(std::int64_t value);
std::string hex_bytes(std::string_view hex);
Object* from_json(const Json& value);
void reset();

io_object_t new_handle(Handle handle);
const Entry* entry_of(io_object_t object, const char* call);
bool conforms(const Entry& entry, std::string_view class_name);
/// Whether a registry entry matches a matching dictionary, by the capture's rules.
bool matches(const Entry& entry, const Object& dictionary);

}  // namespace standin
