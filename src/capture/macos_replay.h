#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "capture/capture_problem.h"
#include "model/io_registry.h"

namespace corvane {

/// The first thing wrong with a capture's `macos` section, or nothing. Pointers start with
/// "/macos". Besides the shape of every member, it checks that entry IDs are unique, that each
/// `parent` names an entry of the capture and that a `location` fits the 128-byte buffer.
std::optional<CaptureProblem> check_macos_section(const nlohmann::ordered_json& section);

/// The I/O Kit registry answered from a checked `macos` section. Every handle and Core
/// Foundation object it hands out is counted until it is given back, so that tests can see that
/// each is given back exactly once; a release of something not held, or a use of a released
/// object, is recorded as a fault instead of doing harm.
class IoRegistryReplay final : public IoRegistry {
 public:
  /// `section` must have passed `check_macos_section`.
  explicit IoRegistryReplay(const nlohmann::ordered_json& section);
  ~IoRegistryReplay() override = default;

  /// Handles and CF objects handed out so far.
  std::size_t handed_out() const { return handed_out_; }
  /// Handles and CF objects given back so far (a consumed matching dictionary included).
  std::size_t given_back() const { return given_back_; }
  /// Handles and CF objects handed out and not yet given back.
  std::size_t outstanding() const { return handed_out_ - given_back_; }
  /// Releases of things not held and uses of released ones, in order.
  const std::vector<std::string>& faults() const { return faults_; }
  /// Calls to `io_iterator_next` so far.
  std::size_t iterator_steps() const { return iterator_steps_; }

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
  struct Entry {
    std::uint64_t id = 0;
    std::string name;
    std::string class_name;
    std::vector<std::string> superclasses;
    std::optional<std::uint64_t> parent;
    std::optional<std::string> location;  // bytes
    std::vector<std::string> paths;
    nlohmann::ordered_json properties;  // null: reading fails
  };
  struct CfNode {
    CfType type = CfType::kOther;
    bool is_float = false;
    std::int64_t integer = 0;
    double real = 0;
    bool truth = false;
    std::string text;                                  // string, or data bytes
    std::vector<CfNode*> items;                        // array
    std::vector<std::pair<CfNode*, CfNode*>> members;  // dictionary
    CfNode* root = nullptr;  // the object that was handed out; nodes inside it are borrowed
    bool live = false;       // roots only: handed out and not yet released
  };
  struct Handle {
    bool iterator = false;
    std::size_t entry = 0;             // entries_ index (entry handles)
    std::vector<std::size_t> matches;  // iterator handles
    std::size_t position = 0;
  };

  CfNode* node(CfType type);
  CfNode* from_json(const nlohmann::ordered_json& value);
  CfNode* clone(const CfNode* source);
  CfRef hand_out(CfNode* root);
  /// The node behind a reference that is in use, or nullptr (recorded as a fault).
  const CfNode* use(CfRef object, const char* call);
  IoObject new_handle(Handle handle);
  /// The entry behind a live entry handle, or nullptr (recorded as a fault unless 0).
  const Entry* entry_of(IoObject object, const char* call);
  bool conforms(const Entry& entry, std::string_view class_name) const;
  bool matches(const Entry& entry, const CfNode& dictionary) const;
  std::optional<std::size_t> index_of(std::uint64_t id) const;

  std::vector<Entry> entries_;
  std::deque<CfNode> nodes_;  // never freed: a released object stays readable to spot misuse
  std::unordered_set<const CfNode*> known_;
  std::map<IoObject, Handle> handles_;
  /// Each class met in an entry's chain and its superclass ("" for the root of a chain).
  std::map<std::string, std::string, std::less<>> superclass_of_;
  IoObject next_handle_ = 0x1003;
  std::size_t handed_out_ = 0;
  std::size_t given_back_ = 0;
  std::size_t iterator_steps_ = 0;
  std::vector<std::string> faults_;
};

}  // namespace corvane
