#include "platform/macos/native/native_registry.h"

#include <algorithm>

namespace corvane::macos::native {

NativeRegistry::NativeRegistry(const FrameworkApi& api)
    : api_(api),
      dictionary_id_(api.CFDictionaryGetTypeID()),
      array_id_(api.CFArrayGetTypeID()),
      string_id_(api.CFStringGetTypeID()),
      number_id_(api.CFNumberGetTypeID()),
      boolean_id_(api.CFBooleanGetTypeID()),
      data_id_(api.CFDataGetTypeID()) {}

void NativeRegistry::cf_release(CfRef object) {
  if (object != nullptr) api_.CFRelease(object);
}

CfRef NativeRegistry::cf_string_create(std::string_view text) {
  const std::string terminated(text);
  return api_.CFStringCreateWithCString(api_.kCFAllocatorDefault, terminated.c_str(),
                                        kCFStringEncodingUTF8);
}

CfRef NativeRegistry::cf_dictionary_create(std::span<const CfRef> keys,
                                           std::span<const CfRef> values) {
  const auto count = static_cast<CFIndex>(std::min(keys.size(), values.size()));
  // The call only reads the two arrays; its parameters are not const-qualified.
  return api_.CFDictionaryCreate(api_.kCFAllocatorDefault, const_cast<const void**>(keys.data()),
                                 const_cast<const void**>(values.data()), count,
                                 api_.kCFTypeDictionaryKeyCallBacks,
                                 api_.kCFTypeDictionaryValueCallBacks);
}

CfRef NativeRegistry::cf_number_create(std::int64_t value) {
  return api_.CFNumberCreate(api_.kCFAllocatorDefault, kCFNumberSInt64Type, &value);
}

CfType NativeRegistry::cf_get_type(CfRef object) {
  const CFTypeID id = api_.CFGetTypeID(object);
  if (id == dictionary_id_) return CfType::kDictionary;
  if (id == array_id_) return CfType::kArray;
  if (id == string_id_) return CfType::kString;
  if (id == number_id_) return CfType::kNumber;
  if (id == boolean_id_) return CfType::kBoolean;
  if (id == data_id_) return CfType::kData;
  return CfType::kOther;
}

std::optional<std::string> NativeRegistry::cf_string_get(CfRef string) {
  const CFIndex length = api_.CFStringGetLength(string);
  const CFIndex size = api_.CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8);
  if (length < 0 || size < 0) return std::nullopt;
  std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
  if (!api_.CFStringGetCString(string, buffer.data(), size + 1, kCFStringEncodingUTF8)) {
    return std::nullopt;
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

bool NativeRegistry::cf_number_is_float(CfRef number) {
  return api_.CFNumberIsFloatType(number) != 0;
}

std::int64_t NativeRegistry::cf_number_get_int64(CfRef number) {
  std::int64_t value = 0;
  api_.CFNumberGetValue(number, kCFNumberSInt64Type, &value);
  return value;
}

double NativeRegistry::cf_number_get_double(CfRef number) {
  double value = 0;
  api_.CFNumberGetValue(number, kCFNumberFloat64Type, &value);
  return value;
}

bool NativeRegistry::cf_boolean_get_value(CfRef boolean) {
  return api_.CFBooleanGetValue(boolean) != 0;
}

std::vector<std::uint8_t> NativeRegistry::cf_data_get_bytes(CfRef data) {
  const CFIndex length = api_.CFDataGetLength(data);
  const std::uint8_t* bytes = api_.CFDataGetBytePtr(data);
  if (length <= 0 || bytes == nullptr) return {};
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

std::vector<CfRef> NativeRegistry::cf_array_get_values(CfRef array) {
  const CFIndex count = api_.CFArrayGetCount(array);
  if (count <= 0) return {};
  std::vector<CfRef> values(static_cast<std::size_t>(count));
  api_.CFArrayGetValues(array, CFRange{0, count}, values.data());
  return values;
}

std::vector<std::pair<CfRef, CfRef>> NativeRegistry::cf_dictionary_get_keys_and_values(CfRef dict) {
  const CFIndex count = api_.CFDictionaryGetCount(dict);
  if (count <= 0) return {};
  std::vector<CfRef> keys(static_cast<std::size_t>(count));
  std::vector<CfRef> values(keys.size());
  api_.CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  std::vector<std::pair<CfRef, CfRef>> members;
  members.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) members.emplace_back(keys[i], values[i]);
  return members;
}

CfRef NativeRegistry::io_service_matching(const char* class_name) {
  return api_.IOServiceMatching(class_name);
}

CfRef NativeRegistry::io_registry_entry_id_matching(std::uint64_t entry_id) {
  return api_.IORegistryEntryIDMatching(entry_id);
}

KernReturn NativeRegistry::io_service_get_matching_services(CfRef matching, IoObject* iterator) {
  *iterator = 0;
  return static_cast<KernReturn>(
      api_.IOServiceGetMatchingServices(kIOMasterPortDefault, matching, iterator));
}

IoObject NativeRegistry::io_iterator_next(IoObject iterator) {
  return api_.IOIteratorNext(iterator);
}

KernReturn NativeRegistry::io_object_release(IoObject object) {
  return static_cast<KernReturn>(api_.IOObjectRelease(object));
}

bool NativeRegistry::io_object_conforms_to(IoObject object, const char* class_name) {
  return api_.IOObjectConformsTo(object, class_name) != 0;
}

KernReturn NativeRegistry::io_registry_entry_create_cf_properties(IoObject entry,
                                                                  CfRef* properties) {
  *properties = nullptr;
  return static_cast<KernReturn>(api_.IORegistryEntryCreateCFProperties(
      entry, properties, api_.kCFAllocatorDefault, kNilOptions));
}

CfRef NativeRegistry::io_registry_entry_create_cf_property(IoObject entry, CfRef key) {
  return api_.IORegistryEntryCreateCFProperty(entry, key, api_.kCFAllocatorDefault, kNilOptions);
}

IoObject NativeRegistry::io_registry_entry_from_path(const char* path) {
  return api_.IORegistryEntryFromPath(kIOMasterPortDefault, path);
}

KernReturn NativeRegistry::io_registry_entry_get_parent_entry(IoObject entry, const char* plane,
                                                              IoObject* parent) {
  *parent = 0;
  return static_cast<KernReturn>(api_.IORegistryEntryGetParentEntry(entry, plane, parent));
}

KernReturn NativeRegistry::io_registry_entry_get_location_in_plane(IoObject entry,
                                                                   const char* plane,
                                                                   IoName& location) {
  return static_cast<KernReturn>(
      api_.IORegistryEntryGetLocationInPlane(entry, plane, location.data()));
}

KernReturn NativeRegistry::io_registry_entry_get_registry_entry_id(IoObject entry,
                                                                   std::uint64_t* entry_id) {
  return static_cast<KernReturn>(api_.IORegistryEntryGetRegistryEntryID(entry, entry_id));
}

KernReturn NativeRegistry::io_registry_entry_get_name(IoObject entry, IoName& name) {
  return static_cast<KernReturn>(api_.IORegistryEntryGetName(entry, name.data()));
}

CfRef NativeRegistry::io_object_copy_class(IoObject object) {
  return api_.IOObjectCopyClass(object);
}

CfRef NativeRegistry::io_object_copy_superclass_for_class(CfRef class_name) {
  return api_.IOObjectCopySuperclassForClass(class_name);
}

NativeMacos::NativeMacos(const std::string& iokit_path, const std::string& corefoundation_path)
    : frameworks_(iokit_path, corefoundation_path) {
  if (frameworks_.available()) native_ = std::make_unique<NativeRegistry>(frameworks_.api());
}

IoRegistry& NativeMacos::registry() {
  if (native_) return *native_;
  return unavailable_;
}

}  // namespace corvane::macos::native
