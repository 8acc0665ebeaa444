#pragma once
#include <memory>
#include <string>

#include "model/io_registry.h"
#include "platform/macos/native/framework_api.h"

namespace corvane::macos::native {

/// The registry seam over the frameworks bound by name: each method is the one C call it is
/// named after (with the master port, the default allocator and no options), nothing more.
class NativeRegistry final : public IoRegistry {
 public:
  /// `api` must be fully bound and outlive this object.
  explicit NativeRegistry(const FrameworkApi& api);

  void cf_release(CfRef object) override;
  CfRef cf_string_create(std::string_view text) override;
  CfRef cf_dictionary_create(std::span<const CfRef> keys, std::span<const CfRef> values) override;
  CfRef cf_number_create(std::int64_t value) override;
  CfType cf_get_type(CfRef object) override;
  std::optional<std::string> cf_string_get(CfRef string) override;
  bool cf_number_is_float(CfRef number) override;
  std::int64_t cf_number_get_int64(CfRef number) override;
  double cf_number_get_double(CfRef number) override;
  bool cf_boolean_get_value(CfRef boolean) override;
  std::vector<std::uint8_t> cf_data_get_bytes(CfRef data) override;
  std::vector<CfRef> cf_array_get_values(CfRef array) override;
  std::vector<std::pair<CfRef, CfRef>> cf_dictionary_get_keys_and_values(CfRef dict) override;

  CfRef io_service_matching(const char* class_name) override;
  CfRef io_registry_entry_id_matching(std::uint64_t entry_id) override;
  KernReturn io_service_get_matching_services(CfRef matching, IoObject* iterator) override;
  IoObject io_iterator_next(IoObject iterator) override;
  KernReturn io_object_release(IoObject object) override;
  bool io_object_conforms_to(IoObject object, const char* class_name) override;
  KernReturn io_registry_entry_create_cf_properties(IoObject entry, CfRef* properties) override;
  CfRef io_registry_entry_create_cf_property(IoObject entry, CfRef key) override;
  IoObject io_registry_entry_from_path(const char* path) override;
  KernReturn io_registry_entry_get_parent_entry(IoObject entry, const char* plane,
                                                IoObject* parent) override;
  KernReturn io_registry_entry_get_location_in_plane(IoObject entry, const char* plane,
                                                     IoName& location) override;
  KernReturn io_registry_entry_get_registry_entry_id(IoObject entry,
                                                     std::uint64_t* entry_id) override;
  KernReturn io_registry_entry_get_name(IoObject entry, IoName& name) override;
  CfRef io_object_copy_class(IoObject object) override;
  CfRef io_object_copy_superclass_for_class(CfRef class_name) override;

 private:
  const FrameworkApi& api_;
  // Each kind's type ID, asked once.
  CFTypeID dictionary_id_;
  CFTypeID array_id_;
  CFTypeID string_id_;
  CFTypeID number_id_;
  CFTypeID boolean_id_;
  CFTypeID data_id_;
};

/// A registry that holds nothing: what the program reads when the frameworks could not be
/// bound. Every matching call finds nothing and every read fails.
class UnavailableRegistry final : public IoRegistry {
 public:
  void cf_release(CfRef) override {}
  CfRef cf_string_create(std::string_view) override { return nullptr; }
  CfRef cf_dictionary_create(std::span<const CfRef>, std::span<const CfRef>) override {
    return nullptr;
  }
  CfRef cf_number_create(std::int64_t) override { return nullptr; }
  CfType cf_get_type(CfRef) override { return CfType::kOther; }
  std::optional<std::string> cf_string_get(CfRef) override { return std::nullopt; }
  bool cf_number_is_float(CfRef) override { return false; }
  std::int64_t cf_number_get_int64(CfRef) override { return 0; }
  double cf_number_get_double(CfRef) override { return 0; }
  bool cf_boolean_get_value(CfRef) override { return false; }
  std::vector<std::uint8_t> cf_data_get_bytes(CfRef) override { return {}; }
  std::vector<CfRef> cf_array_get_values(CfRef) override { return {}; }
  std::vector<std::pair<CfRef, CfRef>> cf_dictionary_get_keys_and_values(CfRef) override {
    return {};
  }
  CfRef io_service_matching(const char*) override { return nullptr; }
  CfRef io_registry_entry_id_matching(std::uint64_t) override { return nullptr; }
  KernReturn io_service_get_matching_services(CfRef, IoObject* iterator) override {
    *iterator = 0;
    return kIOReturnError;
  }
  IoObject io_iterator_next(IoObject) override { return 0; }
  KernReturn io_object_release(IoObject) override { return kIOReturnError; }
  bool io_object_conforms_to(IoObject, const char*) override { return false; }
  KernReturn io_registry_entry_create_cf_properties(IoObject, CfRef* properties) override {
    *properties = nullptr;
    return kIOReturnError;
  }
  CfRef io_registry_entry_create_cf_property(IoObject, CfRef) override { return nullptr; }
  IoObject io_registry_entry_from_path(const char*) override { return 0; }
  KernReturn io_registry_entry_get_parent_entry(IoObject, const char*, IoObject* parent) override {
    *parent = 0;
    return kIOReturnError;
  }
  KernReturn io_registry_entry_get_location_in_plane(IoObject, const char*, IoName&) override {
    return kIOReturnError;
  }
  KernReturn io_registry_entry_get_registry_entry_id(IoObject, std::uint64_t*) override {
    return kIOReturnError;
  }
  KernReturn io_registry_entry_get_name(IoObject, IoName&) override { return kIOReturnError; }
  CfRef io_object_copy_class(IoObject) override { return nullptr; }
  CfRef io_object_copy_superclass_for_class(CfRef) override { return nullptr; }
};

/// The live machine's registry: the frameworks at the two paths, bound by name, and the seam
/// over them; or, when they cannot be bound, the empty registry and the reason.
class NativeMacos {
 public:
  NativeMacos(const std::string& iokit_path, const std::string& corefoundation_path);
  NativeMacos(const NativeMacos&) = delete;
  NativeMacos& operator=(const NativeMacos&) = delete;

  /// Valid while this object lives.
  IoRegistry& registry();
  /// "" when the frameworks are bound; otherwise the one line saying why the I/O Kit is
  /// unavailable.
  const std::string& error() const { return frameworks_.error(); }

 private:
  Frameworks frameworks_;
  std::unique_ptr<NativeRegistry> native_;
  UnavailableRegistry unavailable_;
};

}  // namespace corvane::macos::native
