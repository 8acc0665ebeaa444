#include "capture/windows_recorder.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "capture/windows_replay.h"
#include "sys/text.h"
#include "sys/utf8.h"

namespace corvane {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && to_lower(a) == to_lower(b);
}

struct ClassProperties {
  std::string_view name;
  std::span<const std::string_view> properties;
};

constexpr std::string_view kProcessor[] = {"Manufacturer", "Name", "NumberOfCores",
                                           "NumberOfLogicalProcessors"};
constexpr std::string_view kBoard[] = {"Product", "Manufacturer"};
constexpr std::string_view kNamed[] = {"Name", "PNPDeviceID"};
constexpr std::string_view kMemory[] = {"BankLabel",    "Capacity",         "DeviceLocator",
                                        "Manufacturer", "SMBIOSMemoryType", "ConfiguredClockSpeed",
                                        "PartNumber"};
constexpr std::string_view kInput[] = {"Description", "PNPDeviceID"};
constexpr std::string_view kEntity[] = {"Name", "PNPDeviceID", "CompatibleID"};
constexpr std::string_view kDisk[] = {"FriendlyName", "MediaType", "BusType"};

// The WMI properties a capture holds: those the program reads, none with a serial number.
constexpr ClassProperties kRecorded[] = {
    {"Win32_Processor", kProcessor},   {"Win32_BaseBoard", kBoard},
    {"Win32_VideoController", kNamed}, {"Win32_PhysicalMemory", kMemory},
    {"Win32_NetworkAdapter", kNamed},  {"Win32_SoundDevice", kNamed},
    {"Win32_Keyboard", kInput},        {"Win32_PointingDevice", kInput},
    {"Win32_PnPEntity", kEntity},      {"MSFT_PhysicalDisk", kDisk},
};

struct HresultName {
  std::uint32_t hresult;
  std::string_view name;
};

constexpr HresultName kHresultNames[] = {
    {0x80041001, "WBEM_E_FAILED"},
    {0x80041002, "WBEM_E_NOT_FOUND"},
    {0x80041003, "WBEM_E_ACCESS_DENIED"},
    {0x80041004, "WBEM_E_PROVIDER_FAILURE"},
    {0x80041005, "WBEM_E_TYPE_MISMATCH"},
    {0x80041006, "WBEM_E_OUT_OF_MEMORY"},
    {0x80041008, "WBEM_E_INVALID_PARAMETER"},
    {0x8004100C, "WBEM_E_NOT_SUPPORTED"},
    {0x8004100E, "WBEM_E_INVALID_NAMESPACE"},
    {0x80041010, "WBEM_E_INVALID_CLASS"},
    {0x80041013, "WBEM_E_PROVIDER_LOAD_FAILURE"},
    {0x80041017, "WBEM_E_INVALID_QUERY"},
    {0x80041032, "WBEM_E_CALL_CANCELLED"},
    {0x80041033, "WBEM_E_SHUTTING_DOWN"},
    {0x80004001, "E_NOTIMPL"},
    {0x80004005, "E_FAIL"},
    {0x80070005, "E_ACCESSDENIED"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80070057, "E_INVALIDARG"},
    {0x800706BA, "RPC_S_SERVER_UNAVAILABLE"},
};

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string hex_bytes(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// WMI values as the capture types them

CaptureJson scalar_json(const WmiScalar& scalar) {
  return std::visit([](const auto& v) { return CaptureJson(v); }, scalar);
}

/// The JSON form of a value, before typing.
CaptureJson plain_json(const WmiValue& value) {
  if (value.is_null()) return nullptr;
  if (const auto* list = value.list()) {
    CaptureJson out = CaptureJson::array();
    for (const auto& item : *list) out.push_back(scalar_json(item));
    return out;
  }
  return std::visit(
      [](const auto& v) -> CaptureJson {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate> ||
                      std::is_same_v<T, std::vector<WmiScalar>>) {
          return nullptr;
        } else {
          return CaptureJson(v);
        }
      },
      value.value);
}

