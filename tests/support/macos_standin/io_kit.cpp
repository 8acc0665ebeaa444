// The I/O Kit over the stand-in's registry.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "standin.h"

using namespace standin;

// --- The I/O Kit ---------------------------------------------------------------------------

STANDIN_EXPORT const void* IOServiceMatching(const char* class_name) {
  // Each new object starts with one reference, and the dictionary takes over those of its key and
  // value. Releasing the dictionary once therefore destroys all three objects.
  auto* dict = make(kDictionary);
  dict->members.emplace_back(string_object("IOProviderClass"), string_object(class_name));
  return dict;
}

STANDIN_EXPORT const void* IORegistryEntryIDMatching(std::uint64_t entry_id) {
  auto* dict = make(kDictionary);
  auto* id = make(kNumber);
  // The cast only changes the view of the 64 bits. matches() casts back to unsigned before
  // comparing, so an id above INT64_MAX still finds its entry.
  id->integer = static_cast<std::int64_t>(entry_id);
  dict->members.emplace_back(string_object("IORegistryEntryID"), id);
  return dict;
}

STANDIN_EXPORT kern_return_t IOServiceGetMatchingServices(std::uint32_t port, const void* matching,
                                                          io_object_t* iterator) {
  *iterator = 0;
  // A wrong port is recorded but does not stop the call, which goes on as it would for port 0.
  if (port != 0) fault("IOServiceGetMatchingServices: not the default master port");
  auto* dictionary = use(matching, "IOServiceGetMatchingServices");
  if (dictionary == nullptr) return kBadArgument;
  Handle handle;
  handle.iterator = true;
  if (dictionary->kind == kDictionary) {
    for (std::size_t i = 0; i < state().entries.size(); ++i) {
      const Entry& entry = state().entries[i];
      // The result is fixed here as positions in the entry list, in load order. With no match the
      // call still succeeds and hands out an iterator, which the caller has to release like any
      // other.
      if (conforms(entry, "IOService") && matches(entry, *dictionary)) handle.matches.push_back(i);
    }
  }
  // The call consumes one reference to the dictionary.
  count("releases");
  // This comes after the search because it may destroy the dictionary that matches() reads. A
  // caller that also releases its only reference gets a "not a live object" fault.
  release(dictionary);
  *iterator = new_handle(std::move(handle));
  return kSuccess;
}

STANDIN_EXPORT io_object_t IOIteratorNext(io_object_t iterator) {
  const auto it = state().handles.find(iterator);
  // An entry's handle is refused here just like an unknown number, since only an iterator has a
  // list to walk.
  if (it == state().handles.end() || !it->second.iterator) {
    fault("IOIteratorNext: not a held iterator");
    return 0;
  }
  auto& walk = it->second;
  if (walk.position >= walk.matches.size()) return 0;
  Handle entry;
  // The position moves on with each entry handed out. The new handle is independent of the
  // iterator, so it stays valid after the iterator is released and needs its own IOObjectRelease.
  entry.entry = walk.matches[walk.position++];
  return new_handle(std::move(entry));
}

STANDIN_EXPORT kern_return_t IOObjectRelease(io_object_t object) {
  const auto it = state().handles.find(object);
  if (it == state().handles.end()) {
    fault("IOObjectRelease: handle " + std::to_string(object) + " not held");
    return kBadArgument;
  }
  // Iterators and entries share one table, so this serves both. Numbers are not reissued until a
  // reset, so a second release of the same number lands in the fault above.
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
  // An entry whose properties are null in the capture stands for a failed read. An empty object is
  // not null and gives an empty dictionary.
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
  // Handle and key are both looked up before either result is tested, so a call with both wrong
  // leaves two faults.
  const Object* name = use(key, "IORegistryEntryCreateCFProperty");
  if (entry == nullptr || name == nullptr || name->kind != kString ||
      !entry->properties.is_object()) {
    return nullptr;
  }
  const auto it = entry->properties.find(name->bytes);
  // A missing key gives null without a fault. A found value is built anew on each call and belongs
  // to the caller, except booleans, which are the shared permanent objects.
  return it == entry->properties.end() ? nullptr : from_json(*it);
}

STANDIN_EXPORT io_object_t IORegistryEntryFromPath(std::uint32_t port, const char* path) {
  if (port != 0) fault("IORegistryEntryFromPath: not the default master port");
  for (std::size_t i = 0; i < state().entries.size(); ++i) {
    const auto& paths = state().entries[i].paths;
    // An entry may list several paths, and the text must equal one of them exactly. The first
    // entry in load order wins, and an unknown path gives 0 without a fault.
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
  // The plane test comes first, so another plane gives the same answer as an entry without a
  // parent.
  if (std::string_view(plane) != "IOService" || !entry->parent) return kNoDevice;
  for (std::size_t i = 0; i < state().entries.size(); ++i) {
    if (state().entries[i].id == *entry->parent) {
      Handle handle;
      handle.entry = i;
      *parent = new_handle(std::move(handle));
      return kSuccess;
    }
  }
  return kNoDevice;
}

STANDIN_EXPORT kern_return_t IORegistryEntryGetLocationInPlane(io_object_t object,
                                                               const char* plane, char* location) {
  const Entry* entry = entry_of(object, "IORegistryEntryGetLocationInPlane");
  if (entry == nullptr) return kBadArgument;
  if (std::string_view(plane) != "IOService" || !entry->location) return kNotFound;
  const auto size = std::min(entry->location->size(), kNameSize);
  std::memcpy(location, entry->location->data(), size);
  // A location of 127 bytes still gets its terminator, while one of 128 bytes or more fills the
  // buffer with none. The reader must bound itself by the buffer size.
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
  // One byte is kept back for the terminator, so a 200-byte name is cut to 127 bytes and is still
  // a proper C string.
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
  // Both a class that was never recorded and one recorded with an empty superclass end the climb
  // with null.
  if (it == state().superclass_of.end() || it->second.empty()) return nullptr;
  return string_object(it->second);
}
