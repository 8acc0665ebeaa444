// Core Foundation's constants and functions over the stand-in's objects.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "standin.h"

using namespace standin;

namespace {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const unsigned char c : utf8) {
    // Counts each byte that starts a character and skips continuation bytes, which have the form
    // 10xxxxxx. "é" is two bytes but one unit, while a four-byte emoji counts once here and once
    // more below, giving two.
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;  // outside the basic plane: a surrogate pair
  }
  return units;
}

// Writes the number as T and reports whether it survived unchanged, by converting back and
// comparing. The output is written even when the answer is false: 300 read as an 8-bit integer
// stores 44 and 2.5 read as a 32-bit integer stores 2, and both return false.
template <typename T>
bool put_number(const Object& number, void* out) {
  if (number.number_type == kFloat32 || number.number_type == kFloat64) {
    const T value = static_cast<T>(number.real);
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
// These three are pointer variables, so a caller that looks up the symbol gets the variable's
// address and must read through it once. For the two callback tables below, the symbol's address
// is itself the value to pass.
STANDIN_VARIABLE const void* kCFAllocatorDefault = &g_allocator;
STANDIN_VARIABLE const void* kCFBooleanTrue = &g_true;
STANDIN_VARIABLE const void* kCFBooleanFalse = &g_false;
// The contents stay empty because `CFDictionaryCreate` only compares the addresses of these
// tables.
STANDIN_VARIABLE DictionaryCallBacks kCFTypeDictionaryKeyCallBacks = {};
STANDIN_VARIABLE DictionaryCallBacks kCFTypeDictionaryValueCallBacks = {};
}

// --- Core Foundation -----------------------------------------------------------------------

STANDIN_EXPORT void CFRelease(const void* ref) {
  count("releases");
  auto* object = use(ref, "CFRelease");
  if (object != nullptr) release(object);
}

STANDIN_EXPORT const void* CFRetain(const void* ref) {
  count("retains");
  auto* object = use(ref, "CFRetain");
  // Permanent objects, which are not reference counted, still add to the "retains" counter but
  // keep their `refs`.
  if (object != nullptr && !permanent(object)) ++object->refs;
  return ref;
}

STANDIN_EXPORT CFTypeID CFGetTypeID(const void* ref) {
  const auto* object = use(ref, "CFGetTypeID");
  // An object's kind doubles as its type ID, so this result can be compared directly with the
  // `...GetTypeID` functions below.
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
  // A wrong encoding is recorded as a fault but the string is still made, so the caller carries on
  // and the test sees the fault afterwards.
  if (encoding != kUtf8) fault("CFStringCreateWithCString: not UTF-8");
  return string_object(text);
}

STANDIN_EXPORT CFIndex CFStringGetLength(const void* ref) {
  const auto* object = use(ref, "CFStringGetLength");
  if (object == nullptr || object->kind != kString) return 0;
  return static_cast<CFIndex>(utf16_length(object->bytes));
}

STANDIN_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, std::uint32_t encoding) {
  if (encoding != kUtf8) fault("CFStringGetMaximumSizeForEncoding: not UTF-8");
  // One UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for its
  // two units. The terminating NUL is not included, so a caller has to add one byte for it.
  return length * 3;
}

STANDIN_EXPORT Boolean CFStringGetCString(const void* ref, char* buffer, CFIndex size,
                                          std::uint32_t encoding) {
  const auto* object = use(ref, "CFStringGetCString");
  if (object == nullptr || object->kind != kString || encoding != kUtf8) return 0;
  // The size must cover the NUL: "abc" needs 4, and with 3 the call returns 0 and leaves the
  // buffer untouched. Ruling out negative sizes first keeps the cast from turning them into huge
  // ones.
  if (size < 0 || object->bytes.size() + 1 > static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, object->bytes.c_str(), object->bytes.size() + 1);
  return 1;
}

STANDIN_EXPORT const void* CFNumberCreate(const void* allocator, CFIndex type, const void* value) {
  check_allocator(allocator, "CFNumberCreate");
  auto* number = make(kNumber);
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
  // Fills in the other representation so both fields are set: 2.5 gets the integer 2, and the
  // integer 7 gets the real 7.0. `number_type` still decides which one `put_number` reads.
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
      // An unsupported type leaves the output unwritten, unlike a lossy conversion, which writes
      // its value and also returns 0.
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
  // Points into the object's own storage, so the bytes must be copied or used before the object is
  // released.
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
  // Signs are checked before the cast to an unsigned size. With three items, location 2 and length
  // 2 reach 4, so a fault is recorded and no values are written.
  if (range.location < 0 || range.length < 0 ||
      static_cast<std::size_t>(range.location + range.length) > object->items.size()) {
    fault("CFArrayGetValues: range outside the array");
    return;
  }
  for (CFIndex i = 0; i < range.length; ++i) {
    // The items are handed out without a retain: they belong to the array, and a caller that wants
    // to keep one longer must retain it.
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
  // Both output arrays need room for `CFDictionaryGetCount` entries. The same index in each gives
  // one pair, in the order the members were added, again without a retain.
  for (std::size_t i = 0; i < object->members.size(); ++i) {
    keys[i] = object->members[i].first;
    values[i] = object->members[i].second;
  }
}

STANDIN_EXPORT const void* CFDictionaryCreate(const void* allocator, const void** keys,
                                              const void** values, CFIndex count_of,
                                              const void* key_callbacks,
                                              const void* value_callbacks) {
  check_allocator(allocator, "CFDictionaryCreate");
  // The tables are recognised by address, so a caller passing its own copy of one, or null, is
  // recorded as a fault.
  if (key_callbacks != &kCFTypeDictionaryKeyCallBacks ||
      value_callbacks != &kCFTypeDictionaryValueCallBacks) {
    fault("CFDictionaryCreate: not the CF type callbacks: members would not be retained");
  }
  auto* dict = make(kDictionary);
  for (CFIndex i = 0; i < count_of; ++i) {
    auto* key = use(keys[i], "CFDictionaryCreate");
    auto* value = use(values[i], "CFDictionaryCreate");
    // A pair with an unusable key or value is left out whole, so the dictionary can end up with
    // fewer than `count_of` members.
    if (key == nullptr || value == nullptr) continue;
    // The dictionary takes its own references, so the caller still owes a release for each key and
    // value it created. Going through `CFRetain` also adds both to the "retains" counter.
    CFRetain(key);
    CFRetain(value);
    dict->members.emplace_back(key, value);
  }
  return dict;
}
