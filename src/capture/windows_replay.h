#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_problem.h"
#include "model/windows_seams.h"

namespace corvane {

/// The first problem of a capture's `windows` section, with a JSON pointer from the document's
/// root ("/windows/…"); absent when the section may be replayed. Unknown members are problems.
std::optional<CaptureProblem> check_windows_section(const nlohmann::ordered_json& section);

/// A WMI namespace name as a capture writes it: "\" becomes "/", outer "/" go, "root/" is put
/// in front where missing, and "" (the default namespace) is "root/cimv2".
std::string normalise_namespace(std::string_view name);

/// One query that the replay understands: "SELECT * FROM <Class>", optionally with
/// "WHERE <Property> = <literal>" (the literal unescaped).
struct WqlQuery {
  std::string class_name;
  std::optional<std::string> property;
  std::string literal;
};

/// Reads a WQL text; absent when it is not one of the two forms.
std::optional<WqlQuery> parse_wql(std::string_view text);

/// WMI answered from a checked `windows` section (its `wmi` member).
class WmiReplay final : public Wmi {
 public:
  explicit WmiReplay(const nlohmann::ordered_json& section);
  std::unique_ptr<WmiConnection> connect(std::string_view name_space) override;

 private:
  std::shared_ptr<const nlohmann::ordered_json> wmi_;
};

/// The Configuration Manager answered from a checked `windows` section (its `devnodes`).
/// Handles are the replay's own numbers, one per node, from 1.
class DeviceNodesReplay final : public DeviceNodes {
 public:
  explicit DeviceNodesReplay(const nlohmann::ordered_json& section);

  std::uint32_t locate(std::string_view device_id, DevInst& node) override;
  std::uint32_t parent(DevInst node, DevInst& parent) override;
  std::uint32_t property(DevInst node, const DEVPROPKEY& key, std::uint32_t& type,
                         std::uint8_t* buffer, std::uint32_t& size) override;
  std::uint32_t device_id(DevInst node, std::string& id) override;

 private:
  /// The handle of the node `id` (letter case ignored), made on first use for a parent that
  /// the capture does not list.
  DevInst handle_of(const std::string& id);

  nlohmann::ordered_json nodes_;
  std::vector<std::string> ids_;                    // handle - 1 → instance ID as first met
  std::map<std::string, DevInst> handles_;          // lower-cased instance ID → handle
  std::map<std::string, std::string> listed_keys_;  // lower-cased ID → the capture's key
};

/// CPUID answered from a checked `windows` section: the registers of the entry whose leaf and
/// sub-leaf equal the call's as numbers, four zeros when none does.
class CpuidReplay final : public Cpuid {
 public:
  explicit CpuidReplay(const nlohmann::ordered_json& section);
  CPUID_struct cpuid(std::uint32_t leaf, std::uint32_t subleaf) override;

 private:
  struct Leaf {
    std::uint32_t leaf;
    std::uint32_t subleaf;
    CPUID_struct registers;
  };
  std::vector<Leaf> leaves_;
};

/// The capture's name of a CIM type code ("uint16", "string[]"); absent for a code the format
/// has no name for.
std::optional<std::string> cim_type_name(std::uint16_t code);
/// The CIM type code of a capture's type name; 0 for a name the format does not know.
std::uint16_t cim_type_code(std::string_view name);

/// Whether `value` is a property value as a capture writes it: a one-member object whose key is
/// a CIM type and whose value fits it (or is null).
bool is_typed_wmi_value(const nlohmann::ordered_json& value);

/// The published names of the device property keys that the replay serves, by key.
std::optional<std::string_view> devpkey_name(const DEVPROPKEY& key);

}  // namespace corvane