/// The CIM type of an integer that WMI did not type: the narrowest the format holds as a number.
std::string_view integer_type(std::int64_t value) {
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    return "sint32";
  }
  if (value >= 0 && value <= std::numeric_limits<std::uint32_t>::max()) return "uint32";
  return "sint64";
}

std::string scalar_type(const WmiScalar& scalar) {
  if (std::holds_alternative<std::string>(scalar)) return "string";
  if (std::holds_alternative<double>(scalar)) return "real64";
  if (std::holds_alternative<bool>(scalar)) return "boolean";
  return std::string(integer_type(std::get<std::int64_t>(scalar)));
}

/// The value with a type read off its content, for a source that gave no CIM type (or one the
/// value does not fit). 64-bit integers become text, as WMI itself hands them over.
CaptureJson inferred(const WmiValue& value) {
  const auto as_sint64_text = [](CaptureJson& item) {
    if (item.is_number_integer()) item = std::to_string(item.get<std::int64_t>());
  };
  if (value.is_null()) return {{"string", nullptr}};
  if (const auto* list = value.list()) {
    std::string type = "string";
    for (const auto& item : *list) {
      const std::string one = scalar_type(item);
      if (&item == &list->front() || one == "sint64" || (one == "uint32" && type == "sint32")) {
        type = one;
      }
    }
    CaptureJson items = plain_json(value);
    if (type == "sint64") std::for_each(items.begin(), items.end(), as_sint64_text);
    return {{type + "[]", std::move(items)}};
  }
  WmiScalar scalar;
  std::visit(
      [&scalar](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (!std::is_same_v<T, std::monostate> &&
                      !std::is_same_v<T, std::vector<WmiScalar>>) {
          scalar = v;
        }
      },
      value.value);
  const std::string type = scalar_type(scalar);
  CaptureJson item = scalar_json(scalar);
  if (type == "sint64") as_sint64_text(item);
  return {{type, std::move(item)}};
}

/// A property value as the capture writes it: under WMI's CIM type when it fits the format,
/// else under the type its content gives; absent when neither fits (a list of mixed kinds).
std::optional<CaptureJson> typed_json(const WmiValue& value) {
  if (const auto name = cim_type_name(value.cim_type)) {
    CaptureJson typed = {{*name, plain_json(value)}};
    if (is_typed_wmi_value(typed)) return typed;
  }
  CaptureJson typed = inferred(value);
  if (is_typed_wmi_value(typed)) return typed;
  return std::nullopt;
}

/// A GetDeviceProperties answer as the capture writes it.
CaptureJson device_property_json(const WmiDeviceProperty& property) {
  const CaptureJson empty = {{"type", "DEVPROP_TYPE_EMPTY"}};
  if (!property.data || property.type == 0) return empty;
  const WmiValue& data = *property.data;
  if (property.type == 0x12) {
    if (!data.text()) return empty;
    return {{"type", "DEVPROP_TYPE_STRING"}, {"data", *data.text()}};
  }
  if (property.type == 0x2012) {
    if (!data.list()) return empty;
    CaptureJson texts = CaptureJson::array();
    for (const auto& item : *data.list()) {
      if (!std::holds_alternative<std::string>(item)) return empty;
      texts.push_back(std::get<std::string>(item));
    }
    return {{"type", "DEVPROP_TYPE_STRING_LIST"}, {"data", std::move(texts)}};
  }
  // A numeric type: its bytes, from a list of bytes or from one integer (little-endian).
  std::vector<std::uint8_t> bytes;
  if (const auto* list = data.list()) {
    for (const auto& item : *list) {
      if (!std::holds_alternative<std::int64_t>(item)) return empty;
      bytes.push_back(static_cast<std::uint8_t>(std::get<std::int64_t>(item)));
    }
  } else if (const auto* integer = data.integer()) {
    std::size_t width = 4;
    if (property.type == 2 || property.type == 3 || property.type == 17) width = 1;
    if (property.type == 4 || property.type == 5) width = 2;
    if (property.type == 8 || property.type == 9) width = 8;
    for (std::size_t i = 0; i < width; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(*integer) >> (8 * i)));
    }
  } else {
    return empty;
  }
  return {{"type", property.type}, {"hex", hex_bytes(bytes.data(), bytes.size())}};
}

