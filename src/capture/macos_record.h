#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/recorder.h"
#include "model/io_registry.h"

namespace corvane {

/// Record mode's registry: answers every call with what `inner` answers and notes, for each
/// entry the program obtains (from a matching walk, a path look-up or a parent look-up), what
/// the capture's `macos` section holds of it: its ID, name, class chain, location, properties
/// (without serial numbers and UUIDs), the paths it was looked up by and, when the program
/// asked, its parent. What it reads for this on its own it gives back itself.
class RecordingIoRegistry final : public IoRegistry {
 public:
  /// Adds the `macos` section to `recorder` for as long as this object lives.
  RecordingIoRegistry(IoRegistry& inner, CaptureRecorder& recorder);
  ~RecordingIoRegistry() override;
  RecordingIoRegistry(const RecordingIoRegistry&) = delete;
  RecordingIoRegistry& operator=(const RecordingIoRegistry&) = delete;

  /// The `macos` section as noted so far. Entries come in an order that keeps every matching
  /// result in its iterator's order (the earlier result wins where two disagree); entries met
  /// otherwise keep the order they were met in.
  CaptureJson section() const;

  void cf_release(CfRef object) override { inner_.cf_release(object); }
  CfRef cf_string_create(std::string_view text) override { return inner_.cf_string_create(text); }
  CfRef cf_dictionary_create(std::span<const CfRef> keys, std::span<const CfRef> values) override {
    return inner_.cf_dictionary_create(keys, values);
  }
  CfRef cf_number_create(std::int64_t value) override { return inner_.cf_number_create(value); }
  CfType cf_get_type(CfRef object) override { return inner_.cf_get_type(object); }
  std::optional<std::string> cf_string_get(CfRef string) override {
    return inner_.cf_string_get(string);
  }
  bool cf_number_is_float(CfRef number) override { return inner_.cf_number_is_float(number); }
  std::int64_t cf_number_get_int64(CfRef number) override {
    return inner_.cf_number_get_int64(number);
  }
  double cf_number_get_double(CfRef number) override { return inner_.cf_number_get_double(number); }
  bool cf_boolean_get_value(CfRef boolean) override { return inner_.cf_boolean_get_value(boolean); }
  std::vector<std::uint8_t> cf_data_get_bytes(CfRef data) override {
    return inner_.cf_data_get_bytes(data);
  }
  std::vector<CfRef> cf_array_get_values(CfRef array) override {
    return inner_.cf_array_get_values(array);
  }
  std::vector<std::pair<CfRef, CfRef>> cf_dictionary_get_keys_and_values(CfRef dict) override {
    return inner_.cf_dictionary_get_keys_and_values(dict);
  }
  CfRef io_service_matching(const char* class_name) override {
    return inner_.io_service_matching(class_name);
  }
  CfRef io_registry_entry_id_matching(std::uint64_t entry_id) override {
    return inner_.io_registry_entry_id_matching(entry_id);
  }
  KernReturn io_service_get_matching_services(CfRef matching, IoObject* iterator) override;
  IoObject io_iterator_next(IoObject iterator) override;
  KernReturn io_object_release(IoObject object) override;
  bool io_object_conforms_to(IoObject object, const char* class_name) override {
    return inner_.io_object_conforms_to(object, class_name);
  }
  KernReturn io_registry_entry_create_cf_properties(IoObject entry, CfRef* properties) override {
    return inner_.io_registry_entry_create_cf_properties(entry, properties);
  }
  CfRef io_registry_entry_create_cf_property(IoObject entry, CfRef key) override {
    return inner_.io_registry_entry_create_cf_property(entry, key);
  }
  IoObject io_registry_entry_from_path(const char* path) override;
  KernReturn io_registry_entry_get_parent_entry(IoObject entry, const char* plane,
                                                IoObject* parent) override;
  KernReturn io_registry_entry_get_location_in_plane(IoObject entry, const char* plane,
                                                     IoName& location) override {
    return inner_.io_registry_entry_get_location_in_plane(entry, plane, location);
  }
  KernReturn io_registry_entry_get_registry_entry_id(IoObject entry,
                                                     std::uint64_t* entry_id) override {
    return inner_.io_registry_entry_get_registry_entry_id(entry, entry_id);
  }
  KernReturn io_registry_entry_get_name(IoObject entry, IoName& name) override {
    return inner_.io_registry_entry_get_name(entry, name);
  }
  CfRef io_object_copy_class(IoObject object) override {
    return inner_.io_object_copy_class(object);
  }
  CfRef io_object_copy_superclass_for_class(CfRef class_name) override {
    return inner_.io_object_copy_superclass_for_class(class_name);
  }

 private:
  struct Noted {
    CaptureJson entry;  // id, name, class, superclasses, location, properties
    std::optional<std::uint64_t> parent;
    std::vector<std::string> paths;
  };

  /// Notes the entry behind a handle the program just obtained; its ID, or absent when the
  /// registry does not tell it.
  std::optional<std::uint64_t> note(IoObject entry);
  /// The entry as the capture writes it, read through `inner_`.
  CaptureJson read_entry(IoObject entry, std::uint64_t id);

  IoRegistry& inner_;
  CaptureRecorder& recorder_;
  std::map<std::uint64_t, Noted> entries_;
  std::vector<std::uint64_t> met_;         // IDs in the order first met
  std::map<IoObject, std::size_t> walks_;  // live iterator → its result in results_
  std::vector<std::vector<std::uint64_t>> results_;
};

}  // namespace corvane
