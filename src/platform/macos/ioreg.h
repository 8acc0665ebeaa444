#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/io_registry.h"

namespace corvane::macos {

struct NativeValue;
struct NativeMember;
/// A converted dictionary: text keys in the dictionary's enumeration order. Its members are a
/// class of their own, not a std::pair: a pair of a type still being defined cannot be named
/// inside that type by every compiler.
using NativeMap = std::vector<NativeMember>;
using NativeList = std::vector<NativeValue>;
/// A converted data object.
using ByteString = std::vector<std::uint8_t>;

/// A registry value after conversion: map, list, text, integer, real, truth value or bytes.
struct NativeValue {
  std::variant<NativeMap, NativeList, std::string, std::int64_t, double, bool, ByteString> value;

  const NativeMap* map() const { return std::get_if<NativeMap>(&value); }
  const NativeList* list() const { return std::get_if<NativeList>(&value); }
  const std::string* text() const { return std::get_if<std::string>(&value); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
  const double* real() const { return std::get_if<double>(&value); }
  const bool* truth() const { return std::get_if<bool>(&value); }
  const ByteString* bytes() const { return std::get_if<ByteString>(&value); }
};

/// One member of a converted dictionary.
struct NativeMember {
  std::string first;
  NativeValue second;
};

/// The first member named `key`, or nullptr.
const NativeValue* find(const NativeMap& map, std::string_view key);

/// A Core Foundation object the caller owns, given back exactly once when this goes.
class CfOwned {
 public:
  CfOwned() = default;
  CfOwned(IoRegistry& registry, CfRef object) : registry_(&registry), object_(object) {}
  CfOwned(CfOwned&& other) noexcept { swap(other); }
  CfOwned& operator=(CfOwned&& other) noexcept {
    CfOwned(std::move(other)).swap(*this);
    return *this;
  }
  CfOwned(const CfOwned&) = delete;
  CfOwned& operator=(const CfOwned&) = delete;
  ~CfOwned() {
    if (object_ != nullptr) registry_->cf_release(object_);
  }

  CfRef get() const { return object_; }
  /// Hands the reference over to a call that consumes it.
  CfRef release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  void swap(CfOwned& other) noexcept {
    std::swap(registry_, other.registry_);
    std::swap(object_, other.object_);
  }
  IoRegistry* registry_ = nullptr;
  CfRef object_ = nullptr;
};

/// A registry handle the caller owns, given back exactly once with `IOObjectRelease`.
class IoOwned {
 public:
  IoOwned() = default;
  IoOwned(IoRegistry& registry, IoObject object) : registry_(&registry), object_(object) {}
  IoOwned(IoOwned&& other) noexcept { swap(other); }
  IoOwned& operator=(IoOwned&& other) noexcept {
    IoOwned(std::move(other)).swap(*this);
    return *this;
  }
  IoOwned(const IoOwned&) = delete;
  IoOwned& operator=(const IoOwned&) = delete;
  ~IoOwned() { reset(); }

  IoObject get() const { return object_; }
  explicit operator bool() const { return object_ != 0; }
  /// Gives the handle back now.
  void reset() {
    if (object_ != 0) registry_->io_object_release(std::exchange(object_, 0));
  }

 private:
  void swap(IoOwned& other) noexcept {
    std::swap(registry_, other.registry_);
    std::swap(object_, other.object_);
  }
  IoRegistry* registry_ = nullptr;
  IoObject object_ = 0;
};

/// The lazy walk over an iterator: nothing is asked of the registry until the first `next`.
/// The iterator is given back at its first 0, or when a walk abandoned early goes away; no
/// `IOIteratorNext` is made after the caller stops asking.
class IoWalk {
 public:
  IoWalk(IoRegistry& registry, IoObject iterator)
      : registry_(&registry), iterator_(registry, iterator) {}

  /// The next entry, owned by the caller; absent at the end.
  std::optional<IoOwned> next();

 private:
  IoRegistry* registry_;
  IoOwned iterator_;
  bool done_ = false;
};

/// `ioiterator_to_list`: the walk over `iterator`, which it owns from now on.
IoWalk ioiterator_to_list(IoRegistry& registry, IoObject iterator);

/// `corefoundation_to_native`: converts a property dictionary or a single value and gives the
/// object back with one `CFRelease`; absent in, absent out (nothing released). Kinds the
/// program does not know are left out of the maps and lists that hold them.
std::optional<NativeValue> corefoundation_to_native(IoRegistry& registry, CfRef object);

/// The UTF-8 decoding of a name buffer failed.
class NameDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// `ioname_t_to_str`: the bytes before the first NUL (all 128 when there is none) as UTF-8.
/// Throws NameDecodeError when they are not valid UTF-8.
std::string ioname_t_to_str(const IoName& name);

/// A matching dictionary's members: text keys to text values.
using MatchingMap = std::vector<std::pair<std::string, std::string>>;

/// `IOServiceGetMatchingServices` over a dictionary built from `matching`, as a walk.
IoWalk matching_services(IoRegistry& registry, const MatchingMap& matching);
/// `IOServiceGetMatchingServices` over `IOServiceMatching(class_name)`, as a walk.
IoWalk matching_class(IoRegistry& registry, const char* class_name);

/// All properties of `entry` as a map; absent when they cannot be read.
std::optional<NativeMap> entry_properties(IoRegistry& registry, IoObject entry);
/// One property of `entry`; absent when the entry lacks it.
std::optional<NativeValue> entry_property(IoRegistry& registry, IoObject entry,
                                          std::string_view key);

}  // namespace corvane::macos