// ---------------------------------------------------------------------------------------------
// Device-node buffers as the capture writes them

/// UTF-16LE code units as UTF-8; absent when they are not valid UTF-16 (an unpaired surrogate).
std::optional<std::string> strict_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, cp);
  }
  return out;
}

/// A property buffer as a capture value. Texts and lists of texts are written as texts when
/// their bytes are exactly what the replay rebuilds from them (the terminating NULs in place,
/// valid UTF-16); anything else keeps its bytes.
CaptureJson node_property_json(std::uint32_t type, const std::uint8_t* bytes, std::size_t size) {
  const CaptureJson raw = {{"type", type}, {"hex", hex_bytes(bytes, size)}};
  if (type == 0) return size == 0 ? CaptureJson{{"type", "DEVPROP_TYPE_EMPTY"}} : raw;
  if ((type != 0x12 && type != 0x2012) || size % 2 != 0 || size < 2) return raw;
  std::vector<std::uint16_t> units(size / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  if (units.back() != 0) return raw;
  units.pop_back();
  if (type == 0x12) {
    const auto text = strict_utf8(units);
    if (!text) return raw;
    return {{"type", "DEVPROP_TYPE_STRING"}, {"data", *text}};
  }
  // A list: each member ended by a NUL, then the NUL just taken off; an empty list is that NUL.
  CaptureJson texts = CaptureJson::array();
  if (!units.empty()) {
    if (units.back() != 0) return raw;
    std::vector<std::uint16_t> member;
    for (const auto unit : units) {
      if (unit != 0) {
        member.push_back(unit);
        continue;
      }
      // An empty member would read back as the list's end.
      if (member.empty()) return raw;
      const auto text = strict_utf8(member);
      if (!text) return raw;
      texts.push_back(*text);
      member.clear();
    }
  }
  return {{"type", "DEVPROP_TYPE_STRING_LIST"}, {"data", std::move(texts)}};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The record

struct WindowsRecord::Instance {
  CaptureJson properties = CaptureJson::object();
  CaptureJson device_properties = CaptureJson::object();

  bool has(std::string_view name) const {
    return std::any_of(properties.items().begin(), properties.items().end(),
                       [&](const auto& item) { return iequals(item.key(), name); });
  }
  /// Reads the property `name` of `object` unless it is in already; one the object lacks is
  /// left out.
  void read(const WmiObject& object, std::string_view name) {
    if (has(name)) return;
    try {
      if (auto typed = typed_json(object.get(name))) properties[std::string(name)] = *typed;
    } catch (const WmiError&) {
      // Not on the instance: not written, and the replay answers "Not found" as WMI did.
    }
  }
};

struct WindowsRecord::Class {
  std::string name;
  bool listed = false;
  bool answered = false;
  std::optional<WmiError> error;
  std::vector<std::shared_ptr<Instance>> instances;  // from the first listing, in order
  std::vector<std::shared_ptr<Instance>> selected;   // met only through WHERE look-ups

  CaptureJson json() const {
    if (!answered && error) {
      CaptureJson failure = {{"hresult", hex32(error->hresult())}};
      if (const auto name = hresult_name(error->hresult())) failure["name"] = *name;
      if (!error->message().empty()) failure["message"] = error->message();
      return {{"error", std::move(failure)}};
    }
    // Each instance once: one selected by a look-up that was also listed (or selected twice)
    // has the same properties, and its method answers join the first one's.
    std::vector<std::shared_ptr<Instance>> kept = instances;
    std::vector<CaptureJson> merged;
    for (const auto& instance : kept) merged.push_back(instance->device_properties);
    for (const auto& instance : selected) {
      const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& other) {
        return other->properties == instance->properties;
      });
      if (same == kept.end()) {
        kept.push_back(instance);
        merged.push_back(instance->device_properties);
        continue;
      }
      auto& into = merged[static_cast<std::size_t>(same - kept.begin())];
      for (const auto& [key, value] : instance->device_properties.items()) {
        if (!into.contains(key)) into[key] = value;
      }
    }
    CaptureJson list = CaptureJson::array();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      CaptureJson entry = {{"properties", kept[i]->properties}};
      if (!merged[i].empty()) entry["device_properties"] = merged[i];
      list.push_back(std::move(entry));
    }
    return {{"instances", std::move(list)}};
  }
};

