#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/command_runner.h"

namespace corvane {

/// An I/O Kit object handle (`io_object_t`): a registry entry or an iterator. 0 is the null
/// handle.
using IoObject = std::uint32_t;
/// A status code (`kern_return_t`); 0 is success. No caller examines it.
using KernReturn = std::uint32_t;
/// A Core Foundation object reference (`CFTypeRef`), opaque; nullptr is the null reference.
using CfRef = const void*;
/// An `io_name_t`: a 128-byte buffer holding a NUL-terminated name.
using IoName = std::array<char, 128>;

inline constexpr KernReturn kIOReturnSuccess = 0;
inline constexpr KernReturn kIOReturnError = 0xe00002bc;
inline constexpr KernReturn kIOReturnNoDevice = 0xe00002c0;
inline constexpr KernReturn kIOReturnNotFound = 0xe00002f0;
inline constexpr KernReturn kIOReturnBadArgument = 0xe00002c2;

/// The Core Foundation kinds the program tells apart (`CFGetTypeID` compared with each kind's
/// type ID); everything else is kOther.
enum class CfType { kOther, kDictionary, kArray, kString, kNumber, kBoolean, kData };

/// The I/O Kit and Core Foundation calls the program makes, one method per C function, with
/// the master port `kIOMasterPortDefault`, the allocator `kCFAllocatorDefault` and the options
/// `kNilOptions` filled in. Objects follow the frameworks' own ownership rules: what a Create or
/// Copy call, a matching call, `IOIteratorNext`, `IORegistryEntryFromPath` or
/// `IORegistryEntryGetParentEntry` hands out belongs to the caller, who gives it back once with
/// `cf_release` / `io_object_release`; what a Get accessor hands out is borrowed from its
/// container. An implementation holds no logic of the program: it binds the frameworks by name,
/// replays a capture, or is a test fake.
class IoRegistry {
 public:
  virtual ~IoRegistry() = default;

  // --- Core Foundation -------------------------------------------------------------------

  /// `CFRelease`.
  virtual void cf_release(CfRef object) = 0;
  /// `CFStringCreateWithCString` with UTF-8 text; owned by the caller.
  virtual CfRef cf_string_create(std::string_view text) = 0;
  /// `CFDictionaryCreate` with the CF type callbacks (keys and values are retained by the
  /// dictionary, so the caller still releases its own); owned by the caller.
  virtual CfRef cf_dictionary_create(std::span<const CfRef> keys,
                                     std::span<const CfRef> values) = 0;
  /// `CFNumberCreate` with `kCFNumberSInt64Type`; owned by the caller.
  virtual CfRef cf_number_create(std::int64_t value) = 0;
  /// `CFGetTypeID`, named by kind.
  virtual CfType cf_get_type(CfRef object) = 0;
  /// `CFStringGetCString` as UTF-8; absent when the string cannot be converted.
  virtual std::optional<std::string> cf_string_get(CfRef string) = 0;
  /// `CFNumberIsFloatType`.
  virtual bool cf_number_is_float(CfRef number) = 0;
  /// `CFNumberGetValue` with `kCFNumberSInt64Type`.
  virtual std::int64_t cf_number_get_int64(CfRef number) = 0;
  /// `CFNumberGetValue` with `kCFNumberFloat64Type`.
  virtual double cf_number_get_double(CfRef number) = 0;
  /// `CFBooleanGetValue`.
  virtual bool cf_boolean_get_value(CfRef boolean) = 0;
  /// `CFDataGetLength` and `CFDataGetBytePtr`: a copy of the bytes.
  virtual std::vector<std::uint8_t> cf_data_get_bytes(CfRef data) = 0;
  /// `CFArrayGetCount` and `CFArrayGetValues`: borrowed values, in order.
  virtual std::vector<CfRef> cf_array_get_values(CfRef array) = 0;
  /// `CFDictionaryGetCount` and `CFDictionaryGetKeysAndValues`: borrowed keys and values, in
  /// the dictionary's enumeration order.
  virtual std::vector<std::pair<CfRef, CfRef>> cf_dictionary_get_keys_and_values(CfRef dict) = 0;

  // --- I/O Kit ---------------------------------------------------------------------------

  /// `IOServiceMatching`: a dictionary matching every instance of the class; owned by the
  /// caller.
  virtual CfRef io_service_matching(const char* class_name) = 0;
  /// `IORegistryEntryIDMatching`; owned by the caller.
  virtual CfRef io_registry_entry_id_matching(std::uint64_t entry_id) = 0;
  /// `IOServiceGetMatchingServices`. Consumes one reference to `matching`, as the framework
  /// does. `iterator` receives the iterator (0 when the call fails).
  virtual KernReturn io_service_get_matching_services(CfRef matching, IoObject* iterator) = 0;
  /// `IOIteratorNext`: the next entry, owned by the caller; 0 at the end.
  virtual IoObject io_iterator_next(IoObject iterator) = 0;
  /// `IOObjectRelease`.
  virtual KernReturn io_object_release(IoObject object) = 0;
  /// `IOObjectConformsTo`.
  virtual bool io_object_conforms_to(IoObject object, const char* class_name) = 0;
  /// `IORegistryEntryCreateCFProperties`: `properties` receives a fresh dictionary owned by
  /// the caller, or nullptr when the read fails.
  virtual KernReturn io_registry_entry_create_cf_properties(IoObject entry, CfRef* properties) = 0;
  /// `IORegistryEntryCreateCFProperty`: a fresh value owned by the caller, nullptr when the
  /// entry lacks the property.
  virtual CfRef io_registry_entry_create_cf_property(IoObject entry, CfRef key) = 0;
  /// `IORegistryEntryFromPath`: the entry at `path`, owned by the caller; 0 when none.
  virtual IoObject io_registry_entry_from_path(const char* path) = 0;
  /// `IORegistryEntryGetParentEntry`: `parent` receives the parent (owned by the caller), 0
  /// above the root or when the call fails.
  virtual KernReturn io_registry_entry_get_parent_entry(IoObject entry, const char* plane,
                                                        IoObject* parent) = 0;
  /// `IORegistryEntryGetLocationInPlane`: the location, NUL-terminated within the buffer; the
  /// buffer is left as it was when the call fails.
  virtual KernReturn io_registry_entry_get_location_in_plane(IoObject entry, const char* plane,
                                                             IoName& location) = 0;
  /// `IORegistryEntryGetRegistryEntryID`.
  virtual KernReturn io_registry_entry_get_registry_entry_id(IoObject entry,
                                                             std::uint64_t* entry_id) = 0;

  /// `IORegistryEntryGetName`: the entry's name, NUL-terminated within the buffer. The USB step
  /// takes a port's key and an Apple silicon controller's name from it.
  virtual KernReturn io_registry_entry_get_name(IoObject entry, IoName& name) = 0;

  // --- Only record mode asks these --------------------------------------------------------

  /// `IOObjectCopyClass`: the object's class name as a string owned by the caller; nullptr
  /// when the object is not one.
  virtual CfRef io_object_copy_class(IoObject object) = 0;
  /// `IOObjectCopySuperclassForClass`: the superclass's name, owned by the caller; nullptr
  /// for `OSObject` and for a class the registry does not know.
  virtual CfRef io_object_copy_superclass_for_class(CfRef class_name) = 0;
};

/// What the macOS manager reads the machine through.
struct MacBackends {
  IoRegistry& registry;
  CommandRunner& runner;
};

}  // namespace corvane
