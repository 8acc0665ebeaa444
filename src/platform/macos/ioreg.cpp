#include "platform/macos/ioreg.h"

#include "sys/utf8.h"

namespace corvane::macos {

namespace {

// Property dictionaries nest a few levels at most; this only stops a dictionary that holds
// itself.
constexpr int kMaxDepth = 64;

std::optional<NativeValue> convert(IoRegistry& registry, CfRef object, int depth) {
  if (object == nullptr || depth > kMaxDepth) return std::nullopt;
  switch (registry.cf_get_type(object)) {
    case CfType::kDictionary: {
      NativeMap map;
      for (const auto& [key, value] : registry.cf_dictionary_get_keys_and_values(object)) {
        if (registry.cf_get_type(key) != CfType::kString) continue;
        auto name = registry.cf_string_get(key);
        auto converted = convert(registry, value, depth + 1);
        if (name && converted) map.push_back({std::move(*name), std::move(*converted)});
      }
      return NativeValue{std::move(map)};
    }
    case CfType::kArray: {
      NativeList list;
      for (const auto value : registry.cf_array_get_values(object)) {
        if (auto converted = convert(registry, value, depth + 1)) {
          list.push_back(std::move(*converted));
        }
      }
      return NativeValue{std::move(list)};
    }
    case CfType::kString:
      return NativeValue{registry.cf_string_get(object).value_or(std::string())};
    case CfType::kNumber:
      if (registry.cf_number_is_float(object)) {
        return NativeValue{registry.cf_number_get_double(object)};
      }
      return NativeValue{registry.cf_number_get_int64(object)};
    case CfType::kBoolean:
      return NativeValue{registry.cf_boolean_get_value(object)};
    case CfType::kData:
      return NativeValue{registry.cf_data_get_bytes(object)};
    case CfType::kOther:
      break;
  }
  return std::nullopt;
}

}  // namespace

const NativeValue* find(const NativeMap& map, std::string_view key) {
  for (const auto& [name, value] : map) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<IoOwned> IoWalk::next() {
  if (done_) return std::nullopt;
  const IoObject entry = registry_->io_iterator_next(iterator_.get());
  if (entry == 0) {
    done_ = true;
    iterator_.reset();
    return std::nullopt;
  }
  return IoOwned(*registry_, entry);
}

IoWalk ioiterator_to_list(IoRegistry& registry, IoObject iterator) {
  return IoWalk(registry, iterator);
}

std::optional<NativeValue> corefoundation_to_native(IoRegistry& registry, CfRef object) {
  if (object == nullptr) return std::nullopt;
  const CfOwned owned(registry, object);
  return convert(registry, owned.get(), 0);
}

std::string ioname_t_to_str(const IoName& name) {
  std::size_t length = 0;
  while (length < name.size() && name[length] != '\0') ++length;
  const std::string_view text(name.data(), length);
  if (to_valid_utf8(text) != text) {
    throw NameDecodeError("'utf-8' codec can't decode the name buffer: invalid byte sequence");
  }
  return std::string(text);
}

IoWalk matching_services(IoRegistry& registry, const MatchingMap& matching) {
  std::vector<CfOwned> owned;
  std::vector<CfRef> keys, values;
  for (const auto& [key, value] : matching) {
    keys.push_back(owned.emplace_back(registry, registry.cf_string_create(key)).get());
    values.push_back(owned.emplace_back(registry, registry.cf_string_create(value)).get());
  }
  CfOwned dictionary(registry, registry.cf_dictionary_create(keys, values));
  IoObject iterator = 0;
  registry.io_service_get_matching_services(dictionary.release(), &iterator);
  return ioiterator_to_list(registry, iterator);
}

IoWalk matching_class(IoRegistry& registry, const char* class_name) {
  CfOwned dictionary(registry, registry.io_service_matching(class_name));
  IoObject iterator = 0;
  registry.io_service_get_matching_services(dictionary.release(), &iterator);
  return ioiterator_to_list(registry, iterator);
}

std::optional<NativeMap> entry_properties(IoRegistry& registry, IoObject entry) {
  CfRef properties = nullptr;
  registry.io_registry_entry_create_cf_properties(entry, &properties);
  auto native = corefoundation_to_native(registry, properties);
  if (!native || !native->map()) return std::nullopt;
  return std::move(std::get<NativeMap>(native->value));
}

std::optional<NativeValue> entry_property(IoRegistry& registry, IoObject entry,
                                          std::string_view key) {
  const CfOwned name(registry, registry.cf_string_create(key));
  return corefoundation_to_native(registry,
                                  registry.io_registry_entry_create_cf_property(entry, name.get()));
}

}  // namespace corvane::macos