struct WindowsRecord::Namespace {
  std::string name;
  std::vector<std::unique_ptr<Class>> classes;
};

struct WindowsRecord::Node {
  std::string id;
  std::optional<std::uint32_t> locate;
  std::optional<std::string> parent;
  std::optional<std::uint32_t> parent_code;
  CaptureJson properties = CaptureJson::object();

  CaptureJson json() const {
    CaptureJson out = CaptureJson::object();
    if (locate && *locate != kCrSuccess) out["locate"] = *locate;
    if (parent) {
      out["parent"] = *parent;
    } else if (parent_code) {
      out["parent_code"] = *parent_code;
    }
    if (!properties.empty()) out["properties"] = properties;
    return out;
  }
};

WindowsRecord::WindowsRecord(CaptureRecorder& recorder) : recorder_(recorder) {}

WindowsRecord::~WindowsRecord() = default;

WindowsRecord::Namespace& WindowsRecord::name_space(std::string_view name) {
  const std::string normal = normalise_namespace(name);
  for (const auto& known : namespaces_) {
    if (iequals(known->name, normal)) return *known;
  }
  namespaces_.push_back(std::make_unique<Namespace>(Namespace{normal, {}}));
  touch();
  return *namespaces_.back();
}

WindowsRecord::Class& WindowsRecord::wmi_class(Namespace& name_space, std::string_view name) {
  for (const auto& known : name_space.classes) {
    if (iequals(known->name, name)) return *known;
  }
  name_space.classes.push_back(std::make_unique<Class>());
  name_space.classes.back()->name = std::string(name);
  return *name_space.classes.back();
}

WindowsRecord::Node& WindowsRecord::node(const std::string& id) {
  const std::string key = to_lower(id);
  if (const auto it = node_index_.find(key); it != node_index_.end()) return *it->second;
  nodes_.push_back(std::make_unique<Node>());
  nodes_.back()->id = id;
  node_index_.emplace(key, nodes_.back().get());
  touch();
  return *nodes_.back();
}

void WindowsRecord::note_cpuid(std::uint32_t leaf, std::uint32_t subleaf,
                               const CPUID_struct& registers) {
  const auto key = std::pair{leaf, subleaf};
  if (std::any_of(leaves_.begin(), leaves_.end(), [&](const auto& l) { return l.first == key; })) {
    return;
  }
  leaves_.emplace_back(key, registers);
  touch();
}

CaptureJson WindowsRecord::json() const {
  CaptureJson cpuid = CaptureJson::array();
  for (const auto& [key, r] : leaves_) {
    cpuid.push_back({{"leaf", hex32(key.first)},
                     {"subleaf", hex32(key.second)},
                     {"eax", hex32(r.eax)},
                     {"ebx", hex32(r.ebx)},
                     {"ecx", hex32(r.ecx)},
                     {"edx", hex32(r.edx)}});
  }
  CaptureJson wmi = CaptureJson::object();
  for (const auto& name_space : namespaces_) {
    CaptureJson classes = CaptureJson::object();
    for (const auto& cls : name_space->classes) {
      if (cls->answered || cls->error) classes[cls->name] = cls->json();
    }
    wmi[name_space->name] = std::move(classes);
  }
  CaptureJson devnodes = CaptureJson::object();
  for (const auto& node : nodes_) devnodes[node->id] = node->json();
  return {{"cpuid", std::move(cpuid)}, {"wmi", std::move(wmi)}, {"devnodes", std::move(devnodes)}};
}

