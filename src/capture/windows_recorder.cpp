#include "capture/windows_recorder.h"

#include <algorithm>

#include "capture/windows_record_json.h"
#include "capture/windows_record_parts.h"
#include "capture/windows_replay.h"
#include "capture/windows_replay_json.h"
#include "sys/text.h"

namespace corvane {

namespace {

using windows_replay::iequals;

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

using windows_record::hex32;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The record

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

CaptureJson& WindowsRecord::usb_hub(const std::string& controller_id) {
  for (auto& [id, hub] : usb_hubs_) {
    if (iequals(id, controller_id)) return hub;
  }
  usb_hubs_.emplace_back(controller_id, CaptureJson::object());
  touch();
  return usb_hubs_.back().second;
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
  CaptureJson out = {
      {"cpuid", std::move(cpuid)}, {"wmi", std::move(wmi)}, {"devnodes", std::move(devnodes)}};
  if (!usb_hubs_.empty()) {
    CaptureJson hubs = CaptureJson::object();
    for (const auto& [id, hub] : usb_hubs_) hubs[id] = hub;
    out["usb_hubs"] = std::move(hubs);
  }
  return out;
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
