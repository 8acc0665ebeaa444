// Captures are files that users send: the reader and every replay seam take them from strangers.
// Whatever the bytes, the reader returns a capture or its first problem; a capture that passes
// the checks is then asked what discovery asks, and more, through each seam of its system: the
// Linux files, links and listings, the commands, WMI, the device nodes, CPUID and the I/O Kit
// registry. The names asked for come from the capture itself, so the fuzzer reaches them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_file_system.h"
#include "capture/capture_runner.h"
#include "capture/macos_replay.h"
#include "capture/windows_replay.h"
#include "platform/macos/ioreg.h"
#include "platform/windows/cm32.h"

namespace {

using corvane::CaptureJson;

// Bounds that keep one input quick, however large its tables.
constexpr std::size_t kMaxPaths = 256;
constexpr std::size_t kMaxNames = 64;
constexpr int kMaxParents = 64;

/// The keys of `object`'s member `table` (and its string values: link targets), when both are
/// there.
void collect(const CaptureJson& object, const char* table, std::vector<std::string>& out) {
  if (!object.is_object() || !object.contains(table) || !object[table].is_object()) return;
  for (const auto& [key, value] : object[table].items()) {
    if (out.size() >= kMaxPaths) return;
    out.push_back(key);
    if (value.is_string()) out.push_back(value.get<std::string>());
  }
}

void replay_linux(const CaptureJson& section) {
  const corvane::CaptureFileSystem fs(section);
  std::vector<std::string> paths = {"/", "/sys", "/proc/cpuinfo", "/sys/class/net/", "/etc/..",
                                    "relative", "", "//sys//class", "/sys/./class"};
  for (const char* table : {"files", "symlinks", "dirs"}) collect(section, table, paths);
  for (const auto& path : paths) {
    std::error_code ec;
    (void)fs.read_bytes(path, &ec);
    (void)fs.read_link(path, &ec);
    (void)fs.exists(path);
    (void)fs.is_dir(path);
    (void)fs.resolve(path);
    const auto names = fs.list_dir(path, &ec);
    for (std::size_t i = 0; i < names.size() && i < kMaxNames; ++i) {
      const std::string below = path + "/" + names[i];
      (void)fs.read_bytes(below, &ec);
      (void)fs.is_dir(below);
      (void)fs.resolve(below);
    }
  }
}

void replay_commands(const CaptureJson& commands) {
  corvane::CaptureRunner runner(commands);
  std::vector<std::vector<std::string>> asked = {{"uname", "-m"}, {"sudo", "cat", "/"}};
  for (const auto& command : commands) {
    if (asked.size() >= kMaxNames) break;
    std::vector<std::string> argv;
    if (command.contains("argv") && command["argv"].is_array()) {
      for (const auto& arg : command["argv"]) {
        if (arg.is_string()) argv.push_back(arg.get<std::string>());
      }
    }
    if (!argv.empty()) asked.push_back(argv);
  }
  for (const auto& argv : asked) {
    for (const bool merge : {false, true}) {
      (void)runner.run(argv, merge);
      (void)runner.run_raw(argv, merge);
    }
  }
}

/// A WQL text literal for `text`, quoted and escaped as the replay reads it.
std::string wql_literal(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'' || c == '"') out += '\\';
    out += c;
  }
  return out + "'";
}

void read_objects(const corvane::WmiObjects& objects, const std::vector<std::string>& names,
                  const std::vector<std::string>& keys) {
  for (const auto& object : objects) {
    for (const auto& name : names) {
      try {
        const auto value = object->get(name);
        (void)value.text();
        (void)value.integer();
        (void)value.list();
      } catch (const corvane::WmiError&) {
      }
    }
    (void)object->get_device_properties(keys);
  }
}

void replay_wmi(const CaptureJson& section) {
  corvane::WmiReplay wmi(section);
  const CaptureJson none = CaptureJson::object();
  const CaptureJson& wmi_section = section.contains("wmi") ? section["wmi"] : none;
  std::vector<std::string> spaces = {"", "root\\cimv2", "ROOT/Microsoft/Windows/Storage",
                                     "root\\nothing"};
  for (const auto& [name, classes] : wmi_section.items()) spaces.push_back(name);
  for (const auto& space : spaces) {
    std::unique_ptr<corvane::WmiConnection> connection;
    try {
      connection = wmi.connect(space);
    } catch (const corvane::WmiError&) {
      continue;
    }
    const CaptureJson* classes = nullptr;
    for (const auto& [name, listed] : wmi_section.items()) {
      if (corvane::normalise_namespace(name) == corvane::normalise_namespace(space)) {
        classes = &listed;
      }
    }
    std::vector<std::string> class_names = {"Win32_Processor", "NoSuchClass"};
    if (classes != nullptr) {
      for (const auto& [name, cls] : classes->items()) class_names.push_back(name);
    }
    for (const auto& class_name : class_names) {
      // The property names and texts the capture holds for the class, to ask for and select by.
      std::vector<std::string> names = {"Name", "NoSuchProperty"};
      std::vector<std::string> keys = {"DEVPKEY_Device_Driver"};
      std::vector<std::pair<std::string, std::string>> selections;
      if (classes != nullptr && classes->contains(class_name) &&
          (*classes)[class_name].contains("instances")) {
        for (const auto& instance : (*classes)[class_name]["instances"]) {
          for (const auto& [name, typed] : instance["properties"].items()) {
            if (names.size() < kMaxNames) names.push_back(name);
            const auto& inner = typed.begin().value();
            if (inner.is_string() && selections.size() < kMaxNames) {
              selections.emplace_back(name, inner.get<std::string>());
            }
          }
          if (instance.contains("device_properties")) {
            for (const auto& [key, record] : instance["device_properties"].items()) {
              if (keys.size() < kMaxNames) keys.push_back(key);
            }
          }
        }
      }
      std::vector<std::string> queries = {"SELECT * FROM " + class_name,
                                          "select * from " + class_name + " ",
                                          "SELECT Name FROM " + class_name};
      for (const auto& [name, text] : selections) {
        queries.push_back("SELECT * FROM " + class_name + " WHERE " + name + " = " +
                          wql_literal(text));
      }
      try {
        read_objects(connection->instances(class_name), names, keys);
      } catch (const corvane::WmiError&) {
      }
      for (const auto& query : queries) {
        try {
          read_objects(connection->query(query), names, keys);
        } catch (const corvane::WmiError&) {
        }
      }
    }
  }
}