// ---------------------------------------------------------------------------------------------
// WMI wrappers

namespace {

class RecordingObject final : public WmiObject {
 public:
  RecordingObject(std::shared_ptr<const WmiObject> inner,
                  std::shared_ptr<WindowsRecord::Instance> instance, WindowsRecord& record)
      : inner_(std::move(inner)), instance_(std::move(instance)), record_(record) {}

  WmiValue get(std::string_view name) const override { return inner_->get(name); }

  std::vector<WmiDeviceProperty> get_device_properties(
      const std::vector<std::string>& keys) const override {
    auto found = inner_->get_device_properties(keys);
    for (const auto& property : found) {
      if (!instance_->device_properties.contains(property.key_name)) {
        instance_->device_properties[property.key_name] = device_property_json(property);
        record_.touch();
      }
    }
    return found;
  }

 private:
  std::shared_ptr<const WmiObject> inner_;
  std::shared_ptr<WindowsRecord::Instance> instance_;
  WindowsRecord& record_;
};

class RecordingConnection final : public WmiConnection {
 public:
  RecordingConnection(std::unique_ptr<WmiConnection> inner, WindowsRecord::Namespace& name_space,
                      WindowsRecord& record)
      : inner_(std::move(inner)), name_space_(name_space), record_(record) {}

  WmiObjects instances(std::string_view name) override {
    return listing(name, [&] { return inner_->instances(name); });
  }

  WmiObjects query(std::string_view wql) override {
    const auto parsed = parse_wql(wql);
    // A query of another form names no class the capture can hold: answered, not written.
    if (!parsed) return inner_->query(wql);
    if (!parsed->property) {
      return listing(parsed->class_name, [&] { return inner_->query(wql); });
    }
    WindowsRecord::Class& cls = record_.wmi_class(name_space_, parsed->class_name);
    const WmiObjects found = answer(cls, [&] { return inner_->query(wql); });
    WmiObjects out;
    for (const auto& object : found) {
      auto instance = read_instance(cls, *object);
      instance->read(*object, *parsed->property);  // what the look-up selects by
      cls.selected.push_back(instance);
      out.push_back(std::make_shared<RecordingObject>(object, std::move(instance), record_));
    }
    return out;
  }

 private:
  template <typename Call>
  WmiObjects answer(WindowsRecord::Class& cls, Call&& call) {
    try {
      WmiObjects found = call();
      cls.answered = true;
      record_.touch();
      return found;
    } catch (const WmiError& e) {
      if (!cls.error) cls.error = e;
      record_.touch();
      throw;
    }
  }

  std::shared_ptr<WindowsRecord::Instance> read_instance(const WindowsRecord::Class& cls,
                                                         const WmiObject& object) {
    auto instance = std::make_shared<WindowsRecord::Instance>();
    for (const auto property : recorded_properties(cls.name)) instance->read(object, property);
    return instance;
  }

  /// All instances of a class: the first listing is the class's list; a later one answers
  /// through the same records, position by position.
  template <typename Call>
  WmiObjects listing(std::string_view name, Call&& call) {
    WindowsRecord::Class& cls = record_.wmi_class(name_space_, name);
    const WmiObjects found = answer(cls, std::forward<Call>(call));
    const bool first = !cls.listed;
    cls.listed = true;
    WmiObjects out;
    for (std::size_t i = 0; i < found.size(); ++i) {
      std::shared_ptr<WindowsRecord::Instance> instance;
      if (first || i >= cls.instances.size()) {
        instance = read_instance(cls, *found[i]);
        cls.instances.push_back(instance);
      } else {
        instance = cls.instances[i];
      }
      out.push_back(std::make_shared<RecordingObject>(found[i], std::move(instance), record_));
    }
    return out;
  }

  std::unique_ptr<WmiConnection> inner_;
  WindowsRecord::Namespace& name_space_;
  WindowsRecord& record_;
};

}  // namespace

