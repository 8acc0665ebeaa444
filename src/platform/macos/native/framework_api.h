#pragma once
// The I/O Kit and Core Foundation functions the program calls, with types of our own that
// match the frameworks' C declarations on every Mac (LP64: `long` is 64 bits). Nothing here
// comes from Apple's headers, so the binding builds and runs on any system against any library
// that exports these names.
#include <cstdint>
#include <memory>
#include <string>

#include "sys/dynamic_library.h"

namespace corvane::macos::native {

// Core Foundation's scalar types.
using CFTypeRef = const void*;
using CFIndex = long;
using CFTypeID = unsigned long;
using CFStringEncoding = std::uint32_t;
using CFNumberType = CFIndex;
using Boolean = unsigned char;
struct CFRange {
  CFIndex location;
  CFIndex length;
};

// The I/O Kit's scalar types.
using io_object_t = std::uint32_t;
using mach_port_t = std::uint32_t;
using kern_return_t = std::int32_t;
using IOOptionBits = std::uint32_t;
using boolean_t = int;

inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFNumberType kCFNumberSInt64Type = 4;
inline constexpr CFNumberType kCFNumberFloat64Type = 6;
inline constexpr mach_port_t kIOMasterPortDefault = 0;
inline constexpr IOOptionBits kNilOptions = 0;

/// Every function and constant bound by name; all are set once `bind` succeeds.
struct FrameworkApi {
  // Core Foundation: objects and their type IDs.
  void (*CFRelease)(CFTypeRef) = nullptr;
  CFTypeID (*CFGetTypeID)(CFTypeRef) = nullptr;
  CFTypeID (*CFDictionaryGetTypeID)() = nullptr;
  CFTypeID (*CFArrayGetTypeID)() = nullptr;
  CFTypeID (*CFStringGetTypeID)() = nullptr;
  CFTypeID (*CFNumberGetTypeID)() = nullptr;
  CFTypeID (*CFBooleanGetTypeID)() = nullptr;
  CFTypeID (*CFDataGetTypeID)() = nullptr;
  // Strings.
  CFTypeRef (*CFStringCreateWithCString)(CFTypeRef, const char*, CFStringEncoding) = nullptr;
  CFIndex (*CFStringGetLength)(CFTypeRef) = nullptr;
  CFIndex (*CFStringGetMaximumSizeForEncoding)(CFIndex, CFStringEncoding) = nullptr;
  Boolean (*CFStringGetCString)(CFTypeRef, char*, CFIndex, CFStringEncoding) = nullptr;
  // Numbers, booleans, data.
  CFTypeRef (*CFNumberCreate)(CFTypeRef, CFNumberType, const void*) = nullptr;
  Boolean (*CFNumberIsFloatType)(CFTypeRef) = nullptr;
  Boolean (*CFNumberGetValue)(CFTypeRef, CFNumberType, void*) = nullptr;
  Boolean (*CFBooleanGetValue)(CFTypeRef) = nullptr;
  CFIndex (*CFDataGetLength)(CFTypeRef) = nullptr;
  const std::uint8_t* (*CFDataGetBytePtr)(CFTypeRef) = nullptr;
  // Arrays and dictionaries.
  CFIndex (*CFArrayGetCount)(CFTypeRef) = nullptr;
  void (*CFArrayGetValues)(CFTypeRef, CFRange, const void**) = nullptr;
  CFIndex (*CFDictionaryGetCount)(CFTypeRef) = nullptr;
  void (*CFDictionaryGetKeysAndValues)(CFTypeRef, const void**, const void**) = nullptr;
  CFTypeRef (*CFDictionaryCreate)(CFTypeRef, const void**, const void**, CFIndex, const void*,
                                  const void*) = nullptr;
  // Core Foundation's constants: the values of its exported variables, and the addresses of
  // the two callback structures (passed by address, never read here).
  CFTypeRef kCFAllocatorDefault = nullptr;
  CFTypeRef kCFBooleanTrue = nullptr;
  const void* kCFTypeDictionaryKeyCallBacks = nullptr;
  const void* kCFTypeDictionaryValueCallBacks = nullptr;

  // The I/O Kit.
  CFTypeRef (*IOServiceMatching)(const char*) = nullptr;
  CFTypeRef (*IORegistryEntryIDMatching)(std::uint64_t) = nullptr;
  kern_return_t (*IOServiceGetMatchingServices)(mach_port_t, CFTypeRef, io_object_t*) = nullptr;
  io_object_t (*IOIteratorNext)(io_object_t) = nullptr;
  kern_return_t (*IOObjectRelease)(io_object_t) = nullptr;
  boolean_t (*IOObjectConformsTo)(io_object_t, const char*) = nullptr;
  kern_return_t (*IORegistryEntryCreateCFProperties)(io_object_t, CFTypeRef*, CFTypeRef,
                                                     IOOptionBits) = nullptr;
  CFTypeRef (*IORegistryEntryCreateCFProperty)(io_object_t, CFTypeRef, CFTypeRef,
                                               IOOptionBits) = nullptr;
  io_object_t (*IORegistryEntryFromPath)(mach_port_t, const char*) = nullptr;
  kern_return_t (*IORegistryEntryGetParentEntry)(io_object_t, const char*, io_object_t*) = nullptr;
  kern_return_t (*IORegistryEntryGetLocationInPlane)(io_object_t, const char*, char*) = nullptr;
  kern_return_t (*IORegistryEntryGetRegistryEntryID)(io_object_t, std::uint64_t*) = nullptr;
  kern_return_t (*IORegistryEntryGetName)(io_object_t, char*) = nullptr;
  CFTypeRef (*IOObjectCopyClass)(io_object_t) = nullptr;
  CFTypeRef (*IOObjectCopySuperclassForClass)(CFTypeRef) = nullptr;
};

/// The two frameworks opened and every name of FrameworkApi bound, or why not.
class Frameworks {
 public:
  /// Opens the libraries at the two paths and binds every name. Never throws for a missing
  /// library or name: `available()` is then false and `error()` names the first thing missing.
  Frameworks(const std::string& iokit_path, const std::string& corefoundation_path);

  bool available() const { return error_.empty(); }
  /// "" when available; otherwise one line naming the library and what it lacks.
  const std::string& error() const { return error_; }
  /// The bound functions; only to be called when `available()`.
  const FrameworkApi& api() const { return api_; }

 private:
  DynamicLibrary corefoundation_;
  DynamicLibrary iokit_;
  FrameworkApi api_;
  std::string error_;
};

}  // namespace corvane::macos::native