void replay_device_nodes(const CaptureJson& section) {
  corvane::DeviceNodesReplay nodes(section);
  corvane::windows::CM32 cm32(nodes);
  std::vector<std::string> ids = {"", "PCI\\VEN_8086&DEV_0000\\0", "ACPI\\PNP0A08\\0"};
  collect(section, "devnodes", ids);
  for (const auto& id : ids) {
    corvane::DevInst node = 0;
    if (!cm32.CM_Locate_DevNodeA(node, id).success) continue;
    (void)corvane::windows::get_info(node, cm32);
    // Up the tree as the device paths walk it, bounded: a capture may make a loop of parents.
    for (int step = 0; step < kMaxParents; ++step) {
      corvane::DevInst parent = 0;
      if (!cm32.CM_Get_Parent(parent, node).success) break;
      std::string parent_id;
      (void)nodes.device_id(parent, parent_id);
      (void)corvane::windows::get_info(parent, cm32);
      node = parent;
    }
  }
  // Handles the replay never gave out.
  std::string id;
  corvane::DevInst parent = 0;
  for (const corvane::DevInst stray : {0U, 0xFFFFFFFFU}) {
    (void)nodes.device_id(stray, id);
    (void)nodes.parent(stray, parent);
  }
}

void replay_cpuid(const CaptureJson& section) {
  corvane::CpuidReplay cpuid(section);
  for (const std::uint32_t leaf : {0U, 1U, 4U, 7U, 0x80000000U, 0x80000002U, 0x80000004U}) {
    for (const std::uint32_t subleaf : {0U, 1U}) (void)cpuid.cpuid(leaf, subleaf);
  }
}

void replay_registry(const CaptureJson& section) {
  namespace macos = corvane::macos;
  corvane::IoRegistryReplay registry(section);
  std::vector<std::string> classes = {"IOService", "IOPCIDevice", "IOPlatformExpertDevice"};
  std::vector<std::string> paths = {"IODeviceTree:/", "IOService:/"};
  if (section.contains("entries")) {
    for (const auto& entry : section["entries"]) {
      if (classes.size() < kMaxNames) classes.push_back(entry["class"].get<std::string>());
      if (entry.contains("paths") && entry["paths"].is_array()) {
        for (const auto& path : entry["paths"]) {
          if (path.is_string() && paths.size() < kMaxNames) paths.push_back(path.get<std::string>());
        }
      }
    }
  }
  const auto visit = [&registry](corvane::IoObject entry) {
    (void)macos::entry_properties(registry, entry);
    (void)macos::entry_property(registry, entry, "IOName");
    corvane::IoName name{};
    if (registry.io_registry_entry_get_name(entry, name) == corvane::kIOReturnSuccess) {
      try {
        (void)macos::ioname_t_to_str(name);
      } catch (const macos::NameDecodeError&) {
      }
    }
    corvane::IoName location{};
    (void)registry.io_registry_entry_get_location_in_plane(entry, "IOService", location);
    std::uint64_t id = 0;
    (void)registry.io_registry_entry_get_registry_entry_id(entry, &id);
    (void)macos::corefoundation_to_native(registry, registry.io_object_copy_class(entry));
    // Up the IOService plane, bounded, every parent given back.
    macos::IoOwned current(registry, 0);
    corvane::IoObject below = entry;
    for (int step = 0; step < kMaxParents; ++step) {
      corvane::IoObject parent = 0;
      if (registry.io_registry_entry_get_parent_entry(below, "IOService", &parent) !=
          corvane::kIOReturnSuccess) {
        break;
      }
      current = macos::IoOwned(registry, parent);
      below = parent;
    }
  };
  for (const auto& class_name : classes) {
    auto walk = macos::matching_class(registry, class_name.c_str());
    while (auto entry = walk.next()) visit(entry->get());
  }
  auto matched = macos::matching_services(
      registry, {{"IOProviderClass", "IOPCIDevice"}, {"IOPCIClassMatch", "0x03000000&0xff000000"}});
  while (auto entry = matched.next()) visit(entry->get());
  for (const auto& path : paths) {
    const macos::IoOwned entry(registry, registry.io_registry_entry_from_path(path.c_str()));
    if (entry) visit(entry.get());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = corvane::parse_capture(text);
  if (const auto* problem = std::get_if<corvane::CaptureProblem>(&parsed)) {
    (void)corvane::capture_problem_line("capture.json", *problem);
    return 0;
  }
  const auto& capture = std::get<corvane::Capture>(parsed);
  replay_commands(capture.commands());
  if (const auto* section = capture.section("linux")) replay_linux(*section);
  if (const auto* section = capture.section("windows")) {
    replay_wmi(*section);
    replay_device_nodes(*section);
    replay_cpuid(*section);
  }
  if (const auto* section = capture.section("macos")) replay_registry(*section);
  return 0;
}