RecordingWmi::RecordingWmi(Wmi& inner, WindowsRecord& record) : inner_(inner), record_(record) {}

std::unique_ptr<WmiConnection> RecordingWmi::connect(std::string_view name_space) {
  // A namespace that cannot be connected to is not written: the replay refuses it too.
  auto connection = inner_.connect(name_space);
  return std::make_unique<RecordingConnection>(std::move(connection),
                                               record_.name_space(name_space), record_);
}

// ---------------------------------------------------------------------------------------------
// Device nodes and CPUID

RecordingDeviceNodes::RecordingDeviceNodes(DeviceNodes& inner, WindowsRecord& record)
    : inner_(inner), record_(record) {}

std::uint32_t RecordingDeviceNodes::locate(std::string_view device_id, DevInst& node) {
  const std::uint32_t code = inner_.locate(device_id, node);
  const std::string id(device_id);
  auto& recorded = record_.node(id);
  if (!recorded.locate) recorded.locate = code;
  if (code == kCrSuccess) ids_[node] = recorded.id;
  record_.touch();
  return code;
}

std::uint32_t RecordingDeviceNodes::parent(DevInst node, DevInst& parent) {
  const std::uint32_t code = inner_.parent(node, parent);
  const auto child = ids_.find(node);
  if (child == ids_.end()) return code;
  auto& recorded = record_.node(child->second);
  if (recorded.parent || recorded.parent_code) return code;
  if (code != kCrSuccess) {
    recorded.parent_code = code;
  } else {
    std::string id;
    const std::uint32_t named = inner_.device_id(parent, id);
    if (named == kCrSuccess) {
      auto& parent_node = record_.node(id);
      ids_[parent] = parent_node.id;
      recorded.parent = parent_node.id;
    } else {
      // A parent that cannot be named cannot be replayed: the node is written without one.
      recorded.parent_code = named;
    }
  }
  record_.touch();
  return code;
}

std::uint32_t RecordingDeviceNodes::property(DevInst node, const DEVPROPKEY& key,
                                             std::uint32_t& type, std::uint8_t* buffer,
                                             std::uint32_t& size) {
  const std::uint32_t code = inner_.property(node, key, type, buffer, size);
  const auto id = ids_.find(node);
  const auto name = devpkey_name(key);
  // Only final answers are written: a size query is part of the read, and a missing value is
  // what the replay answers for a property it does not list.
  if (id == ids_.end() || !name || code == kCrBufferSmall || code == kCrNoSuchValue) return code;
  if (code == kCrSuccess && buffer == nullptr && size != 0) return code;
  auto& properties = record_.node(id->second).properties;
  const std::string key_name(*name);
  if (properties.contains(key_name)) return code;
  properties[key_name] =
      code == kCrSuccess ? node_property_json(type, buffer, size) : CaptureJson{{"error", code}};
  record_.touch();
  return code;
}

std::uint32_t RecordingDeviceNodes::device_id(DevInst node, std::string& id) {
  const std::uint32_t code = inner_.device_id(node, id);
  if (code == kCrSuccess && !ids_.contains(node)) ids_[node] = record_.node(id).id;
  return code;
}

RecordingCpuid::RecordingCpuid(Cpuid& inner, WindowsRecord& record)
    : inner_(inner), record_(record) {}

CPUID_struct RecordingCpuid::cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  const CPUID_struct registers = inner_.cpuid(leaf, subleaf);
  record_.note_cpuid(leaf, subleaf, registers);
  return registers;
}

std::span<const std::string_view> recorded_properties(std::string_view class_name) {
  for (const auto& row : kRecorded) {
    if (iequals(row.name, class_name)) return row.properties;
  }
  return {};
}

std::optional<std::string_view> hresult_name(std::uint32_t hresult) {
  for (const auto& row : kHresultNames) {
    if (row.hresult == hresult) return row.name;
  }
  return std::nullopt;
}

}  // namespace corvane
