#include "platform/macos/native/framework_api.h"

namespace corvane::macos::native {

namespace {

/// Binds names of one library, remembering the first that is missing.
class Binder {
 public:
  Binder(const DynamicLibrary& library, const std::string& path, std::string& error)
      : library_(library), path_(path), error_(error) {}

  template <typename F>
  void function(const char* name, F& target) {
    target = reinterpret_cast<F>(find(name));
  }
  /// A variable holding an object reference: its value.
  void value(const char* name, CFTypeRef& target) {
    const auto* variable = static_cast<const CFTypeRef*>(find(name));
    target = variable != nullptr ? *variable : nullptr;
  }
  /// A variable passed by address: its address.
  void address(const char* name, const void*& target) { target = find(name); }

 private:
  void* find(const char* name) {
    if (!error_.empty()) return nullptr;
    void* found = library_.symbol(name);
    if (found == nullptr) error_ = path_ + " has no symbol " + name;
    return found;
  }

  const DynamicLibrary& library_;
  const std::string& path_;
  std::string& error_;
};

}  // namespace

// The field names are the frameworks' own names, so each is written once.
#define CORVANE_BIND_FUNCTION(binder, name) binder.function(#name, api_.name)

Frameworks::Frameworks(const std::string& iokit_path, const std::string& corefoundation_path)
    : corefoundation_(corefoundation_path), iokit_(iokit_path) {
  if (!corefoundation_.loaded()) {
    error_ =
        "the I/O Kit is unavailable: Core Foundation cannot be opened: " + corefoundation_.error();
    return;
  }
  if (!iokit_.loaded()) {
    error_ = "the I/O Kit is unavailable: its library cannot be opened: " + iokit_.error();
    return;
  }
  Binder cf(corefoundation_, corefoundation_path, error_);
  CORVANE_BIND_FUNCTION(cf, CFRelease);
  CORVANE_BIND_FUNCTION(cf, CFGetTypeID);
  CORVANE_BIND_FUNCTION(cf, CFDictionaryGetTypeID);
  CORVANE_BIND_FUNCTION(cf, CFArrayGetTypeID);
  CORVANE_BIND_FUNCTION(cf, CFStringGetTypeID);
  CORVANE_BIND_FUNCTION(cf, CFNumberGetTypeID);
  CORVANE_BIND_FUNCTION(cf, CFBooleanGetTypeID);
  CORVANE_BIND_FUNCTION(cf, CFDataGetTypeID);
  CORVANE_BIND_FUNCTION(cf, CFStringCreateWithCString);
  CORVANE_BIND_FUNCTION(cf, CFStringGetLength);
  CORVANE_BIND_FUNCTION(cf, CFStringGetMaximumSizeForEncoding);
  CORVANE_BIND_FUNCTION(cf, CFStringGetCString);
  CORVANE_BIND_FUNCTION(cf, CFNumberCreate);
  CORVANE_BIND_FUNCTION(cf, CFNumberIsFloatType);
  CORVANE_BIND_FUNCTION(cf, CFNumberGetValue);
  CORVANE_BIND_FUNCTION(cf, CFBooleanGetValue);
  CORVANE_BIND_FUNCTION(cf, CFDataGetLength);
  CORVANE_BIND_FUNCTION(cf, CFDataGetBytePtr);
  CORVANE_BIND_FUNCTION(cf, CFArrayGetCount);
  CORVANE_BIND_FUNCTION(cf, CFArrayGetValues);
  CORVANE_BIND_FUNCTION(cf, CFDictionaryGetCount);
  CORVANE_BIND_FUNCTION(cf, CFDictionaryGetKeysAndValues);
  CORVANE_BIND_FUNCTION(cf, CFDictionaryCreate);
  cf.value("kCFAllocatorDefault", api_.kCFAllocatorDefault);
  cf.value("kCFBooleanTrue", api_.kCFBooleanTrue);
  cf.address("kCFTypeDictionaryKeyCallBacks", api_.kCFTypeDictionaryKeyCallBacks);
  cf.address("kCFTypeDictionaryValueCallBacks", api_.kCFTypeDictionaryValueCallBacks);

  Binder io(iokit_, iokit_path, error_);
  CORVANE_BIND_FUNCTION(io, IOServiceMatching);
  CORVANE_BIND_FUNCTION(io, IORegistryEntryIDMatching);
  CORVANE_BIND_FUNCTION(io, IOServiceGetMatchingServices);
  CORVANE_BIND_FUNCTION(io, IOIteratorNext);
  CORVANE_BIND_FUNCTION(io, IOObjectRelease);
  CORVANE_BIND_FUNCTION(io, IOObjectConformsTo);
  CORVANE_BIND_FUNCTION(io, IORegistryEntryCreateCFProperties);
  CORVANE_BIND_FUNCTION(io, IORegistryEntryCreateCFProperty);
  CORVANE_BIND_FUNCTION(io, IORegistryEntryFromPath);
  CORVANE_BIND_FUNCTION(io, IORegistryEntryGetParentEntry);
  CORVANE_BIND_FUNCTION(io, IORegistryEntryGetLocationInPlane);
  CORVANE_BIND_FUNCTION(io, IORegistryEntryGetRegistryEntryID);
  CORVANE_BIND_FUNCTION(io, IORegistryEntryGetName);
  CORVANE_BIND_FUNCTION(io, IOObjectCopyClass);
  CORVANE_BIND_FUNCTION(io, IOObjectCopySuperclassForClass);
  if (!error_.empty()) {
    // Half a binding is no binding: nothing of it may be called.
    api_ = FrameworkApi{};
    error_ = "the I/O Kit is unavailable: " + error_;
  }
}

#undef CORVANE_BIND_FUNCTION

}  // namespace corvane::macos::native
